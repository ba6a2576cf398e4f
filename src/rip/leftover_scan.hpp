// What a crash left of saves in a folder: commit records of saves cut off while they renamed their
// files, and the partial and aside files of the image's names. Only looked at, never changed.
#pragma once

#include <string>
#include <vector>

namespace kestrune::rip {

struct InterruptedSaveFound {
  std::string base;                // the image's path without its ending
  bool hasRecord = false;          // a commit record: RecoverInterruptedSave finishes or undoes it
  std::vector<std::string> files;  // the record and the leftovers, as paths
};

// The bases in folder with a commit record or leftovers, sorted; none when it cannot be listed.
std::vector<InterruptedSaveFound> FindInterruptedSaves(const std::string& folder);

}  // namespace kestrune::rip
