/*
 * Collects appended bytes in memory and writes them out in large chunks, while reads and rewrites
 * at an offset see one run of bytes: flushed_ bytes in the file, then pending_. The first failed
 * write, read, sync or close sets failed_ and its reason, and reads and writes are then refused
 * until the next successful Open(). SaveWholeFile() shows the whole path: open under a partial
 * name, write, sync, close, then move over the final name, removing the partial file when a later
 * step fails.
 */
#include "platform/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/utf8_path.hpp"

namespace kestrune::platform {

namespace {

// Appends are written in chunks of this size: one system call per 400-odd sectors.
constexpr size_t kChunkBytes = size_t{1} << 20;

std::filesystem::path Utf8Path(const std::string& path) {
  return PathFromUtf8(path);
}

// Empty until SetFileFaultsForTests() fills them; read by each OutputFile without a lock.
PathTest gCreateFails;
PathTest gWriteFails;

// A partial name taken again and again is someone's doing; after this many the open fails.
constexpr int kPartialNameTries = 64;

}  // namespace

std::string PartialNameFor(const std::string& finalPath) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  uint32_t bits = random();
  std::string name = finalPath + ".";
  // Four bits per digit, lowest first: bits 0x4a3f21 give the tag "12f3a4".
  for (int digit = 0; digit < 6; ++digit, bits >>= 4) name += kHex[bits & 0xF];
  return name + std::string(kPartialSuffix);
}

bool IsPartialNameOf(const std::string& path, const std::string& finalPath) {
  if (path.size() != finalPath.size() + kPartialTagBytes || path.compare(0, finalPath.size(), finalPath) != 0)
    return false;
  // The tag has its dot at 0, the digits at 1 to 6 and the suffix from 7; the length check above
  // keeps these positions in range.
  const std::string_view tag = std::string_view(path).substr(finalPath.size());
  if (tag[0] != '.' || tag.substr(7) != kPartialSuffix) return false;
  return std::all_of(tag.begin() + 1, tag.begin() + 7,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Closes the handle without writing pending_ and drops the result, so the last appended bytes need
// a Close() or Release() before this.
OutputFile::~OutputFile() {
  if (file_) (void)file_->Close();
}

void SetFileFaultsForTests(PathTest createFails, PathTest writeFails) {
  gCreateFails = std::move(createFails);
  gWriteFails = std::move(writeFails);
}

bool OutputFile::WriteFaulted() {
  if (!gWriteFails || !gWriteFails(path_)) return false;
  // An earlier failure keeps its reason; the later ones are mostly its consequences.
  if (!failed_) reason_ = std::strerror(ENOSPC);
  failed_ = true;
  return true;
}

bool OutputFile::Open(const std::string& path) {
  path_ = path;
  failed_ = false;
  nameTaken_ = false;
  reason_.clear();
  flushed_ = 0;
  pending_.clear();
  if (gCreateFails && gCreateFails(path)) {
    reason_ = std::strerror(EACCES);
    return false;
  }
  auto file = std::make_unique<RandomAccessFile>();
  if (!file->Create(path)) {
    reason_ = file->Reason();
    // OpenPartialFor() reads this to tell a taken name, worth another try, from a failure that
    // would repeat.
    nameTaken_ = file->NameTaken();
    return false;
  }
  file_ = std::move(file);
  return true;
}

bool OutputFile::OpenPartialFor(const std::string& finalPath) {
  // Only a name that is taken is worth another try; any other failure is the folder's.
  for (int attempt = 0; attempt < kPartialNameTries; ++attempt) {
    if (Open(PartialNameFor(finalPath))) return true;
    if (!nameTaken_) return false;
  }
  return false;
}

// Returns false so that callers can fail in one statement. It must run while file_ still exists,
// since the reason comes from there.
bool OutputFile::Fail() {
  if (!failed_ && file_) reason_ = file_->Reason();
  failed_ = true;
  return false;
}

bool OutputFile::Flush() {
  if (pending_.empty()) return true;
  if (WriteFaulted()) return false;
  if (!file_->WriteAt(flushed_, pending_)) return Fail();
  // Advances only after the write succeeded, so Size() stays the same across a flush: bytes just
  // move from pending_ to flushed_.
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
  // Flushing first keeps a chunk from growing past its limit: with 1,000,000 bytes collected,
  // 100,000 more would exceed 1,048,576, so the million goes out and the new bytes start the next
  // chunk.
  if (pending_.size() + bytes.size() > kChunkBytes && !Flush()) return false;
  // A block this large skips the copy. pending_ is empty here, because any collected byte would
  // have pushed the sum over the limit and caused the flush above, so the order of the bytes
  // holds.
  if (bytes.size() >= kChunkBytes) {
    if (WriteFaulted()) return false;
    if (!file_->WriteAt(flushed_, bytes)) return Fail();
    flushed_ += bytes.size();
    return true;
  }
  // Doubles the buffer up to one chunk, so a small file stays small in memory: a full 600,000-byte
  // buffer that needs 10,000 more asks for 1,048,576, not 1,200,000.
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
  // With flushed_ 1000, 150 bytes at offset 900 end at 1050: the last 50 go to the start of
  // pending_, and the first 100 are written to the file below.
  if (end > flushed_) {
    const uint64_t from = std::max(offset, flushed_);
    std::memcpy(pending_.data() + (from - flushed_), bytes.data() + (from - offset), end - from);
  }
  if (offset < flushed_) {
    const uint64_t inFile = std::min(end, flushed_) - offset;
    if (WriteFaulted()) return false;
    if (!file_->WriteAt(offset, bytes.first(inFile))) return Fail();
  }
  return true;
}

// Splits the range at flushed_ as WriteAt() does, since the collected bytes are not in the file
// yet. A failed read marks the whole file as failed, which also stops later writes.
bool OutputFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
  if (!file_ || failed_ || offset + bytes.size() > Size()) return false;
  const uint64_t end = offset + bytes.size();
  if (end > flushed_) {
    const uint64_t from = std::max(offset, flushed_);
    std::memcpy(bytes.data() + (from - offset), pending_.data() + (from - flushed_), end - from);
  }
  if (offset < flushed_) {
    const uint64_t inFile = std::min(end, flushed_) - offset;
    if (!file_->ReadAt(offset, bytes.first(inFile))) return Fail();
  }
  return true;
}

// The handle is closed even after a failure, and the sync comes after the flush so that it covers
// the last chunk. path_ and reason_ outlive the close, which lets the caller report the failure
// and remove the file. A second call returns false.
bool OutputFile::Close(bool durable) {
  if (!file_) return false;
  if (!failed_) (void)Flush();
  if (durable && !failed_ && !file_->Sync()) Fail();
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

std::string LinkRefusal(const std::string& path) {
  return path + " is a symbolic link; the program does not write through links";
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing.
  return std::filesystem::exists(std::filesystem::symlink_status(Utf8Path(path), ignored));
}

std::string FolderOf(const std::string& path) {
  const std::u8string folder = Utf8Path(path).parent_path().u8string();
  return std::string(folder.begin(), folder.end());
}

MoveOutcome MoveOver(const std::string& from, const std::string& to, std::string* reason) {
  // A rename replaces a link under `to` rather than writing through it; the check refuses the
  // link the user may have meant to keep. Between the check and the rename someone could still
  // plant one, which the rename would then replace: nothing is written through it either way.
  if (IsLink(to)) {
    if (reason != nullptr) *reason = LinkRefusal(to);
    return MoveOutcome::Failed;
  }
  std::string why;
  const MoveOutcome outcome = SystemMove(from, to, why);
  if (outcome != MoveOutcome::Moved && reason != nullptr) *reason = why;
  return outcome;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* reason) {
  return MoveOver(from, to, reason) == MoveOutcome::Moved;
}

std::string TextModeLines(std::string_view text) {
#ifdef _WIN32
  std::string lines;
  // Leaves room for one added "\r" per 16 characters; text with shorter lines makes the string
  // grow.
  lines.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
#else
  return std::string(text);
#endif
}

bool SaveWholeFile(const std::string& path, std::string_view bytes, std::string& reason) {
  reason.clear();
  if (IsLink(path)) {
    reason = LinkRefusal(path);
    return false;
  }
  OutputFile file;
  if (!file.OpenPartialFor(path)) {
    reason = file.Reason();
    return false;
  }
  // The sync has to finish before the move: otherwise a crash could leave the final name on a file
  // whose data never reached the disk.
  if (!file.Write(bytes) || !file.Close(true)) {
    reason = file.Reason();
    RemoveFile(file.Path());
    return false;
  }
  if (!ReplaceFile(file.Path(), path, &reason)) {
    RemoveFile(file.Path());
    return false;
  }
  return true;
}

}  // namespace kestrune::platform
