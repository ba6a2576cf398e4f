// What a folder holds, for finding the pieces an interrupted save left beside an image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::platform {

// The names (not paths) of the entries of folder ("" is the current folder), sorted; nullopt when
// it cannot be listed.
std::optional<std::vector<std::string>> FolderEntries(const std::string& folder);

// The size of a regular file (a link is not followed); nullopt for anything else or a missing one.
std::optional<uint64_t> RegularFileSize(const std::string& path);

}  // namespace kestrune::platform
