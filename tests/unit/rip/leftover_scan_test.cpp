// The start-up's look into a folder for what crashes left of saves: commit records and the partial
// and aside files of an image's names, grouped by base; other files are not a copy's.
#include "rip/leftover_scan.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/utf8_path.hpp"
#include "rip_test_helpers.hpp"

namespace kestrune::rip {
namespace {

TEST(LeftoverScan, RecordsAndLeftoversAreFoundByBaseAndNothingElse) {
  test::TempDir dir;
  for (const char* name : {"album.bin", "album.cue.before", "album.bin.0123ab.partial", "other.commit",
                           "other_rip.log.partial", "music.mp3.partial", "notes.before.txt", "x.commit.txt"})
    std::ofstream(platform::PathFromUtf8(dir / name)) << "x";
  const std::vector<InterruptedSaveFound> found = FindInterruptedSaves(dir.Path());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(test::AsPath(found[0].base), test::AsPath(dir / "album"));
  EXPECT_FALSE(found[0].hasRecord);
  ASSERT_EQ(found[0].files.size(), 2u);
  EXPECT_EQ(test::AsPath(found[0].files[0]), test::AsPath(dir / "album.bin.0123ab.partial"));
  EXPECT_EQ(test::AsPath(found[0].files[1]), test::AsPath(dir / "album.cue.before"));
  EXPECT_EQ(test::AsPath(found[1].base), test::AsPath(dir / "other"));
  EXPECT_TRUE(found[1].hasRecord);
  EXPECT_EQ(found[1].files.size(), 2u);
  EXPECT_TRUE(FindInterruptedSaves(dir / "missing").empty());
}

}  // namespace
}  // namespace kestrune::rip
