// The pieces an interrupted save leaves beside an image, and a commit record that cannot be
// trusted: what the next meeting with the base recognises, and what it leaves alone.
#include "rip/interrupted_save.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "rip_test_helpers.hpp"

namespace kestrune::rip {
namespace {

// Checks crash recovery from two sides: which names count as pieces of a save, and what the
// recovery does with them. Two of the tests write real files into a temporary folder, run
// RecoverInterruptedSave on the base path and compare its outcome, message and lists with what is
// still on disk. In these cases the recovery only reports, so deleting is a separate
// RemoveLeftovers call on the listed paths. The last two tests depend on the commit record's text,
// which FormatCommitRecord writes and ParseCommitRecord reads back for the same base.
TEST(InterruptedSave, LeftoversAreTheSaveSuffixesOfExactlyThatName) {
  struct Case {
    const char* path;
    bool leftover;
  };
  for (const Case& c :
       {Case{"d/a.bin.partial", true}, Case{"d/a.bin.before", true}, Case{"d/a.bin.3f9ac2e1.partial", true},
        Case{"d/a.bin.ABCDEF.partial", true}, Case{"d/a.bin..partial", false},
        Case{"d/a.bin.tmp.partial", false}, Case{"d/a.binx.partial", false}, Case{"d/a.bin", false},
        Case{"d/a.bin.partial.x", false}, Case{"d/b.bin.partial", false},
        Case{"d/a.bin.before.partial", false}}) {
    // A tag between the name and .partial counts when it is made of hex digits: 3f9ac2e1 and
    // ABCDEF pass, while tmp, before and an empty tag do not.
    EXPECT_EQ(IsLeftoverOf(c.path, "d/a.bin"), c.leftover) << c.path;
  }
}

TEST(InterruptedSave, WithoutARecordTheBasesLeftoversAreListedAndNothingIsTouched) {
  test::TempDir dir;
  const std::vector<std::string> ours = {"image - 03 - Song.flac.partial", "image.bin.partial",
                                         "image.cue.before", "image.commit.partial",
                                         "image_rip.log.0a1b.partial", "image_track2_pregap.bin.partial",
                                         // the accurate mode's secure re-reads, cut off by a crash
                                         "image_secure-reads.bin.partial", "image_secure-reads.sub.partial"};
  // Other copies' pieces, the image itself, and names that only look alike.
  const std::vector<std::string> others = {"image.bin",
                                           "imagex.bin.partial",
                                           "other.bin.partial",
                                           "image.bin.partial.txt",
                                           "image.wav.partial",
                                           "image_trackX_pregap.bin.partial",
                                           "image - Live.bin.partial"};
  for (const auto* names : {&ours, &others}) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the recovery looks.
    for (const std::string& name : *names) std::ofstream(dir / name) << name;
  }
  std::filesystem::create_directory(dir / "image.sub.partial");  // a folder is no piece of a save

  const SaveRecovery recovery = RecoverInterruptedSave(dir / "image");
  EXPECT_EQ(recovery.outcome, SaveRecoveryOutcome::None);
  EXPECT_EQ(RecoveryMessage(recovery), "");
  std::vector<std::string> expected;
  for (const std::string& name : ours) expected.push_back(dir / name);
  // The recovery's list is expected in sorted order, which the list above does not follow.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recovery.leftovers, expected);
  // The extra one is the folder image.sub.partial. An unchanged total shows that listing the
  // leftovers deleted and added nothing.
  EXPECT_EQ(test::FileNames(dir.Path()).size(), ours.size() + others.size() + 1);

  EXPECT_TRUE(RemoveLeftovers(recovery.leftovers).empty());
  for (const std::string& name : ours) EXPECT_FALSE(test::Exists(dir / name)) << name;
  for (const std::string& name : others) EXPECT_TRUE(test::Exists(dir / name)) << name;
}

TEST(InterruptedSave, ARecordThatCannotBeTrustedTouchesNothingAndNamesTheFiles) {
  // A save killed between its two renames: the earlier BIN aside, the new one still partial.
  struct Damage {
    const char* what;
    // Takes the text by value, so an edit leaves the valid record alone.
    std::string (*apply)(std::string text, const std::string& folder);
  };
  // Each edit breaks one rule of the record. With a single move the closing count is 1, so turning
  // it into 2 contradicts the lines above it, and the x put before the last line break makes the
  // size 13x. If the searched text were absent, replace would throw rather than pass an undamaged
  // record on.
  const Damage damages[] = {
      {"cut short", [](std::string text, const std::string&) { return text.substr(0, text.size() / 2); }},
      {"last line missing",
       [](std::string text, const std::string&) { return text.substr(0, text.rfind("end\t")); }},
      {"another header", [](std::string text, const std::string&) { return "x" + text; }},
      {"a count that does not match",
       [](std::string text, const std::string&) { return text.replace(text.rfind("\t1\n"), 3, "\t2\n"); }},
      {"a file outside the image's names",
       [](std::string text, const std::string& folder) {
         // The tab ends the field, so this matches the final name and not the partial one, where
         // .partial follows image.bin.
         const std::string from = folder + "/image.bin\t";
         return text.replace(text.find(from), from.size(), folder + "/../victim.bin\t");
       }},
      {"an aside under another name",
       [](std::string text, const std::string&) { return text.replace(text.find(".before"), 7, ".old"); }},
      {"a size that is no number",
       [](std::string text, const std::string&) { return text.replace(text.rfind("\nend"), 0, "x"); }},
      {"a broken escape",
       [](std::string text, const std::string&) { return text.replace(text.find("image.bin\t"), 0, "%G"); }},
      {"binary junk", [](std::string, const std::string&) { return std::string("\0\x01\xff\n", 4); }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    test::TempDir dir;
    const std::string base = dir / "image";
    const std::map<std::string, std::string> files = {{"image.bin.partial", "the new audio"},
                                                      {"image.bin.before", "the earlier audio"}};
    for (const auto& [name, text] : files) std::ofstream(dir / name, std::ios::binary) << text;
    CommitRecord record;
    // 13 is the length of "the new audio", so the size agrees with the partial file and cannot be
    // the reason for the refusal.
    record.moves.push_back(CommitMove{base + ".bin.partial", base + ".bin", base + ".bin.before", 13});
    const std::string valid = FormatCommitRecord(record);
    // The record must parse before it is damaged, otherwise the refusal below would prove nothing
    // about the damage.
    ASSERT_TRUE(ParseCommitRecord(valid, base).has_value());
    const std::string damaged = damage.apply(valid, dir.Path());
    std::ofstream(CommitRecordPath(base), std::ios::binary) << damaged;

    const SaveRecovery recovery = RecoverInterruptedSave(base);
    EXPECT_EQ(recovery.outcome, SaveRecoveryOutcome::Damaged);
    EXPECT_NE(RecoveryMessage(recovery).find("is damaged: nothing was changed"), std::string::npos);
    // The record comes first, then the pieces in sorted order, even though the record's own
    // contents could not be used to find them.
    EXPECT_EQ(recovery.named, (std::vector<std::string>{CommitRecordPath(base), base + ".bin.before",
                                                        base + ".bin.partial"}));
    EXPECT_EQ(test::FileNames(dir.Path()),
              (std::vector<std::string>{"image.bin.before", "image.bin.partial", "image.commit"}));
    for (const auto& [name, text] : files) EXPECT_EQ(test::ReadText(dir / name), text) << name;
    // The damaged record stays as well, byte for byte.
    EXPECT_EQ(test::ReadText(CommitRecordPath(base)), damaged);
  }
}

TEST(InterruptedSave, NamesWithTabsAndLineBreaksSurviveTheRecord) {
  // Tab and line break separate the record's fields and lines, and the percent sign starts an
  // escape, so all of them must be escaped in a name to be read back unchanged.
  const std::string base = "d/a\tb\nc%d\re";
  CommitRecord record;
  // The two moves leave different fields empty, the aside here and the partial in the next, so an
  // empty field must keep its place between the tabs.
  record.moves.push_back(CommitMove{base + ".bin.partial", base + ".bin", "", 7});
  record.moves.push_back(CommitMove{"", base + ".log", base + ".log.before", 0});
  const std::optional<CommitRecord> parsed = ParseCommitRecord(FormatCommitRecord(record), base);
  ASSERT_TRUE(parsed.has_value());
  // Stops the test here on a wrong count, since the loop indexes both lists up to 2.
  ASSERT_EQ(parsed->moves.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(parsed->moves[i].partial, record.moves[i].partial);
    EXPECT_EQ(parsed->moves[i].final, record.moves[i].final);
    EXPECT_EQ(parsed->moves[i].aside, record.moves[i].aside);
    EXPECT_EQ(parsed->moves[i].bytes, record.moves[i].bytes);
  }
}

}  // namespace
}  // namespace kestrune::rip
