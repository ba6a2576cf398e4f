/*
 * Runs a small HTTP server on a loopback port for tests, and builds the disc data such tests serve
 * or compare against. The constructor starts a single thread that accepts a client, answers it and
 * closes it before taking the next, so a delayed reply holds up the clients behind it. The test's
 * thread and the server's share the reply tables and the request log, guarded by one lock. The
 * remaining helpers set environment variables for a scope, write binary checksum records, and
 * compute reference checksums directly from a sector source, optionally one that is shifted by
 * some frames.
 */
#include "support/http_test_server.hpp"

#include <chrono>
#include <cstdlib>

#include "support/loopback_socket.hpp"

namespace kestrune::test {

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Matches the name with exact case, and only after a line break, so text inside another header's
// value is not taken for it. The 4 covers the line break, colon and space: for "User-Agent" the
// value starts 14 characters after the match. If the request was cut off before the line ended,
// the value runs to the end of the text. An absent header gives an empty string.
std::string HeaderValue(const std::string& request, const std::string& name) {
  const size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const size_t from = at + name.size() + 4;
  return request.substr(from, request.find("\r\n", from) - from);
}

}  // namespace

HttpTestServer::HttpTestServer() {
  listenFd_ = net::ListenOnLoopback(port_);
  // Without a listening socket no thread starts, and Stop() then has nothing to join or close.
  if (listenFd_ == net::kNoSocket) return;
  thread_ = std::thread([this] { Serve(); });
}

HttpTestServer::~HttpTestServer() {
  Stop();
}

// The thread must be joined before the socket is closed, since Serve() waits on it. Resetting the
// handle and testing joinable() let the destructor call this again after a test already has.
void HttpTestServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ != net::kNoSocket) {
    net::Close(listenFd_);
    listenFd_ = net::kNoSocket;
  }
}

std::string HttpTestServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpTestServer::SetReply(const std::string& path, TestReply reply) {
  std::lock_guard guard(lock_);
  replies_[path] = std::move(reply);
}

void HttpTestServer::SetRawReply(const std::string& path, RawReply reply) {
  std::lock_guard guard(lock_);
  rawReplies_[path] = std::move(reply);
}

std::vector<std::string> HttpTestServer::RequestedPaths() const {
  std::lock_guard guard(lock_);
  return requested_;
}

std::vector<std::string> HttpTestServer::UserAgents() const {
  std::lock_guard guard(lock_);
  return userAgents_;
}

void HttpTestServer::Serve() {
  while (!stop_) {
    // The short wait brings the loop back to check stop_ even when no client connects.
    if (!net::WaitReadable(listenFd_, 20)) continue;
    const net::Socket client = net::Accept(listenFd_);
    if (client == net::kNoSocket) continue;
    Answer(client);
    net::Close(client);
  }
}

void HttpTestServer::Answer(net::Socket client) {
  // The request line and headers, up to a limit, for at most two seconds.
  std::string request;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 && !stop_ &&
         std::chrono::steady_clock::now() < deadline) {
    if (!net::WaitReadable(client, 20)) continue;
    char chunk[2048];
    const long got = net::Receive(client, chunk, sizeof chunk);
    if (got <= 0) return;
    request.append(chunk, static_cast<size_t>(got));
  }
  // Anything but a GET gets no reply and is not logged.
  if (request.rfind("GET ", 0) != 0) return;
  const size_t pathEnd = request.find(' ', 4);
  if (pathEnd == std::string::npos) return;
  const std::string path = request.substr(4, pathEnd - 4);

  TestReply reply;
  reply.status = 404;
  std::optional<RawReply> raw;
  {
    // The request is logged before any delay, so a test can see it while the reply is still
    // pending. Replies are copied out so that the lock is not held while sleeping or sending.
    std::lock_guard guard(lock_);
    requested_.push_back(path);
    userAgents_.push_back(HeaderValue(request, "User-Agent"));
    const auto found = replies_.find(path);
    if (found != replies_.end()) reply = found->second;
    const auto rawFound = rawReplies_.find(path);
    if (rawFound != rawReplies_.end()) raw = rawFound->second;
  }

  // Sleeping in steps of 10 ms lets Stop() cut a long delay short. Delays round up to a whole
  // step: 25 takes three sleeps. The delay comes from the path's TestReply even when a raw reply
  // is also set.
  for (uint32_t waited = 0; waited < reply.delayMs && !stop_; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (stop_) return;

  // A raw reply wins over an ordinary one for the same path.
  if (raw) {
    net::SendAll(client, raw->head.data(), raw->head.size());
    for (uint32_t waited = 0; waited < raw->stallAfterHeadMs && !stop_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    net::SendAll(client, raw->body.data(), raw->body.size());
    net::ShutdownSending(client);
    return;
  }
  // The length announced and the bytes sent differ on purpose for some kinds. With a 10-byte body,
  // Truncated announces 10 and sends 5, LongLength announces 110 and sends 10, and ShortLength
  // announces 5 and sends 10.
  size_t announced = reply.body.size();
  size_t sent = reply.body.size();
  switch (reply.kind) {
    case ReplyKind::Normal:
    case ReplyKind::NoLength:
      break;
    case ReplyKind::NotHttp:
      net::SendAll(client, reinterpret_cast<const char*>(reply.body.data()), reply.body.size());
      net::ShutdownSending(client);
      return;
    case ReplyKind::Truncated:
      sent = reply.body.size() / 2;
      break;
    case ReplyKind::LongLength:
      announced = reply.body.size() + 100;
      break;
    case ReplyKind::ShortLength:
      announced = reply.body.size() / 2;
      break;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  head += "Content-Type: application/octet-stream\r\n";
  if (reply.kind != ReplyKind::NoLength) head += "Content-Length: " + std::to_string(announced) + "\r\n";
  head += "Connection: close\r\n\r\n";
  net::SendAll(client, head.data(), head.size());
  net::SendAll(client, reinterpret_cast<const char*>(reply.body.data()), sent);
  net::ShutdownSending(client);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  // Copied into a string because changing the environment may invalidate getenv's pointer. A
  // variable that was unset leaves previous_ empty, so the destructor removes it rather than
  // setting it to "".
  if (const char* old = std::getenv(name.c_str())) previous_ = old;
  net::SetEnvironment(name, value);
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    net::SetEnvironment(name_, *previous_);
  } else {
    net::UnsetEnvironment(name_);
  }
}

// Writes one record per pressing, numbers lowest byte first: 13 bytes of header, then 5 bytes per
// track, or 9 in the long form. Two tracks take 23 or 31 bytes. Lists shorter than the track count
// are filled with confidence 1 and checksum 0.
std::vector<uint8_t> BuildDbarFile(const identity::AccurateRipDiscIds& ids,
                                   const std::vector<DbarPressing>& pressings, bool longForm) {
  std::vector<uint8_t> file;
  auto put32 = [&file](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const DbarPressing& pressing : pressings) {
    file.push_back(static_cast<uint8_t>(ids.trackCount));
    put32(ids.id1);
    put32(ids.id2);
    put32(ids.cddbId);
    for (size_t i = 0; i < static_cast<size_t>(ids.trackCount); ++i) {
      file.push_back(i < pressing.confidences.size() ? pressing.confidences[i] : uint8_t{1});
      put32(i < pressing.crcs.size() ? pressing.crcs[i] : 0u);
      if (longForm) put32(i < pressing.frame450.size() ? pressing.frame450[i] : 0u);
    }
  }
  return file;
}

std::vector<uint32_t> TrueAccurateRipCrcs(const TrueSectorSource& trueSector, const disc::DiscToc& toc,
                                          bool v2) {
  const std::vector<identity::AccurateRipTrack> tracks = identity::AccurateRipTracks(toc);
  std::vector<uint32_t> crcs;
  for (const identity::AccurateRipTrack& track : tracks) {
    std::vector<uint8_t> audio;
    audio.reserve(size_t{track.Sectors()} * disc::kSectorBytes);
    for (uint32_t lba = track.start; lba < track.end; ++lba) {
      std::vector<uint8_t> sector = trueSector(lba);
      // Keeps each sector at full size, padding with zeros, so a short one cannot move the audio
      // after it.
      sector.resize(disc::kSectorBytes);
      audio.insert(audio.end(), sector.begin(), sector.end());
    }
    const bool first = track.position == 1;
    const bool last = track.position == tracks.size();
    crcs.push_back(v2 ? identity::AccurateRipTrackCrcV2(audio, first, last)
                      : identity::AccurateRipTrackCrc(audio, first, last));
  }
  return crcs;
}

std::vector<uint32_t> TrueFrame450Crcs(const TrueSectorSource& trueSector, const disc::DiscToc& toc) {
  std::vector<uint32_t> crcs;
  for (const identity::AccurateRipTrack& track : identity::AccurateRipTracks(toc)) {
    // Sector 450 counts from 0, so a track needs at least 451 sectors to have it. The 0 keeps
    // results aligned with track numbers.
    if (track.Sectors() <= 450) {
      crcs.push_back(0);
      continue;
    }
    const std::vector<uint8_t> sector = trueSector(int64_t{track.start} + 450);
    uint32_t crc = 0;
    for (uint32_t i = 0; i < 588 && 4 * i + 3 < sector.size(); ++i) {
      const uint32_t value = uint32_t{sector[4 * i]} | (uint32_t{sector[4 * i + 1]} << 8) |
                             (uint32_t{sector[4 * i + 2]} << 16) | (uint32_t{sector[4 * i + 3]} << 24);
      // Each 32-bit frame is weighted by its position from 1, and the sum wraps at 32 bits. Frames
      // 1 and 2 alone would give 1*1 + 2*2 = 5.
      crc += (i + 1) * value;
    }
    crcs.push_back(crc);
  }
  return crcs;
}

// Frame i of sector lba comes from source frame lba * kFrames + shift + i, so a positive shift
// reads later audio. Frames before sector 0 or from leadOut onwards stay zero.
TrueSectorSource ShiftedPressing(TrueSectorSource trueSector, uint32_t leadOut, int32_t shift) {
  return [trueSector = std::move(trueSector), leadOut, shift](int64_t lba) {
    constexpr int64_t kFrames = disc::kFramesPerSector;
    std::vector<uint8_t> sector(disc::kSectorBytes, 0);
    const int64_t begin = lba * kFrames + shift;
    // The frames come from two sectors of the source at most.
    const int64_t firstSource = begin >= 0 ? begin / kFrames : -((-begin + kFrames - 1) / kFrames);
    for (int64_t source = firstSource; source <= firstSource + 1; ++source) {
      if (source < 0 || source >= int64_t{leadOut}) continue;
      std::vector<uint8_t> bytes = trueSector(source);
      bytes.resize(disc::kSectorBytes);
      for (int64_t i = 0; i < kFrames; ++i) {
        const int64_t q = begin + i - source * kFrames;  // frame within the source sector
        if (q < 0 || q >= kFrames) continue;
        std::copy_n(bytes.begin() + q * 4, 4, sector.begin() + i * 4);
      }
    }
    return sector;
  };
}

}  // namespace kestrune::test
