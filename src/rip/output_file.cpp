/*
 * Writes a file through a std::ofstream with its own large buffer and keeps the reason of the
 * first failure. Open has to succeed before Write or Close can return true. One failed write makes
 * the later ones return false at once and Close return false too, so the result of Close covers
 * the whole file.
 */
#include "rip/output_file.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kestrune::rip {

namespace {

constexpr size_t kStreamBufferBytes = 1 << 20;

std::filesystem::path Utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string ErrnoText() {
  const int error = errno;
  return error != 0 ? std::error_code(error, std::generic_category()).message() : std::string();
}

}  // namespace

OutputFile::~OutputFile() {
  // Closing here flushes while buffer_ still exists: it is declared after stream_, so it is
  // destroyed first.
  if (stream_) stream_->close();
}

bool OutputFile::Open(const std::string& path) {
  path_ = path;
  failed_ = false;
  reason_.clear();
  auto stream = std::make_unique<std::ofstream>();
  buffer_ = std::make_unique<char[]>(kStreamBufferBytes);
  // The buffer is set before the open because some standard libraries ignore it on an open file.
  stream->rdbuf()->pubsetbuf(buffer_.get(), kStreamBufferBytes);
  errno = 0;
  stream->open(Utf8Path(path), std::ios::binary | std::ios::out | std::ios::trunc);
  if (!stream->is_open()) {
    reason_ = ErrnoText();
    return false;
  }
  stream_ = std::move(stream);
  return true;
}

void OutputFile::NoteFailure() {
  // A later failure does not replace the first reason.
  if (!failed_) reason_ = ErrnoText();
  failed_ = true;
}

bool OutputFile::Write(std::span<const uint8_t> bytes) {
  if (!stream_ || failed_) return false;
  errno = 0;
  stream_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!stream_->good()) NoteFailure();
  return !failed_;
}

bool OutputFile::Write(std::string_view text) {
  return Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool OutputFile::Close() {
  if (!stream_) return false;
  // Cleared so that an older error is not reported as the reason.
  errno = 0;
  if (!failed_) {
    stream_->flush();
    if (!stream_->good()) NoteFailure();
  }
  stream_->close();
  if (stream_->fail() && !failed_) NoteFailure();
  stream_.reset();
  return !failed_;
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(Utf8Path(path), ignored);
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(Utf8Path(from), Utf8Path(to), error);
  return !error;
}

}  // namespace kestrune::rip
