// The known-drives table and its matching rules.
#include "identity/known_drives.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "identity/offset_detection.hpp"
#include "unit/drive/scripted_device.hpp"

namespace kestrune::identity {
namespace {

constexpr size_t kVendorField = 8;    // INQUIRY bytes 8-15
constexpr size_t kProductField = 16;  // INQUIRY bytes 16-31

// The standard INQUIRY answer of a drive calling itself `vendor` / `product`: each text in its
// field, cut at the field's width (a drive has no more room) and padded with blanks.
std::vector<uint8_t> InquiryAnswer(std::string_view vendor, std::string_view product) {
  std::vector<uint8_t> answer(96, 0);
  answer[4] = 91;  // additional length
  std::fill(answer.begin() + 8, answer.begin() + 32, static_cast<uint8_t>(' '));
  std::copy_n(vendor.begin(), std::min(vendor.size(), kVendorField), answer.begin() + 8);
  std::copy_n(product.begin(), std::min(product.size(), kProductField), answer.begin() + 16);
  return answer;
}

// Drives pad the product name inside the field too ("DVDR   PX-716A"): the same model with its
// first blank widened until the name fills the field. Empty when there is no blank or no room.
std::string WithWideBlank(std::string_view model) {
  const size_t blank = model.find(' ');
  if (blank == std::string_view::npos || model.size() >= kProductField) return {};
  std::string wide(model);
  wide.insert(blank, kProductField - model.size(), ' ');
  return wide;
}

drive::ScsiDrive DriveAnswering(std::vector<uint8_t> answer) {
  return test::ScriptedDrive([answer = std::move(answer)](const test::Cdb& cdb, size_t) {
    return cdb[0] == 0x12 ? test::Good(answer) : test::Check(5, 0x20);
  });
}

// Every row must be reachable by a real drive of that model: its INQUIRY answer, read and trimmed
// as the program reads it, finds this row (not an earlier one) and the lookup gives its offset.
TEST(KnownDriveOffsets, EveryRowIsFoundByTheInquiryOfItsDrive) {
  for (const KnownDriveOffset& row : KnownDriveOffsets()) {
    std::vector<std::string> products = {std::string(row.model)};
    if (std::string wide = WithWideBlank(row.model); !wide.empty()) products.push_back(wide);
    for (const std::string& sent : products) {
      const std::string drive = std::string(row.vendor) + " / \"" + sent + "\"";
      drive::ScsiDrive d = DriveAnswering(InquiryAnswer(row.vendor, sent));
      std::string vendor, product;
      ASSERT_TRUE(drive::ReadInquiry(d, vendor, product)) << drive;
      const auto found = MatchKnownDrive(vendor, product);
      if (!found) {
        ADD_FAILURE() << drive << " matches no row (INQUIRY gives \"" << vendor << "\" / \"" << product
                      << "\")";
        continue;
      }
      EXPECT_EQ(found->vendor, row.vendor)
          << drive << " is caught by " << found->vendor << " / " << found->model;
      EXPECT_EQ(found->model, row.model)
          << drive << " is caught by " << found->vendor << " / " << found->model;
      EXPECT_EQ(LookupKnownDriveOffset(d), std::optional<int32_t>(row.offset)) << drive;
    }
  }
}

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
      {"PLEXTOR", "PX-891SAF PLUS", 6},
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

TEST(LookupKnownDriveOffset, NoMatchWhenTheDriveDoesNotAnswerInquiry) {
  drive::ScsiDrive d = test::ScriptedDrive([](const test::Cdb&, size_t) { return test::Check(2, 0x3A); });
  EXPECT_EQ(LookupKnownDriveOffset(d), std::nullopt);
}

}  // namespace
}  // namespace kestrune::identity
