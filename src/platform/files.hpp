// Files and folders, the way the program needs them on each operating system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune::platform {

// The folder for reports: the program's own folder on Windows; the current working directory on
// Linux (a program's own folder is not writable there).
std::string ReportsDirectory();

std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& path);
std::string HomeDirectory();

// "~" or "~/..." at the start of a typed path becomes the home folder; other paths are unchanged.
std::string ExpandUserPath(const std::string& path);

enum class PathKind { Missing, File, Directory, Other };
PathKind GetPathKind(const std::string& path);

// Creates the folder and its missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);

// The nearest existing folder at or above path ("" when none).
std::string NearestExistingParent(const std::string& path);

// Free bytes available to this user on the file system holding path (or its nearest existing
// parent); nullopt when unknown.
std::optional<uint64_t> FreeBytes(const std::string& path);

// Creates, writes, closes and removes a small file in folder; true when all of it worked. Leaves
// nothing behind on any path.
bool WriteTest(const std::string& folder);

// Path separator of this platform's paths.
char PathSeparator();

// Joins a folder and a name with the platform's separator.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace kestrune::platform
