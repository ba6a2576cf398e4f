// The command journal as a CSV file (from the drive field "journal" or set by a test) and the
// bounded journal in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emu_test_support.hpp"
#include "platform/clock.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::test {
namespace {

// Runs commands on a virtual drive and compares the rows of its CSV journal with what was sent.
// Each case on this fixture works in its own temporary directory, made before it and removed after
// it. The rows are read back once the drive is gone or FlushJournal was called, because until then
// the file need not be complete. A last case without files checks the journal in memory, its cap
// and its running count.
class JournalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs apart; what an earlier process with the
    // same id left there is removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("kestrune-journal-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> Lines(const std::filesystem::path& file) const {
    // A file that cannot be opened gives an empty list, which then fails the comparison in the
    // test.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir_;
};

TEST_F(JournalFile, TheDriveFieldWritesOneLinePerCommandBesideTheDiscFile) {
  const std::filesystem::path disc = dir_ / "night.json";
  std::ofstream(disc) << R"({"drive": {"journal": "night.csv", "cacheSectors": 100},
      "faults": [{"lba": 40, "unreadable": true}]})";
  {
    emu::LoadResult r = emu::LoadVirtualDrive(disc.string());
    ASSERT_TRUE(r.drive) << r.error;
    auto device = r.drive->OpenDevice();
    (void)device->CheckVerify();
    ASSERT_TRUE(SetSpeed(*device, 1411).Good());
    ASSERT_TRUE(ReadCd(*device, 10, 2, 0x10, 1).Good());
    ASSERT_TRUE(ReadCd(*device, 12, 1, 0x14).Good());  // with the C2 error block
    EXPECT_FALSE(ReadCd(*device, 40, 1, 0x10).Good());
    (void)Send(*device, {0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }  // the drive goes: the file is complete
  const std::vector<std::string> expected = {
      "sequence,opcode,command,lba,sectors,speed_kBs,sense_key,asc,ascq,physical,c2,subchannel,time_ms",
      "1,00,TEST UNIT READY,-1,0,8448,00,00,00,0,0,0,0.100",
      "2,BB,SET CD SPEED,-1,0,1408,00,00,00,0,0,0,50.200",  // the disc changes speed
      "3,BE,READ CD,10,2,1408,00,00,00,1,0,1,55.280",
      "4,BE,READ CD,12,1,1408,00,00,00,0,2,0,56.947",    // from the cache
      "5,BE,READ CD,40,1,1408,03,11,05,1,0,0,1060.744",  // the drive's retries take a second
      "6,E7,UNKNOWN,-1,0,1408,05,20,00,0,0,0,1060.844",
  };
  EXPECT_EQ(Lines(dir_ / "night.csv"), expected);
}

// time_ms is the drive's clock at each command's end since the drive was attached: the time
// between two lines is the drive time of the commands and of any wait between them.
TEST_F(JournalFile, TimeIsTheDrivesClockWhenEachCommandEnded) {
  const struct {
    const char* timing;
    std::vector<std::string> times;
  } cases[] = {
      {"simulated", {"0.377", "2000.497", "2000.597"}},  // the second read is from the cache
      {"instant", {"0.000", "0.000", "0.000"}},
  };
  for (const auto& c : cases) {
    const std::filesystem::path disc = dir_ / (std::string(c.timing) + ".json");
    std::ofstream(disc) << R"({"drive": {"journal": "j.csv", "timing": ")" << c.timing << R"("}})";
    {
      emu::LoadResult r = emu::LoadVirtualDrive(disc.string());
      ASSERT_TRUE(r.drive) << r.error;
      platform::SimulatedClock clock;
      clock.AdvanceNs(5'000'000'000);  // the program's clock had run before the drive came
      r.drive->UseClock(&clock);
      auto device = r.drive->OpenDevice();
      ASSERT_TRUE(ReadCd(*device, 0, 1).Good());
      clock.AdvanceNs(2'000'000'000);  // the program waits two seconds
      ASSERT_TRUE(ReadCd(*device, 1, 1).Good());
      (void)Send(*device, {0x00, 0, 0, 0, 0, 0});
    }
    std::vector<std::string> times;
    for (const std::string& line : Lines(dir_ / "j.csv")) times.push_back(line.substr(line.rfind(',') + 1));
    ASSERT_EQ(times.size(), 4u) << c.timing;
    EXPECT_EQ(std::vector<std::string>(times.begin() + 1, times.end()), c.times) << c.timing;
  }
}

TEST_F(JournalFile, NamesInAnyScriptKeepTheirLetters) {
  // A disc file in a folder of non-ASCII letters names a journal of others (the paths are UTF-8).
  const std::string folder =
      platform::Utf8FromPath(dir_ / platform::PathFromUtf8("\xc3\x96rdner \xce\xb1\xce\xb2"));
  std::filesystem::create_directories(platform::PathFromUtf8(folder));
  const std::string disc = folder + "/disc \xc3\xa4.json";
  std::ofstream(platform::PathFromUtf8(disc)) << R"({"drive": {"journal": "Nacht \u00e4 \u65e5.csv"}})";
  {
    emu::LoadResult r = emu::LoadVirtualDrive(disc);
    ASSERT_TRUE(r.drive) << r.error;
    EXPECT_EQ(r.drive->Name(), "virtual:disc \xc3\xa4");  // the drive is named after the file
    ASSERT_TRUE(ReadCd(*r.drive->OpenDevice(), 0, 1).Good());
  }
  const std::filesystem::path journal = platform::PathFromUtf8(folder + "/Nacht \xc3\xa4 \xe6\x97\xa5.csv");
  ASSERT_TRUE(std::filesystem::exists(journal));
  EXPECT_EQ(Lines(journal), (std::vector<std::string>{emu::CommandJournal::kCsvHeader,
                                                      "1,BE,READ CD,0,1,8448,00,00,00,1,0,0,0.377"}));
}

TEST_F(JournalFile, AFileThatCannotBeCreatedRefusesTheDisc) {
  // The relative path is taken from the directory passed last, and the missing folder is not
  // created for it.
  const emu::LoadResult r = emu::LoadVirtualDriveFromJson(R"({"drive": {"journal": "no-such-folder/j.csv"}})",
                                                          "night.json", dir_.string());
  EXPECT_FALSE(r.drive);
  // The path as the system spells it: the name's '/' is a '\\' on Windows.
  EXPECT_EQ(r.error.rfind("night.json: drive.journal: cannot create " +
                              (dir_ / "no-such-folder" / "j.csv").make_preferred().string(),
                          0),
            0u)
      << r.error;
  EXPECT_NE(emu::LoadVirtualDriveFromJson(R"({"drive": {"journal": ""}})", "night.json", "")
                .error.find("drive.journal: expected the path of a file"),
            std::string::npos);
}

TEST_F(JournalFile, ATestCanSetTheFileAndAFailedWriteIsReportedOnceWithoutHarmToTheDrive) {
  auto drive = LoadJson("{}");
  std::string error;
  ASSERT_TRUE(drive->WriteJournalTo((dir_ / "set.csv").string(), error)) << error;
  auto device = drive->OpenDevice();
  ASSERT_TRUE(ReadCd(*device, 0, 1).Good());
  drive->FlushJournal();
  ASSERT_EQ(Lines(dir_ / "set.csv").size(), 2u);
  EXPECT_EQ(Lines(dir_ / "set.csv")[1], "1,BE,READ CD,0,1,8448,00,00,00,1,0,0,0.377");

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fail a write";
  ASSERT_TRUE(drive->WriteJournalTo("/dev/full", error)) << error;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(ReadCd(*device, i % 100, 1).Good()) << "the drive goes on";
  drive->FlushJournal();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("/dev/full: cannot write"), std::string::npos) << said;
  EXPECT_EQ(said.find("/dev/full", said.find("/dev/full") + 1), std::string::npos)
      << "reported once: " << said;
}

TEST(JournalMemory, KeepsTheMostRecentEntriesUpToItsCapAndCountsThemAll) {
  auto drive = LoadJson("{}");
  auto device = drive->OpenDevice();
  EXPECT_EQ(emu::CommandJournal::kDefaultCap, size_t{1} << 20);
  // With room for three, the reads at 0 and 2000 are dropped and 4000, 6000 and 8000 remain, while
  // the total still says 5.
  drive->SetJournalCap(3);
  for (int64_t lba = 0; lba < 5; ++lba) ASSERT_TRUE(ReadCd(*device, lba * 2000, 1).Good());
  const auto& j = drive->Journal();
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j.front().lba, 4000) << "the oldest go first";
  EXPECT_EQ(j.back().lba, 8000);
  EXPECT_EQ(drive->JournalTotal(), 5u);
  drive->ClearJournal();
  EXPECT_TRUE(drive->Journal().empty());
  EXPECT_EQ(drive->JournalTotal(), 5u) << "the count is of every command answered";
}

}  // namespace
}  // namespace kestrune::test
