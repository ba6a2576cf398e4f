/*
 * Finds where the sample or sector data lies in the files of a disc image and reads it at any
 * offset from the file system. Probe opens the file for itself and reports an offset and a byte
 * count. Read goes through File, which keeps one stream and one window per path, and copies out of
 * that window or, for a large request, reads straight from the stream. The mutex covers this cache
 * during Read; Exists and Probe do not touch it. A stream stays open as long as the object lives.
 */
#include "emu/files/image_files.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "emu/model/cd_math.hpp"
#include "platform/byte_order.hpp"
#include "platform/regular_file.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::emu {

namespace {

using platform::GetLe16;
using platform::GetLe32;

class RealImageFiles final : public ImageFiles {
 public:
  bool Exists(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::is_regular_file(platform::PathFromUtf8(path), ec);
  }

  bool Probe(const std::string& path, ImageFileType type, ImageFileProbe& probe,
             std::string& error) override {
    std::error_code ec;
    if (const std::string notFile = platform::NotARegularFile(path); !notFile.empty()) {
      // The reason is compared as text, so this line depends on the exact wording NotARegularFile
      // returns.
      error = notFile == "no such file" ? "file not found" : notFile;
      return false;
    }
    const uint64_t size = std::filesystem::file_size(platform::PathFromUtf8(path), ec);
    if (ec) {
      error = "cannot read the file";
      return false;
    }
    // Binary and Motorola files have no header to get past, so the data is the whole file from
    // byte 0.
    if (type != ImageFileType::Wave) {
      probe.dataOffset = 0;
      probe.dataBytes = size;
      return true;
    }
    return ProbeWave(path, size, probe, error);
  }

  // Sector reads come in runs, so each file is read a window of many sectors at a time and one
  // sector is a copy out of the window, not a seek and a read of its own.
  bool Read(const std::string& path, uint64_t offset, std::span<uint8_t> out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    OpenFile& f = File(path);
    // A file that could not be opened stays in the map with its stream closed, so later reads of
    // the same path fail here without a new attempt.
    if (!f.in.is_open()) {
      std::fill(out.begin(), out.end(), uint8_t{0});
      return false;
    }
    if (out.size() > kWindowBytes) return ReadAt(f, offset, out);
    // The window starts at the offset asked for, which suits forward runs: a fill at 0 holds
    // 602112 bytes, and the 2352 bytes at 602112 cause the next fill.
    if (!f.Covers(offset, out.size())) {
      f.window.resize(kWindowBytes);
      const size_t got = f.ReadAtMost(offset, f.window);
      f.windowStart = offset;
      f.windowBytes = got;
      f.windowEndsFile = got < kWindowBytes;
    }
    const uint64_t from = offset - f.windowStart;
    // With 5000 bytes in the window and from at 4704, 296 bytes are copied and the other 2056 are
    // zeroed; the read still counts as a success.
    const size_t have =
        from >= f.windowBytes ? 0 : std::min<size_t>(out.size(), f.windowBytes - static_cast<size_t>(from));
    std::copy_n(f.window.begin() + static_cast<std::ptrdiff_t>(from), have, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(have), out.end(), uint8_t{0});  // beyond the end
    return true;
  }

 private:
  // RIFF/WAVE with 16-bit stereo PCM at 44.1 kHz: finds the data chunk.
  bool ProbeWave(const std::string& path, uint64_t size, ImageFileProbe& probe, std::string& error) {
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    std::array<uint8_t, 12> riff{};
    in.read(reinterpret_cast<char*>(riff.data()), riff.size());
    if (!in || std::string(riff.begin(), riff.begin() + 4) != "RIFF" ||
        std::string(riff.begin() + 8, riff.end()) != "WAVE") {
      error = "not a WAVE file";
      return false;
    }
    uint64_t pos = 12;
    bool formatOk = false;
    for (int chunks = 0; chunks < 64 && pos + 8 <= size; ++chunks) {
      std::array<uint8_t, 8> head{};
      in.seekg(static_cast<std::streamoff>(pos));
      in.read(reinterpret_cast<char*>(head.data()), head.size());
      if (!in) break;
      const std::string id(head.begin(), head.begin() + 4);
      const uint64_t length = GetLe32(head, 4);
      if (id == "fmt ") {
        std::array<uint8_t, 16> fmt{};
        if (length < 16) break;
        in.read(reinterpret_cast<char*>(fmt.data()), fmt.size());
        if (!in) break;
        const uint32_t tag = GetLe16(fmt, 0);
        formatOk = (tag == 1 || tag == 0xFFFE) && GetLe16(fmt, 2) == 2 && GetLe32(fmt, 4) == 44100 &&
                   GetLe16(fmt, 14) == 16;
        if (!formatOk) {
          error = "not 16-bit stereo 44.1 kHz PCM audio";
          return false;
        }
      } else if (id == "data") {
        // The format has to be known before the data is accepted, so a data chunk ahead of "fmt "
        // ends the search.
        if (!formatOk) break;
        probe.dataOffset = pos + 8;
        // A length that runs past the file is cut to what is there: data at 44 in a file of 1000
        // bytes gives at most 956.
        probe.dataBytes = std::min<uint64_t>(length, size - probe.dataOffset);
        return true;
      }
      // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
      pos += 8 + length + (length & 1);
    }
    error = "no PCM data chunk in the WAVE file";
    return false;
  }

  static constexpr size_t kWindowBytes = 256 * 2352;

  struct OpenFile {
    std::ifstream in;
    std::vector<uint8_t> window;
    uint64_t windowStart = 0;
    size_t windowBytes = 0;
    bool windowEndsFile = false;  // the window reaches the end of the file: what lies past it is zero

    bool Covers(uint64_t offset, size_t n) const {
      if (window.empty() || offset < windowStart) return false;
      return windowEndsFile || offset + n <= windowStart + windowBytes;
    }
    // Reads up to out.size() bytes at offset; fewer at the end of the file.
    size_t ReadAtMost(uint64_t offset, std::span<uint8_t> out) {
      // A short read leaves the stream in a failed state, in which seekg would do nothing.
      in.clear();
      in.seekg(static_cast<std::streamoff>(offset));
      if (!in) return 0;
      in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
      return static_cast<size_t>(in.gcount());
    }
  };

  static bool ReadAt(OpenFile& f, uint64_t offset, std::span<uint8_t> out) {
    const size_t got = f.ReadAtMost(offset, out);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), uint8_t{0});
    return true;
  }

  // Call with mutex_ held. The reference outlasts later insertions, since the map owns each
  // OpenFile through a pointer and no entry is erased; last_ relies on the same.
  OpenFile& File(const std::string& path) {
    if (last_ != nullptr && lastPath_ == path) return *last_;
    auto it = files_.find(path);
    if (it == files_.end()) {
      it = files_.emplace(path, std::make_unique<OpenFile>()).first;
      it->second->in.open(platform::PathFromUtf8(path), std::ios::binary);
    }
    lastPath_ = path;
    last_ = it->second.get();
    return *last_;
  }

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<OpenFile>> files_;
  std::string lastPath_;  // sector reads mostly go to the file of the previous one
  OpenFile* last_ = nullptr;
};

}  // namespace

std::shared_ptr<ImageFiles> MakeRealImageFiles() {
  return std::make_shared<RealImageFiles>();
}

std::string ImageFilePath(const std::string& dir, const std::string& name) {
  const std::filesystem::path p = platform::PathFromUtf8(name);
  if (p.is_absolute() || dir.empty()) return name;
  return platform::NativeUtf8FromPath(platform::PathFromUtf8(dir) / p);
}

}  // namespace kestrune::emu
