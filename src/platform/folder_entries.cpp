/*
 * Lists a folder's names and measures single files through std::filesystem's error-code overloads,
 * so a file system error comes back as nullopt and not as an exception.
 */
#include "platform/folder_entries.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/utf8_path.hpp"

namespace kestrune::platform {

std::optional<std::vector<std::string>> FolderEntries(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(PathFromUtf8(folder.empty() ? "." : folder), error);
  if (error) return std::nullopt;
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::nullopt;
    const std::u8string name = it->path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // A failed increment makes the iterator equal to end, so the loop stops before its own check;
  // without this one, a partial list would pass as complete.
  if (error) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  std::error_code error;
  const std::filesystem::path native = PathFromUtf8(path);
  // Looks at the link itself; file_size below would follow it.
  const std::filesystem::file_status status = std::filesystem::symlink_status(native, error);
  if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(native, error);
  if (error) return std::nullopt;
  return static_cast<uint64_t>(size);
}

}  // namespace kestrune::platform
