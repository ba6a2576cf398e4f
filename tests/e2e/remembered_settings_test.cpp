// Settings kept between runs: an offset typed once is the drive's offset for the next run's
// auto-detect, and a damaged or hostile settings file is refused with one line, never used or
// overwritten.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/e2e_support.hpp"

namespace kestrune::test {
namespace {

constexpr auto kRipTimeout = std::chrono::seconds(120);
constexpr size_t kMaxSettingsBytes = 65536;

std::string TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RememberedSettings : public ProgramTest {
 protected:
  std::filesystem::path SettingsFile() const { return settingsDir_ / "kestrune" / "config.json"; }

  // A burst copy of the unknown drive's disc to base `name`, the offset question answered with
  // `offsetAnswers` (the choice, then the typed offset when there is one).
  void Copy(PtySession& session, const std::string& name, const std::vector<std::string>& offsetAnswers) {
    ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("identity-unknown-drive.json")},
                              {"XDG_CONFIG_HOME=" + settingsDir_.string()}, workDir_.string()));
    ASSERT_TRUE(session.Expect("▶ Choice: ")) << "the menu never appeared";
    session.SendLine("1");
    for (const char* answer : {"1", "2", "1", "1", "2"}) {
      ASSERT_TRUE(session.Expect("Choice: "));
      session.SendLine(answer);
    }
    ASSERT_TRUE(session.Expect("=== Drive Offset ===") && session.Expect("Choice: "));
    session.SendLine(offsetAnswers[0]);
    if (offsetAnswers.size() > 1) {
      ASSERT_TRUE(session.Expect("Enter offset: "));
      session.SendLine(offsetAnswers[1]);
    }
    ASSERT_TRUE(session.Expect("=== Drive Cache Defeat ===") && session.Expect("Choice: "));
    session.SendLine("2");
    ASSERT_TRUE(session.Expect("Path: "));
    session.SendLine((workDir_ / name).string());
    ASSERT_TRUE(AnswerTrackFiles(session, "0", kRipTimeout));
    ASSERT_TRUE(session.Expect("\nComplete!\n", kRipTimeout)) << session.Visible();
    session.Drain();
  }
};

TEST_F(RememberedSettings, AnOffsetTypedOnceIsTheNextRunsAutoDetectedOffset) {
  PtySession first;
  ASSERT_NO_FATAL_FAILURE(Copy(first, "typed.img", {"2", "6"}));
  const std::string written = ReadAll(SettingsFile());
  EXPECT_NE(written.find("\"vendor\": \"NONAME\""), std::string::npos) << written;
  EXPECT_NE(written.find("\"readOffset\": 6"), std::string::npos) << written;
  EXPECT_NE(written.find("\"foundBy\": \"typed\""), std::string::npos) << written;

  PtySession second;
  ASSERT_NO_FATAL_FAILURE(Copy(second, "auto.img", {"1"}));
  const std::string today = TodayUtc();
  const std::string origin = "remembered for this drive (typed on " + today + ")";
  EXPECT_NE(second.Visible().find("Method: " + origin), std::string::npos) << second.Visible();
  EXPECT_NE(second.Visible().find("Using offset: 6"), std::string::npos);
  const std::string log = ReadAll(workDir_ / "auto.img_rip.log");
  EXPECT_NE(log.find("Found from: " + origin), std::string::npos) << log;
  // The same correction, so the same image.
  const std::string typedImage = ReadAll(workDir_ / "typed.img.bin");
  ASSERT_FALSE(typedImage.empty());
  EXPECT_TRUE(typedImage == ReadAll(workDir_ / "auto.img.bin")) << "the two copies differ";
}

TEST_F(RememberedSettings, ADamagedOrHostileSettingsFileIsRefusedInOneLineAndLeftAsItWas) {
  const struct {
    const char* name;
    std::string content;  // written to the file; "" makes the file a link to another file
    const char* why;
  } cases[] = {
      {"bad JSON", "{\"drives\": [", "it is not valid JSON"},
      {"a wrong type", R"({"drives": [{"vendor": "NONAME", "product": "CDROM 52X", "revision": "1.00",
        "readOffset": "six", "foundBy": "typed", "date": "2020-01-01"}]})",
       "drives[0].readOffset is not a whole number"},
      {"a huge file", std::string(kMaxSettingsBytes + 1, ' '), "it is larger than 65536 bytes"},
      {"a symbolic link", "", "it is a symbolic link"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++run;
    std::filesystem::remove_all(settingsDir_);
    std::filesystem::create_directories(SettingsFile().parent_path());
    if (c.content.empty()) {
      std::ofstream(workDir_ / "elsewhere.json") << "{}";
      std::filesystem::create_symlink(workDir_ / "elsewhere.json", SettingsFile());
    } else {
      std::ofstream(SettingsFile(), std::ios::binary) << c.content;
    }
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(Copy(session, "copy" + std::to_string(run) + ".img", {"2", "6"}));
    const std::string note =
        "Note: the settings file " + SettingsFile().string() + " is not used: " + c.why;
    EXPECT_NE(session.Visible().find(note), std::string::npos) << session.Visible();
    EXPECT_NE(session.Visible().find("; delete it to start afresh.\n"), std::string::npos);
    EXPECT_TRUE(c.content.empty() ? std::filesystem::is_symlink(SettingsFile())
                                  : ReadAll(SettingsFile()) == c.content)
        << "the refused file was changed";
    EXPECT_EQ(ReadAll(workDir_ / "elsewhere.json"), c.content.empty() ? "{}" : "");
    std::filesystem::remove(workDir_ / "elsewhere.json");
  }
}

}  // namespace
}  // namespace kestrune::test
