/*
 * Builds the tests' paths from macros fixed at compile time; only SharedDir looks at the disk.
 */
#include "support/paths.hpp"

#include <filesystem>

namespace kestrune::test {

std::string FixturePath(const std::string& name) {
  return std::string(KESTRUNE_FIXTURES_DIR) + "/" + name;
}

std::string SharedDir() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(KESTRUNE_SHARED_DIR) / "reference-data";
  // The error_code overload returns false instead of throwing. The root counts as present only if
  // it holds reference-data.
  return std::filesystem::is_directory(dir, ec) ? std::string(KESTRUNE_SHARED_DIR) : std::string();
}

std::string ReferenceDataPath(const std::string& relative) {
  return std::string(KESTRUNE_SHARED_DIR) + "/reference-data/" + relative;
}

std::string ProgramPath() {
  return KESTRUNE_BINARY;
}
std::string BuildDir() {
  return KESTRUNE_BUILD_DIR;
}

}  // namespace kestrune::test
