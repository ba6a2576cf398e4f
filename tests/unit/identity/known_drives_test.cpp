// The known-drives table and its matching rules.
#include "identity/known_drives.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrune::identity {
namespace {

TEST(KnownDriveOffsets, TableIsWholeAndConsistent) {
  const auto table = KnownDriveOffsets();
  EXPECT_EQ(table.size(), 153u);
  std::set<std::string> keys;
  for (const KnownDriveOffset& row : table) {
    EXPECT_FALSE(row.vendor.empty());
    EXPECT_FALSE(row.model.empty());
    EXPECT_TRUE(keys.insert(std::string(row.vendor) + "|" + std::string(row.model)).second)
        << "duplicate row " << row.vendor << " " << row.model;
    EXPECT_GE(row.offset, -1200) << row.model;
    EXPECT_LE(row.offset, 1200) << row.model;
  }
  EXPECT_EQ(table.front().model, "BDR-S13U");
  EXPECT_EQ(table.back().vendor, "HL-DT-ST");
}

TEST(MatchKnownDrive, MatchesVendorWithoutCaseAndModelWithCase) {
  const struct {
    const char* vendor;
    const char* product;
    std::optional<int32_t> offset;
  } cases[] = {
      {"PIONEER", "BD-RW BDR-S12", 667},
      {"Pioneer", "BD-RW BDR-S12", 667},           // vendor case ignored
      {"PIONEER", "bd-rw bdr-s12", std::nullopt},  // model case matters
      {"PLEXTOR", "DVDR   PX-716A", 30},           // INQUIRY's padding blanks count as one
      {"PLEXTOR", "DVDRPX-716A", std::nullopt},
      {"PLEXTOR", "DVDR PX-716A", 30},
      {"PLEXTOR", "PX-891SAF PLUS", 6},  // caught by the earlier "PX-891SAF" row
      {"TOSHIBA", "DVD-ROM SD-M1712", -472},
      {"HL-DT-ST", "DVDRAM GH24NSB0", 6},
      {"SONY", "DVDR PX-716A", std::nullopt},  // the model of another vendor's row
      {"ATAPI", "iHAS124   B", 6},
      {"LITE-ON", "iHAS124", 6},
      {"KESTRUNE", "VIRTUAL CD-RW", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto row = MatchKnownDrive(c.vendor, c.product);
    EXPECT_EQ(row.has_value(), c.offset.has_value()) << c.vendor << " / " << c.product;
    if (row && c.offset) {
      EXPECT_EQ(row->offset, *c.offset) << c.vendor << " / " << c.product;
    }
  }
}

TEST(MatchKnownDrive, FirstMatchingRowWins) {
  // "BD-RW BDR-S12U" contains "BD-RW BDR-S12"; the U row comes first in the table.
  const auto row = MatchKnownDrive("PIONEER", "BD-RW BDR-S12U");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->model, "BD-RW BDR-S12U");
}

}  // namespace
}  // namespace kestrune::identity
