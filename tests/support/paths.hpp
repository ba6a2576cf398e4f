// Where the tests find their fixtures, the published reference data and the built program.
#pragma once

#include <string>

namespace kestrune::test {

std::string FixturePath(const std::string& name);            // tests/fixtures/<name>
std::string SharedDir();                                     // ../shared beside the project ("" when absent)
std::string ReferenceDataPath(const std::string& relative);  // ../shared/reference-data/<relative>
std::string ProgramPath();                                   // build/kestrune
std::string BuildDir();

}  // namespace kestrune::test

// Skips the current test with a clear message when the published reference data is not present.
#define KESTRUNE_REQUIRE_REFERENCE_DATA()                                                       \
  do {                                                                                          \
    if (::kestrune::test::SharedDir().empty())                                                  \
      GTEST_SKIP() << "reference data not found beside the project (../shared/reference-data)"; \
  } while (0)
