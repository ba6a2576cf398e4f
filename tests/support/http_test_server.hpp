// A loopback HTTP server for tests: started and stopped by the test itself, it answers GET
// requests from a table of paths, and can misbehave on purpose (error status, a body cut short,
// a wrong Content-Length, a slow reply). Also builds the dBAR files it serves as a local
// AccurateRip server, from checksums or from a virtual disc's true audio.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "disc/disc_toc.hpp"
#include "identity/accuraterip.hpp"
#include "support/loopback_socket.hpp"

namespace kestrune::test {

enum class ReplyKind {
  Normal,
  Truncated,    // announces the whole body, sends half of it and closes
  LongLength,   // announces more bytes than the body has, sends the body and closes
  ShortLength,  // announces fewer bytes than the body has and sends them all
  NoLength,     // no Content-Length: the body runs until the connection closes
  NotHttp,      // no status line or headers: the body alone, then the connection closes
};

struct TestReply {
  int status = 200;
  std::vector<uint8_t> body;
  ReplyKind kind = ReplyKind::Normal;
  uint32_t delayMs = 0;  // silence before the status line
};

// A reply whose head is sent as it is (a head no well-behaved server sends), then a silence, then
// the body.
struct RawReply {
  std::string head;
  uint32_t stallAfterHeadMs = 0;
  std::string body;
};

class HttpTestServer {
 public:
  HttpTestServer();  // listens on 127.0.0.1 at a free port
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool Listening() const { return listenFd_ != net::kNoSocket; }
  uint16_t Port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

  // Paths without a reply get 404 with an empty body.
  void SetReply(const std::string& path, TestReply reply);
  void SetRawReply(const std::string& path, RawReply reply);
  std::vector<std::string> RequestedPaths() const;
  std::vector<std::string> UserAgents() const;

  void Stop();

 private:
  void Serve();
  void Answer(net::Socket client);

  net::Socket listenFd_ = net::kNoSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::map<std::string, TestReply> replies_;
  std::map<std::string, RawReply> rawReplies_;
  std::vector<std::string> requested_;
  std::vector<std::string> userAgents_;
  std::thread thread_;
};

// Sets an environment variable for the life of the object and restores the earlier value.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// ---- dBAR files ----

// One pressing's track checksums (and optional confidences, 1 each when empty, and frame-450
// checksums, 0 each when empty).
struct DbarPressing {
  DbarPressing(std::vector<uint32_t> c = {}, std::vector<uint8_t> conf = {}, std::vector<uint32_t> f450 = {})
      : crcs(std::move(c)), confidences(std::move(conf)), frame450(std::move(f450)) {}
  std::vector<uint32_t> crcs;
  std::vector<uint8_t> confidences;
  std::vector<uint32_t> frame450;
};

// The database's file for `ids`: one record per pressing, entries of 9 bytes (long form) or 5
// bytes (short form, no frame-450 checksum).
std::vector<uint8_t> BuildDbarFile(const identity::AccurateRipDiscIds& ids,
                                   const std::vector<DbarPressing>& pressings, bool longForm = true);

// The AccurateRip v1 checksums of a disc's true audio (what a perfect drive with read offset 0
// delivers), one per audio track of toc; trueSector gives a sector's 2352 bytes, for example
// [&](int64_t lba) { return virtualDrive->TrueSector(lba); }.
// With v2 set, the v2 checksums instead.
using TrueSectorSource = std::function<std::vector<uint8_t>(int64_t lba)>;
std::vector<uint32_t> TrueAccurateRipCrcs(const TrueSectorSource& trueSector, const disc::DiscToc& toc,
                                          bool v2 = false);
// The frame-450 checksum of each audio track's sector 450 (0 for a track without one), computed
// here by its definition.
std::vector<uint32_t> TrueFrame450Crcs(const TrueSectorSource& trueSector, const disc::DiscToc& toc);
// The sectors of another pressing: the same audio placed `shift` frames earlier, so that its frame
// at position q is the frame at q + shift of `trueSector` (silence outside [0, leadOut)).
TrueSectorSource ShiftedPressing(TrueSectorSource trueSector, uint32_t leadOut, int32_t shift);

}  // namespace kestrune::test
