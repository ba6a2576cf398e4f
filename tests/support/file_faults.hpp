// A full disk or a folder that refuses a file, for in-process tests: while a FileFaults lives,
// creating a file whose path holds `refusedCreate` fails with "Permission denied", and writing to
// one whose path holds `fullDisk` fails with "No space left on device". The program's files have
// partial names of their own, so the test names the part it knows (the final name and the dot
// after it).
#pragma once

#include <string>

#include "platform/output_file.hpp"

namespace kestrune::test {

class FileFaults {
 public:
  FileFaults(std::string refusedCreate, std::string fullDisk) {
    auto holds = [](std::string text) -> platform::PathTest {
      if (text.empty()) return {};
      return [text](const std::string& path) { return path.find(text) != std::string::npos; };
    };
    platform::SetFileFaultsForTests(holds(std::move(refusedCreate)), holds(std::move(fullDisk)));
  }
  ~FileFaults() { platform::SetFileFaultsForTests({}, {}); }
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;
};

}  // namespace kestrune::test
