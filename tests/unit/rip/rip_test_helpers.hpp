// Shared pieces of the copy-disc tests: a scratch folder, standard error capture, file reading and
// hand-built disc records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "rip/image_store.hpp"

namespace kestrune::test {

// A fresh folder under the system's temporary folder, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class CaptureStderr {
 public:
  CaptureStderr() : saved_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  ~CaptureStderr() { std::cerr.rdbuf(saved_); }
  CaptureStderr(const CaptureStderr&) = delete;
  CaptureStderr& operator=(const CaptureStderr&) = delete;
  std::string Text() const { return buffer_.str(); }
  void Clear() { buffer_.str({}); }

 private:
  std::ostringstream buffer_;
  std::streambuf* saved_;
};

// Paths here are UTF-8, as in the program.
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
// A path in one spelling for comparing paths as paths: its parts joined with '/' (on Windows '\\'
// separates as well, so "C:\\a/b\\c" and "C:/a/b/c" are the same path).
std::string AsPath(const std::string& path);
// The names of the files in a folder, sorted.
std::vector<std::string> FileNames(const std::string& folder);

struct TrackLayout {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t pregapStart = 0;  // INDEX 00; equal to start when the track has no pregap
  bool audio = true;
  int32_t session = 1;
};
// A disc record with tracks numbered from 1 and the lead-out after the last track.
disc::DiscToc MakeToc(const std::vector<TrackLayout>& tracks);

// A sector buffer of `bytes` whose audio bytes are a deterministic pattern of (seed, position)
// and whose subchannel bytes (if any) are another.
std::vector<uint8_t> PatternSector(uint32_t seed, uint32_t bytes = disc::kSectorBytes);
// An image store in a scratch folder of its own, created for the disc's plan with these options.
class TestImage {
 public:
  TestImage(const disc::DiscToc& toc, const disc::RipOptions& options);
  rip::ImageStore store;
  std::string Base() const { return dir_ / "image"; }

 private:
  TempDir dir_;
};

// Stores one pattern sector per planned sector (seed = LBA), except the LBAs in leftOut.
void FillStoreFromPlan(rip::ImageStore& store, const std::vector<uint32_t>& leftOut = {});
// The stored sectors read back, each with its subchannel where the image keeps one.
std::vector<std::vector<uint8_t>> StoredSectors(rip::ImageStore& store);

}  // namespace kestrune::test
