/*
 * Groups what interrupted saves left in a folder by the image base it belongs to, reading names
 * and sizes only. A commit record gives its base directly by dropping its suffix; a partial or
 * aside file is first reduced to its final name, then matched to a base. Both kinds meet in one
 * map entry per base.
 */
#include "rip/leftover_scan.hpp"

#include <map>
#include <optional>
#include <string_view>

#include "platform/files.hpp"
#include "platform/folder_entries.hpp"
#include "rip/interrupted_save.hpp"

namespace kestrune::rip {

namespace {

constexpr std::string_view kPartial = ".partial";
constexpr std::string_view kAside = ".before";

// The final name a leftover stands for: "<name>.before", "<name>.partial", "<name>.<hex>.partial".
std::optional<std::string> FinalNameOf(const std::string& name) {
  if (name.ends_with(kAside)) return name.substr(0, name.size() - kAside.size());
  if (!name.ends_with(kPartial)) return std::nullopt;
  std::string final = name.substr(0, name.size() - kPartial.size());
  const size_t dot = final.rfind('.');
  // "a.bin.3f.partial" is cut to "a.bin.3f", then to "a.bin", as "3f" is hex; "a.bin.partial"
  // stays "a.bin", since "bin" is not.
  if (dot != std::string::npos && IsLeftoverOf(name, final.substr(0, dot))) final.resize(dot);
  return final;
}

// The base whose file this final name is (IsFileOfBase); the shortest, so that "a_rip.log" is a's
// rip log rather than the sector log of "a_rip".
std::optional<std::string> BaseOf(const std::string& folder, const std::string& finalName) {
  // Starts at 1 so that the base's name is never empty.
  for (size_t cut = 1; cut < finalName.size(); ++cut) {
    const std::string base = platform::JoinPath(folder, finalName.substr(0, cut));
    if (IsFileOfBase(platform::JoinPath(folder, finalName), base)) return base;
  }
  return std::nullopt;
}

}  // namespace

std::vector<InterruptedSaveFound> FindInterruptedSaves(const std::string& folder) {
  const std::optional<std::vector<std::string>> entries = platform::FolderEntries(folder);
  if (!entries) return {};
  std::map<std::string, InterruptedSaveFound> found;
  for (const std::string& name : *entries) {
    const std::string path = platform::JoinPath(folder, name);
    if (!platform::RegularFileSize(path)) continue;
    std::optional<std::string> base;
    bool record = false;
    // A file named just ".commit" has no base name left and is skipped.
    if (name.ends_with(kCommitRecordSuffix) && name.size() > kCommitRecordSuffix.size()) {
      base = platform::JoinPath(folder, name.substr(0, name.size() - kCommitRecordSuffix.size()));
      record = true;
    } else if (const std::optional<std::string> final = FinalNameOf(name)) {
      base = BaseOf(folder, *final);
    }
    if (!base) continue;
    InterruptedSaveFound& entry = found[*base];
    entry.base = *base;
    // Entries may come in any order, so a later leftover must not clear the flag.
    entry.hasRecord = entry.hasRecord || record;
    entry.files.push_back(path);
  }
  std::vector<InterruptedSaveFound> list;
  // The map's key order gives the sorted list the header promises.
  for (auto& [base, entry] : found) list.push_back(std::move(entry));
  return list;
}

}  // namespace kestrune::rip
