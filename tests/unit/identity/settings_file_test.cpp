// The settings file as outside input: every damaged or hostile form is refused whole (and never
// overwritten); a good one survives a rewrite with what a newer version added.
#include "identity/settings_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace kestrune::identity {
namespace {

// One typed entry without a confidence, one detected entry with an empty vendor and revision, only
// some of the defaults, and a field the parser does not know. All of these forms must be accepted.
const char* kGoodFile = R"({
  "version": 1,
  "drives": [
    {"vendor": "NOBODY", "product": "UNLISTED", "revision": "1.00", "readOffset": -7,
     "foundBy": "typed", "date": "2026-05-04"},
    {"vendor": "", "product": "CDROM", "revision": "", "readOffset": 667, "foundBy": "detected",
     "confidence": 80, "method": "the full calibration", "date": "2026-05-05"}
  ],
  "defaults": {"ripMode": 4, "pregaps": 3, "cacheDefeat": 1},
  "nameTemplate": "{disc}-{track} {artist} - {title}",
  "fromANewerVersion": {"list": [1, 2, 3]}
})";

// Wraps the given fields in one drive entry that already has its names, so the fields must not be
// empty. A case that passes "product" again writes the key twice and relies on the parser taking
// the later one.
std::string Drive(const std::string& fields) {
  return R"({"drives": [{"vendor": "V", "product": "P", "revision": "R", )" + fields + "}]}";
}

// Each text has one fault, and the note has to name it. The offset 18446744073709551615 would
// become -1, a valid offset, if it were narrowed to a signed number before the range check. The
// 100,000 nested lists would need as many nested calls in a parser that recursed without a limit.
TEST(ParseSettings, RefusesAnyDamagedOrHostileFileWhole) {
  const struct {
    const char* name;
    std::string text;
    const char* note;
  } cases[] = {
      {"not JSON", "{\"drives\": [", "is not valid JSON"},
      {"empty", "", "is not valid JSON"},
      {"a list at the top", "[]", "is not a JSON object"},
      {"drives not a list", R"({"drives": {"vendor": "V"}})", "drives is not a list"},
      {"an entry missing its product", R"({"drives": [{"vendor": "V", "revision": "R", "readOffset": 0}]})",
       "drives[0].product is missing"},
      {"an offset as text", Drive(R"("readOffset": "6", "foundBy": "typed", "date": "d")"),
       "drives[0].readOffset is not a whole number from -58800 to 58800"},
      {"an offset beyond any drive's", Drive(R"("readOffset": 58801, "foundBy": "typed", "date": "d")"),
       "drives[0].readOffset is not a whole number"},
      {"an offset past 64 bits",
       Drive(R"("readOffset": 18446744073709551615, "foundBy": "typed", "date": "d")"),
       "drives[0].readOffset is not a whole number"},
      {"a fractional offset", Drive(R"("readOffset": 6.5, "foundBy": "typed", "date": "d")"),
       "drives[0].readOffset is not a whole number"},
      {"an unknown origin", Drive(R"("readOffset": 6, "foundBy": "guessed", "date": "d")"),
       "drives[0].foundBy is neither"},
      {"a confidence above 100",
       Drive(R"("readOffset": 6, "foundBy": "detected", "confidence": 101, "date": "d")"),
       "drives[0].confidence is not a whole number from 0 to 100"},
      {"a long product", Drive(R"("product": ")" + std::string(65, 'x') + R"(", "readOffset": 6)"),
       "is longer than 64 bytes"},
      {"a default out of its menu", R"({"defaults": {"pregaps": 7}})",
       "defaults.pregaps is not a whole number from 1 to 3"},
      {"the speed menu's 0 (back to the menu)", R"({"defaults": {"speed": 0}})",
       "defaults.speed is not a whole number from 1 to 3"},
      {"a naming template that is no text", R"({"nameTemplate": ["{title}"]})", "nameTemplate is not a text"},
      {"deep nesting", "{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nests deeper than any settings file"},
      {"too many drives",
       [] {
         std::string text = R"({"drives": [)";
         // The <= writes one entry more than allowed, 257 for a limit of 256. The entries are
         // empty objects, so the expected note also shows that the size is checked before the
         // entries.
         for (size_t i = 0; i <= kMaxRememberedDrives; ++i) text += std::string(i ? "," : "") + "{}";
         return text + "]}";
       }(),
       "drives holds more than 256 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsLoad load = ParseSettings(c.text);
    EXPECT_FALSE(load.usable);
    EXPECT_NE(load.note.find(c.note), std::string::npos) << load.note;
    EXPECT_EQ(load.note.find('\n'), std::string::npos) << "one line";
    // Refused whole: no offset may be handed over from a file with a fault anywhere in it.
    EXPECT_TRUE(load.settings.offsets.empty());
  }
}

TEST(ParseSettings, AGoodFileSurvivesARewriteWithTheFieldsOfANewerVersion) {
  const SettingsLoad load = ParseSettings(kGoodFile);
  ASSERT_TRUE(load.usable) << load.note;
  ASSERT_EQ(load.settings.offsets.size(), 2u);
  EXPECT_EQ(load.settings.offsets[0].offset, -7);
  EXPECT_EQ(load.settings.offsets[0].how, RememberedHow::Typed);
  EXPECT_EQ(load.settings.offsets[1].how, RememberedHow::Detected);
  EXPECT_EQ(load.settings.offsets[1].confidence, 80);
  // Only the three answers in the file are set. The comparison therefore also checks that the
  // others keep the value of a fresh DefaultAnswers.
  DefaultAnswers expected;
  expected.ripMode = 4;
  expected.pregaps = 3;
  expected.cacheDefeat = 1;
  EXPECT_EQ(load.settings.defaults, expected);
  EXPECT_EQ(load.settings.nameTemplate, "{disc}-{track} {artist} - {title}");

  // The unknown field has to travel inside the loaded settings, since SettingsText gets nothing
  // else to write it from.
  const std::string rewritten = SettingsText(load.settings);
  EXPECT_NE(rewritten.find(R"("fromANewerVersion": {)"), std::string::npos) << rewritten;
  const SettingsLoad again = ParseSettings(rewritten);
  ASSERT_TRUE(again.usable) << again.note;
  EXPECT_EQ(again.settings.defaults, load.settings.defaults);
  EXPECT_EQ(again.settings.nameTemplate, load.settings.nameTemplate);
  ASSERT_EQ(again.settings.offsets.size(), 2u);
  EXPECT_EQ(again.settings.offsets[1].drive, load.settings.offsets[1].drive);
  EXPECT_EQ(again.settings.offsets[1].method, "the full calibration");
  // Writing the same settings again must give the same text, so repeated rewrites neither lose nor
  // reorder anything.
  EXPECT_EQ(SettingsText(again.settings), rewritten);
}

// Gives each test its own path for the settings file and removes the folder afterwards.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp only makes up the path and creates no folder. The first RememberOffset therefore has
    // to create both the outer folder and "kestrune" inside it.
    folder_ = std::filesystem::temp_directory_path() /
              ("kestrune-settings-" + std::to_string(std::random_device{}()));
    file_ = (folder_ / "kestrune" / "config.json").string();
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal does not fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Read() const {
    // Binary mode returns the bytes as they are on disk, without changing line ends.
    std::ifstream in(std::filesystem::u8path(file_), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path folder_;
  std::string file_;
};

// Three offsets are written for two drives that differ only in revision, then the default answers.
// Each write has to keep what the earlier ones stored.
TEST_F(SettingsFileTest, RememberingCreatesTheFileReplacesADrivesEntryAndLeavesNothingElse) {
  EXPECT_TRUE(LoadSettings(file_).usable) << "a missing file is no fault";
  EXPECT_TRUE(LoadSettings(file_).note.empty());
  RememberedOffset first;
  first.drive = {"NOBODY", "UNLISTED", "1.00"};
  first.offset = 6;
  first.date = "2026-05-04";
  RememberedOffset other = first;
  other.drive.revision = "2.00";
  // An empty string means the entry was written; otherwise the returned text is the note for the
  // user.
  ASSERT_EQ(RememberOffset(first, file_), "");
  ASSERT_EQ(RememberOffset(other, file_), "");
  first.offset = -12;
  ASSERT_EQ(RememberOffset(first, file_), "");
  DefaultAnswers answers;
  answers.ripMode = 2;
  answers.errorHandling = 3;
  answers.trackFiles = 0;
  // 0 is a given answer here and has to come back from the file as such.
  answers.speed = 3;
  answers.subchannel = 2;
  ASSERT_EQ(RememberDefaultAnswers(answers, file_), "");

  const SettingsLoad load = LoadSettings(file_);
  ASSERT_TRUE(load.usable) << load.note;
  ASSERT_EQ(load.settings.offsets.size(), 2u);
  // Replacing removes the old entry and adds the new one at the end: revision 1.00 was written
  // first, but after its second write 2.00 stands at index 0 and 1.00 at index 1.
  EXPECT_EQ(load.settings.offsets[0].drive.revision, "2.00");
  EXPECT_EQ(load.settings.offsets[1].offset, -12) << "the drive's entry was replaced";
  EXPECT_EQ(load.settings.defaults, answers);
  // No temporary file stays beside it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "kestrune")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(SettingsFileTest, ADamagedFileIsNotOverwritten) {
  // The folder has to exist before the stream can create the file. The stream is a temporary, so
  // the text is flushed and the file closed before RememberOffset reads it.
  std::filesystem::create_directories(folder_ / "kestrune");
  { std::ofstream(std::filesystem::u8path(file_), std::ios::binary) << "{\"drives\": 5}"; }
  RememberedOffset entry;
  entry.drive = {"V", "P", "R"};
  const std::string note = RememberOffset(entry, file_);
  EXPECT_EQ(note, "Note: the settings file " + file_ +
                      " is not used: drives is not a list; delete it to start afresh.");
  // The bytes must be the same as before: the new entry is given up and the user's file stays as
  // it was.
  EXPECT_EQ(Read(), "{\"drives\": 5}");
}

}  // namespace
}  // namespace kestrune::identity
