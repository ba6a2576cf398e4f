/*
 * Lists the optical drives by name and gives each a function that opens it. The names come from
 * sysfs, where the SCSI type can be checked, or from the device folder when sysfs is absent, where
 * the name alone decides. What passes is sorted by number and turned into entries; no device is
 * opened until an entry's open is called. ListOsDrives supplies the real root folders, and the
 * remaining functions supply wording about drive access.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/posix/os_drives.hpp"
#include "platform/posix/sg_device.hpp"

namespace kestrune::platform::posix {

namespace {

// N of a name "srN"; nothing for any other name.
std::optional<unsigned> SrNumber(const std::string& name) {
  // At most nine characters leave seven digits, so the number cannot overflow: "sr12" goes from 1
  // to 12.
  if (name.size() < 3 || name.size() > 9 || name.compare(0, 2, "sr") != 0) return std::nullopt;
  unsigned number = 0;
  for (size_t i = 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + unsigned(name[i] - '0');
  }
  return number;
}

// A folder that cannot be opened gives an empty list, not an error. "." and ".." are included;
// SrNumber drops them.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

bool IsOpticalType(const std::string& typeFile) {
  std::ifstream in(typeFile);
  int type = -1;
  return (in >> type) && (type == 5 || type == 4);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<DriveEntry> ListOpticalDrives(const std::string& sysfsRoot, const std::string& devRoot) {
  std::vector<std::pair<unsigned, std::string>> found;  // N, location
  const std::string blockClass = sysfsRoot + "/class/block";
  const bool haveSysfs = IsDirectory(blockClass);
  for (const std::string& name : Entries(haveSysfs ? blockClass : devRoot)) {
    const std::optional<unsigned> number = SrNumber(name);
    if (!number) continue;
    const std::string node = devRoot + "/" + name;
    if (haveSysfs && !IsOpticalType(blockClass + "/" + name + "/device/type")) continue;
    if (!Exists(node) || IsDirectory(node)) continue;
    found.emplace_back(*number, node);
  }
  // Sorted by number, as text would put sr10 before sr2.
  std::sort(found.begin(), found.end());
  std::vector<DriveEntry> drives;
  for (const auto& numbered : found) {
    const std::string& node = numbered.second;
    DriveEntry entry;
    entry.location = node;
    entry.byName = true;
    // node is captured by copy: the list it refers to is gone once this function returns.
    entry.open = [node](bool readOnly) { return OpenSgDevice(node, readOnly); };
    drives.push_back(std::move(entry));
  }
  return drives;
}

}  // namespace kestrune::platform::posix

namespace kestrune::platform {

std::vector<DriveEntry> ListOsDrives() {
  return posix::ListOpticalDrives("/sys", "/dev");
}

std::string_view DriveKeyName() {
  return "drive key";
}

std::string_view DriveAccessDeniedAdvice() {
  return "run as root or as a member of the cdrom group";
}

std::string_view DriveAccessNote() {
  return "Note: the drives' device nodes (/dev/sr*) must be readable and writable: run as root or "
         "as a member of the cdrom group.";
}

}  // namespace kestrune::platform
