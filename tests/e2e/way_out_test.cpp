// However the program ends, the drive is left at its maximum read speed and the virtual drive's
// journal file holds every command it answered, that last SET CD SPEED included.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;

struct JournalRow {
  uint64_t sequence = 0;
  std::string opcode;
  uint32_t speedKBs = 0;
};

std::vector<JournalRow> ReadJournal(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<JournalRow> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    if (f.size() < 6) {
      rows.push_back({});  // a cut line counts as a lost one
      continue;
    }
    rows.push_back({std::stoull(f[0]), f[1], static_cast<uint32_t>(std::stoul(f[5]))});
  }
  return rows;
}

constexpr uint32_t k4x = 4 * 176;
constexpr uint32_t k48x = 48 * 176;

enum class Ending { Sigterm, Sighup, CtrlC };

struct EndingCase {
  const char* name;
  Ending ending;
  int exitCode;
};
void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class WayOut : public ProgramTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(WayOut, MidScanAt4xTheJournalIsWholeAndEndsWithTheMaximumSpeedRestored) {
  const EndingCase& c = GetParam();
  // The journal goes beside the virtual disc file: both in the test's folder.
  const fs::path fixture = workDir_ / "scan-4x-journal.json";
  fs::copy_file(E2eFixture("scan-4x-journal.json"), fixture);
  StartToMenu({"--virtual-drive", fixture.string()});
  session_.SendLine("2");  // C2 error scan
  ASSERT_TRUE(session_.Expect("Choice [2]: "));
  session_.SendLine("1");  // 4x
  ASSERT_TRUE(session_.Expect("C2 Scan ["));
  switch (c.ending) {
    case Ending::Sigterm:
      session_.SendSignal(SIGTERM);
      break;
    case Ending::Sighup:
      session_.SendSignal(SIGHUP);
      break;
    case Ending::CtrlC:
      session_.SendInterrupt();
      ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
      session_.Send("x");
      ASSERT_TRUE(session_.Expect("Press any key to exit..."));
      session_.Send("x");
      break;
  }
  ExpectExit(c.exitCode);

  const std::vector<JournalRow> journal = ReadJournal(workDir_ / "journal.csv");
  ASSERT_FALSE(journal.empty()) << "no journal lines";
  // Every command the program sent has its line: numbered from 1 without a gap, none cut.
  for (size_t i = 0; i < journal.size(); ++i) {
    ASSERT_EQ(journal[i].sequence, i + 1) << "line " << i + 2 << " of the journal";
  }
  bool readAt4x = false;
  for (const JournalRow& row : journal) readAt4x = readAt4x || (row.opcode == "BE" && row.speedKBs == k4x);
  EXPECT_TRUE(readAt4x) << "the scan never read at 4x";
  EXPECT_EQ(journal.back().opcode, "BB") << "the last command is no SET CD SPEED";
  EXPECT_EQ(journal.back().speedKBs, k48x) << "the drive was left below its maximum speed";
}

INSTANTIATE_TEST_SUITE_P(, WayOut,
                         ::testing::Values(EndingCase{"Sigterm", Ending::Sigterm, 128 + SIGTERM},
                                           EndingCase{"Sighup", Ending::Sighup, 128 + SIGHUP},
                                           EndingCase{"CtrlC", Ending::CtrlC, 0}),
                         [](const ::testing::TestParamInfo<EndingCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrune::test
