#include "scans/report_file.hpp"

namespace kestrune::scans {

bool CrLfFile::Open(const std::string& path) {
  path_ = path;
  failed_ = !file_.Open(path);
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
  if (!file_.Close()) failed_ = true;
  if (failed_) platform::RemoveFile(path_);
  return !failed_;
}

void CrLfFile::Discard() {
  failed_ = true;
  (void)Close();
}

std::string CrLfFile::Reason() const {
  return file_.Reason();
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
