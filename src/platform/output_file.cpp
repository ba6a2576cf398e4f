/*
 * Collects appends in pending_, which stands for the bytes from file offset flushed_ on; Flush
 * writes them there and moves flushed_ forward, so the size is the sum of both. Random access
 * splits its range at flushed_, one part in memory and the other in the file. The first error sets
 * failed_, which refuses further work until the next successful Open. Close gives the final
 * verdict, so call it and check it before moving a finished file with ReplaceFile.
 */
#include "platform/output_file.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/utf8_path.hpp"

namespace kestrune::platform {

namespace {

// Appends are written in chunks of this size: one system call per 400-odd sectors.
constexpr size_t kChunkBytes = size_t{1} << 20;

std::filesystem::path Utf8Path(const std::string& path) {
  return PathFromUtf8(path);
}

}  // namespace

// Does not flush pending_: appends reach the file only through a full chunk, Release or Close.
OutputFile::~OutputFile() {
  if (file_) (void)file_->Close();
}

bool OutputFile::Open(const std::string& path) {
  path_ = path;
  failed_ = false;
  reason_.clear();
  flushed_ = 0;
  pending_.clear();
  auto file = std::make_unique<RandomAccessFile>();
  if (!file->Create(path)) {
    // The local object dies on return, so its reason is copied out first.
    reason_ = file->Reason();
    return false;
  }
  file_ = std::move(file);
  return true;
}

bool OutputFile::Fail() {
  // Only the first failure's reason is kept; later ones are often mere consequences.
  if (!failed_ && file_) reason_ = file_->Reason();
  failed_ = true;
  return false;
}

bool OutputFile::Flush() {
  if (pending_.empty()) return true;
  if (!file_->WriteAt(flushed_, pending_)) return Fail();
  flushed_ += pending_.size();
  pending_.clear();
  return true;
}

bool OutputFile::Release() {
  if (!file_ || failed_ || !Flush()) return false;
  pending_.shrink_to_fit();
  return true;
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
  if (!file_ || failed_) return false;
  // Flushing first keeps pending_ within one chunk: 1,048,000 bytes held plus 2,352 new ones would
  // pass 1,048,576.
  if (pending_.size() + bytes.size() > kChunkBytes && !Flush()) return false;
  // pending_ is empty here, since held bytes plus a block this large would have forced the flush
  // above. Writing directly therefore keeps the order.
  if (bytes.size() >= kChunkBytes) {
    if (!file_->WriteAt(flushed_, bytes)) return Fail();
    flushed_ += bytes.size();
    return true;
  }
  // Capacity doubles up to one chunk, so small files stay small in memory: a full 4,096 bytes plus
  // 2,352 more reserves 8,192.
  if (pending_.capacity() < kChunkBytes && pending_.size() + bytes.size() > pending_.capacity()) {
    pending_.reserve(
        std::min(kChunkBytes, std::max(pending_.size() + bytes.size(), 2 * pending_.capacity())));
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  return true;
}

bool OutputFile::Write(std::string_view text) {
  return Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool OutputFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!file_ || failed_ || offset + bytes.size() > Size()) return false;
  // The part that lies in the collected chunk is changed there, the rest in the file.
  const uint64_t end = offset + bytes.size();
  // With flushed_ 1000, offset 900 and 200 bytes, the last 100 go to the start of pending_ and the
  // first 100 to the file at 900.
  if (end > flushed_) {
    const uint64_t from = std::max(offset, flushed_);
    std::memcpy(pending_.data() + (from - flushed_), bytes.data() + (from - offset), end - from);
  }
  if (offset < flushed_) {
    const uint64_t inFile = std::min(end, flushed_) - offset;
    if (!file_->WriteAt(offset, bytes.first(inFile))) return Fail();
  }
  return true;
}

bool OutputFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
  if (!file_ || failed_ || offset + bytes.size() > Size()) return false;
  const uint64_t end = offset + bytes.size();
  if (end > flushed_) {
    const uint64_t from = std::max(offset, flushed_);
    std::memcpy(bytes.data() + (from - offset), pending_.data() + (from - flushed_), end - from);
  }
  // A failed read also marks the whole file failed, so Close will return false.
  if (offset < flushed_) {
    const uint64_t inFile = std::min(end, flushed_) - offset;
    if (!file_->ReadAt(offset, bytes.first(inFile))) return Fail();
  }
  return true;
}

bool OutputFile::Close(bool durable) {
  if (!file_) return false;
  if (!failed_) (void)Flush();
  if (durable && !failed_ && !file_->Sync()) Fail();
  // The file is closed even after an earlier failure, to release the descriptor. Fail must run
  // before the reset because it takes the reason from file_.
  if (!file_->Close() && !failed_) Fail();
  file_.reset();
  pending_.clear();
  pending_.shrink_to_fit();
  return !failed_;
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(Utf8Path(path), ignored);
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(Utf8Path(path), ignored));
}

std::string FolderOf(const std::string& path) {
  const std::u8string folder = Utf8Path(path).parent_path().u8string();
  // u8string holds char8_t, a type of its own, so the bytes are copied over one by one.
  return std::string(folder.begin(), folder.end());
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(Utf8Path(from), Utf8Path(to), error);
  return !error;
}

}  // namespace kestrune::platform
