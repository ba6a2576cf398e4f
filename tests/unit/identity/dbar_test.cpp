// The dBAR parser: every published reference file (whole, cut and foreign ones) and the choice of
// the entry form from the file's length.
#include <gtest/gtest.h>

#include "identity/accuraterip.hpp"
#include "identity_test_support.hpp"
#include "support/http_test_server.hpp"
#include "support/paths.hpp"

namespace kestrune::identity {
namespace {

DbarFile ParseReference(const std::string& relative, const char* idString) {
  const auto ids = ParseAccurateRipIdString(idString);
  EXPECT_TRUE(ids) << idString;
  // A helper that returns a value cannot use ASSERT, so a bad identifier string is reported above
  // and parsing goes on with default identifiers instead of reading an empty optional.
  return ParseDbar(test::ReadFileBytes(test::ReferenceDataPath("dbar/" + relative)),
                   ids.value_or(AccurateRipDiscIds{}));
}

TEST(ParseDbar, ReadsEveryWholeReferenceFile) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  const struct {
    const char* file;
    const char* ids;
    // The number of records comes from the file, not from the disc: two files below carry the same
    // identifiers and hold 32 and 3 records.
    size_t records;
  } cases[] = {
      {"whipper/dBAR-002-0000f21c-00027ef8-05021002.bin", "002-0000f21c-00027ef8-05021002", 2},
      {"whipper/dBAR-011-0010e284-009228a3-9809ff0b.bin", "011-0010e284-009228a3-9809ff0b", 32},
      {"morituri/dBAR-011-0010e284-009228a3-9809ff0b.bin", "011-0010e284-009228a3-9809ff0b", 3},
      {"whipper/dBAR-020-002e5023-029d8e49-040eaa14.bin", "020-002e5023-029d8e49-040eaa14", 1},
      {"arver/dBAR-001-000441fd-000883fb-020e8801.bin", "001-000441fd-000883fb-020e8801", 2},
      {"arver/dBAR-013-00206791-01486a82-a710de0d.bin", "013-00206791-01486a82-a710de0d", 1},
      {"arver/dBAR-042-00b15696-110290c9-b6115d2b.bin", "042-00b15696-110290c9-b6115d2b", 1},
      {"arver/dBAR-099-009fc8d0-224410e4-6308d763.bin", "099-009fc8d0-224410e4-6308d763", 5},
      {"libarcstk/dBAR-015-001b9178-014be24e-b40d2d0f.bin", "015-001b9178-014be24e-b40d2d0f", 3},
  };
  for (const auto& c : cases) {
    const DbarFile file = ParseReference(c.file, c.ids);
    ASSERT_TRUE(file.ok()) << c.file << ": " << file.error;
    // Nine bytes an entry: one of confidence, four of track checksum and four of frame-450
    // checksum. With a 13-byte header, a record for 2 tracks takes 13 + 2 * 9 = 31 bytes.
    EXPECT_EQ(file.entrySize, 9u) << c.file;
    EXPECT_EQ(file.records.size(), c.records) << c.file;
    EXPECT_EQ(file.trailingBytes, 0u) << c.file;
    for (const DbarRecord& r : file.records)
      EXPECT_EQ(r.entries.size(), static_cast<size_t>(r.header.trackCount));
  }
}

TEST(ParseDbar, ReadsTheValuesThatOtherProjectsAssert) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  // whipper test_common_accurip.py
  const DbarFile two =
      ParseReference("whipper/dBAR-002-0000f21c-00027ef8-05021002.bin", "002-0000f21c-00027ef8-05021002");
  // The record count is asserted before the records are indexed.
  ASSERT_EQ(two.records.size(), 2u);
  EXPECT_EQ(two.records[0].entries[0].confidence, 12);
  EXPECT_EQ(two.records[0].entries[1].confidence, 20);
  EXPECT_EQ(two.records[0].entries[0].crc, 0x284fc705u);
  EXPECT_EQ(two.records[0].entries[1].crc, 0x9cc1f32eu);
  EXPECT_EQ(two.records[1].entries[0].crc, 0xdc77f9abu);
  EXPECT_EQ(two.records[1].entries[1].crc, 0xdd97d2c3u);
  // A frame-450 checksum of 0 is handed on as it stands in the file and does not make the record
  // invalid.
  EXPECT_EQ(two.records[1].entries[0].frame450Crc, 0u);
  // morituri test_common_accurip.py
  const DbarFile eleven =
      ParseReference("morituri/dBAR-011-0010e284-009228a3-9809ff0b.bin", "011-0010e284-009228a3-9809ff0b");
  ASSERT_EQ(eleven.records.size(), 3u);
  for (const DbarEntry& e : eleven.records[0].entries) EXPECT_EQ(e.confidence, 35);
  EXPECT_EQ(eleven.records[0].entries[0].crc, 0xbeea32c8u);
  // Entry 10 is the last of the eleven, so a wrong entry size or header length would show here.
  EXPECT_EQ(eleven.records[0].entries[10].crc, 0xacee98cau);
  // ARver single-track file: two pressings.
  const DbarFile one =
      ParseReference("arver/dBAR-001-000441fd-000883fb-020e8801.bin", "001-000441fd-000883fb-020e8801");
  ASSERT_EQ(one.records.size(), 2u);
  EXPECT_EQ(one.records[0].entries[0].crc, 0x2716541eu);
  EXPECT_EQ(one.records[0].entries[0].confidence, 7);
  EXPECT_EQ(one.records[1].entries[0].crc, 0x80345486u);
  EXPECT_EQ(one.records[1].entries[0].confidence, 6);
}

TEST(ParseDbar, RefusesOrCutsMalformedReferenceFiles) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  // Shared by the four rows that are accepted but cut short.
  const char* libarcstk = "015-001b9178-014be24e-b40d2d0f";
  const struct {
    const char* file;
    const char* ids;
    bool accepted;
    size_t records;
    // A record for 15 tracks takes 13 + 15 * 9 = 148 bytes. A second record that lacks its last
    // entry leaves 139 bytes over, and one that lacks a single byte leaves 147. The incomplete
    // record is not kept in part; all of its bytes count as trailing.
    size_t trailing;
  } cases[] = {
      {"arver/truncated_response.bin", "013-00206791-01486a82-a710de0d", false, 0, 0},
      {"arver/wrong_header.bin", "013-00206791-01486a82-a710de0d", false, 0, 0},
      {"libarcstk/dBAR-015-001b9178-014be24e-b40d2d0f_H+01.bin", libarcstk, true, 1, 1},
      {"libarcstk/dBAR-015-001b9178-014be24e-b40d2d0f_H+13.bin", libarcstk, true, 1, 13},
      {"libarcstk/dBAR-015-001b9178-014be24e-b40d2d0f_T+0.bin", libarcstk, true, 1, 139},
      {"libarcstk/dBAR-015-001b9178-014be24e-b40d2d0f_T+8.bin", libarcstk, true, 1, 147},
      // A whole file asked for under another disc's identifiers.
      {"arver/dBAR-013-00206791-01486a82-a710de0d.bin", "013-00206791-01486a82-a710de0e", false, 0, 0},
  };
  for (const auto& c : cases) {
    const DbarFile file = ParseReference(c.file, c.ids);
    EXPECT_EQ(file.ok(), c.accepted) << c.file << ": " << file.error;
    EXPECT_EQ(file.records.size(), c.records) << c.file;
    // For a refused file only the missing records are checked, not the trailing count, so the
    // zeros in those rows state nothing about it.
    if (c.accepted) {
      EXPECT_EQ(file.trailingBytes, c.trailing) << c.file;
    }
  }
}

TEST(ParseDbar, ChoosesTheEntryFormFromTheLength) {
  const AccurateRipDiscIds ids{3, 0x1234, 0x5678, 0x9abc};
  const std::vector<test::DbarPressing> pressings = {{{0x11111111, 0x22222222, 0x33333333}, {}},
                                                     {{0x44444444, 0x55555555, 0x66666666}, {}}};
  // For 3 tracks a long record takes 13 + 3 * 9 = 40 bytes and a short one 13 + 3 * 5 = 28. The
  // totals 80 and 56 are each a multiple of only one of the two.
  const std::vector<uint8_t> longTwo = test::BuildDbarFile(ids, pressings, true);         // 2 × 40 bytes
  const std::vector<uint8_t> shortOne = test::BuildDbarFile(ids, {pressings[0]}, false);  // 28 bytes
  const std::vector<uint8_t> shortTwo = test::BuildDbarFile(ids, pressings, false);       // 56 bytes
  // Takes its vector by value, so the complete files stay intact for the other rows. Each length
  // used is shorter than the file it cuts.
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
    // The size is 0 for a refused file. The cuts at 33 and 35 bytes both have room for a short
    // record of 28, but at 33 the 5 bytes left over begin the next header, while at 35 the 7 left
    // over belong to a long record's entries. Only the first is accepted.
    uint32_t entrySize;
    size_t records;
  } cases[] = {
      {"two long records", longTwo, true, 9, 2},
      {"one short record (13 + 5n)", shortOne, true, 5, 1},
      {"two short records", shortTwo, true, 5, 2},
      {"long record and part of the next", cut(longTwo, 55), true, 9, 1},
      {"short record and part of the next header", cut(shortTwo, 33), true, 5, 1},
      {"long record cut inside its entries", cut(longTwo, 35), false, 0, 0},
      {"header only", cut(longTwo, 13), false, 0, 0},
      {"less than a header", cut(longTwo, 5), false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const DbarFile file = ParseDbar(c.bytes, ids);
    EXPECT_EQ(file.ok(), c.accepted) << c.name << ": " << file.error;
    EXPECT_EQ(file.entrySize, c.entrySize) << c.name;
    ASSERT_EQ(file.records.size(), c.records) << c.name;
    if (!file.records.empty()) {
      // The third entry depends most on the form: its checksum starts at byte 13 + 2 * 9 + 1 = 32
      // in the long form and at 13 + 2 * 5 + 1 = 24 in the short one.
      EXPECT_EQ(file.records[0].entries[2].crc, 0x33333333u) << c.name;
    }
  }
}

TEST(ParseDbar, StopsAtARecordOfAnotherDisc) {
  const AccurateRipDiscIds ids{2, 1, 2, 3};
  std::vector<uint8_t> bytes = test::BuildDbarFile(ids, {{{5, 6}, {}}});
  // The foreign record has the same track count and so the same length as the first. The file's
  // length fits two whole records, and only the identifiers in the second header tell them apart.
  const std::vector<uint8_t> other = test::BuildDbarFile({2, 9, 9, 9}, {{{7, 8}, {}}});
  bytes.insert(bytes.end(), other.begin(), other.end());
  const DbarFile file = ParseDbar(bytes, ids);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.records.size(), 1u);
  // The foreign record counts as trailing bytes in full and the file stays valid, whereas a file
  // whose first header names another disc is refused.
  EXPECT_EQ(file.trailingBytes, other.size());
}

}  // namespace
}  // namespace kestrune::identity
