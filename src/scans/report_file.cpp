/*
 * Writes a report to a partial file and moves it over the final name only in Close. A failure in
 * Open, Write or WriteLine sets failed_, which turns later writes into no-ops and makes Close
 * remove the partial file, so callers may check just Open and Close.
 */
#include "scans/report_file.hpp"

namespace kestrune::scans {

bool CrLfFile::Open(const std::string& path) {
  path_ = path;
  reason_.clear();
  if (platform::IsLink(path)) {
    reason_ = platform::LinkRefusal(path);
    failed_ = true;
    return false;
  }
  failed_ = !file_.OpenPartialFor(path);
  return !failed_;
}

bool CrLfFile::Write(std::string_view text) {
  if (failed_ || !file_.IsOpen()) return false;
  line_.clear();
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', from)) {
    line_.append(text.substr(from, at - from)).append("\r\n");
    from = at + 1;
  }
  line_.append(text.substr(from));
  if (!file_.Write(std::string_view(line_))) failed_ = true;
  return !failed_;
}

bool CrLfFile::WriteLine(std::string_view text) {
  if (failed_ || !file_.IsOpen()) return false;
  if (!file_.Write(text) || !file_.Write(std::string_view("\r\n"))) failed_ = true;
  return !failed_;
}

bool CrLfFile::Close() {
  if (!file_.IsOpen()) return !failed_;
  if (!file_.Close(true)) failed_ = true;
  // The move comes after the file is closed and only if nothing failed, so an earlier report stays
  // in place when this one is incomplete.
  if (!failed_ && !platform::ReplaceFile(file_.Path(), path_, &reason_)) failed_ = true;
  if (failed_) platform::RemoveFile(file_.Path());
  return !failed_;
}

void CrLfFile::Discard() {
  // Marking the file failed first makes Close remove it instead of moving it over path_.
  failed_ = true;
  (void)Close();
}

std::string CrLfFile::Reason() const {
  return reason_.empty() ? file_.Reason() : reason_;
}

bool SaveTextFile(const std::string& path, std::string_view text, std::string& reason) {
  CrLfFile file;
  if (!file.Open(path)) {
    reason = file.Reason();
    return false;
  }
  (void)file.Write(text);
  const bool saved = file.Close();
  reason = saved ? "" : file.Reason();
  return saved;
}

}  // namespace kestrune::scans
