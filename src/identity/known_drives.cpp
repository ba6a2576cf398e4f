/*
 * Finds a drive's read offset from the vendor and product texts it reports, by a linear search
 * through a constant table. MatchKnownDrive first brings the drive's texts into the table's form,
 * upper-casing the vendor and squeezing blanks in the product, and then looks for each row's two
 * names inside them. Since names are searched for as parts of the text, the order of the rows
 * decides between overlapping models. The table is constant and the functions keep no state
 * between calls.
 */
#include "identity/known_drives.hpp"

#include <array>
#include <string>

namespace kestrune::identity {

namespace {

// A drive names its maker in 8 characters: LG drives call themselves "HL-DT-ST" and Panasonic
// drives "MATSHITA", so those rows carry the name the drive sends, not the brand on the box.
// A longer model stands before any shorter one it contains ("PX-891SAF PLUS" before "PX-891SAF"),
// or the shorter row would catch it.
// clang-format off
constexpr std::array<KnownDriveOffset, 153> kKnownDriveOffsets{{
    {"PIONEER",        "BDR-S13U",         667},
    {"PIONEER",        "BD-RW BDR-S12U",   667},
    {"PIONEER",        "BD-RW BDR-S12",    667},
    {"PIONEER",        "BD-RW BDR-S11",    667},
    {"PIONEER",        "BD-RW BDR-S09",    667},
    {"PIONEER",        "BD-RW BDR-S08",    667},
    {"PIONEER",        "BD-RW BDR-209",    667},
    {"PIONEER",        "BD-RW BDR-208",    667},
    {"PIONEER",        "BD-RW BDR-207",    667},
    {"PIONEER",        "BD-RW BDR-206",    667},
    {"PIONEER",        "BD-RW BDR-205",    667},
    {"PIONEER",        "BD-RW BDR-XD07",   667},
    {"PIONEER",        "BD-RW BDR-XD05",   667},
    {"PIONEER",        "BD-RW BDR-XD04",   667},
    {"PIONEER",        "BD-ROM BDC-207",   667},
    {"PIONEER",        "BD-ROM BDC-202",   667},
    {"PIONEER",        "DVD-RW DVR-221",   6},
    {"PIONEER",        "DVD-RW DVR-220",   6},
    {"PIONEER",        "DVD-RW DVR-219",   6},
    {"PIONEER",        "DVD-RW DVR-218",   6},
    {"PIONEER",        "DVD-RW DVR-217",   96},
    {"PIONEER",        "DVD-RW DVR-216",   96},
    {"PIONEER",        "DVD-RW DVR-215",   48},
    {"PIONEER",        "DVD-RW DVR-212",   48},
    {"PIONEER",        "DVD-RW DVR-115",   48},
    {"PIONEER",        "DVD-RW DVR-112",   48},
    {"PIONEER",        "DVD-RW DVR-111",   48},
    {"PIONEER",        "DVD-RW DVR-110",   48},
    {"PIONEER",        "DVD-RW DVR-109",   48},
    {"PIONEER",        "DVD-RW DVR-108",   48},
    {"PIONEER",        "DVD-RW DVR-107",   48},
    {"PIONEER",        "DVD-RW DVR-106",   48},
    {"PIONEER",        "DVD-RW DVR-105",   48},
    {"PIONEER",        "DVD-RW DVR-104",   48},
    {"PIONEER",        "DVD-ROM DVD-106",  102},
    {"PIONEER",        "DVD-ROM DVD-116",  102},
    {"PIONEER",        "DVD-ROM DVD-117",  102},
    {"PLEXTOR",        "CD-R PREMIUM2",    30},
    {"PLEXTOR",        "CD-R PREMIUM",     30},
    {"PLEXTOR",        "DVDR PX-760A",     30},
    {"PLEXTOR",        "DVDR PX-755A",     30},
    {"PLEXTOR",        "DVDR PX-716A",     30},
    {"PLEXTOR",        "DVDR PX-712A",     30},
    {"PLEXTOR",        "DVDR PX-708A",     30},
    {"PLEXTOR",        "DVDR PX-891SAF",   6},
    {"PLEXTOR",        "PX-891SAF PLUS",   6},
    {"PLEXTOR",        "PX-891SAF",        6},
    {"PLEXTOR",        "DVDR PX-891SA",    6},
    {"PLEXTOR",        "DVDR PX-880SA",    6},
    {"PLEXTOR",        "DVDR PX-L890SA",   6},
    {"PLEXTOR",        "DVDR PX-810SA",    48},
    {"PLEXTOR",        "DVDR PX-800A",     48},
    {"PLEXTOR",        "DVDR PX-740A",     618},
    {"PLEXTOR",        "DVDR PX-750A",     102},
    {"PLEXTOR",        "BD-R PX-B950SA",   6},
    {"PLEXTOR",        "BD-R PX-LB950SA",  6},
    {"PLEXTOR",        "BD-R PX-B940SA",   667},
    {"PLEXTOR",        "BD-R PX-B920SA",   667},
    {"PLEXTOR",        "CD-R PX-W5224A",   30},
    {"PLEXTOR",        "CD-R PX-W4824A",   98},
    {"PLEXTOR",        "CD-R PX-W4012A",   98},
    {"PLEXTOR",        "CD-R PX-W2410A",   98},
    {"PLEXTOR",        "CD-R PX-W1210A",   99},
    {"PLEXTOR",        "CD-ROM PX-40TS",   676},
    {"PLEXTOR",        "DVD-ROM PX-130A",  738},
    {"LG",             "BD-RE WH16NS60",   6},
    {"LG",             "BD-RE WH16NS40",   6},
    {"LG",             "BD-RE WH14NS40",   6},
    {"LG",             "BD-RE BH16NS55",   6},
    {"LG",             "BD-RE BH16NS40",   6},
    {"LG",             "BD-RE BH14NS40",   6},
    {"LG",             "BD-RE BH10LS30",   667},
    {"LG",             "BD-RE GGW-H20L",   667},
    {"LG",             "DVDRAM GH24NSD1",  6},
    {"LG",             "DVDRAM GH24NSB0",  6},
    {"LG",             "DVDRAM GH24NS95",  6},
    {"LG",             "DVDRAM GH24NS90",  6},
    {"LG",             "DVDRAM GH22NS50",  667},
    {"LG",             "DVDRAM GH22NS40",  667},
    {"LG",             "DVDRAM GSA-4167B", 667},
    {"LG",             "DVDRAM GSA-4163B", 667},
    {"LG",             "DVD-ROM GDR8164B", 102},
    {"LG",             "DVD-ROM GDR8163B", 102},
    {"HL-DT-ST",       "BD-RE WH16NS60",   6},
    {"HL-DT-ST",       "BD-RE BH16NS40",   6},
    {"HL-DT-ST",       "DVDRAM GH24NSD5",  6},
    {"HL-DT-ST",       "DVDRAM GP65NB60",  6},
    {"HL-DT-ST",       "DVDRAM GP60NB50",  6},
    {"HL-DT-ST",       "DVDRAM GP57EB40",  6},
    {"ASUS",           "BW-16D1HT",        6},
    {"ASUS",           "BW-16D1H-U",       6},
    {"ASUS",           "BW-12B1ST",        6},
    {"ASUS",           "BC-12D2HT",        6},
    {"ASUS",           "BC-12B1ST",        702},
    {"ASUS",           "DRW-24D5MT",       6},
    {"ASUS",           "DRW-24F1ST",       6},
    {"ASUS",           "DRW-24B1ST",       6},
    {"ASUS",           "SDRW-08U9M-U",     6},
    {"ASUS",           "SDRW-08U7M-U",     6},
    {"ASUS",           "SBW-06D5H-U",      667},
    {"LITE-ON",        "LTR-52327S",       6},
    {"LITE-ON",        "LTR-52246S",       6},
    {"LITE-ON",        "DVDRW LH-20A1H",   6},
    {"LITE-ON",        "DVDRW SHW-1635S",  6},
    {"LITE-ON",        "iHAS124",          6},
    {"LITE-ON",        "iHBS112",          6},
    {"LITEON",         "CD-ROM LTN486S",   600},
    {"SONY",           "BD RW BWU-500S",   6},
    {"SONY",           "DVD RW DRU-870S",  48},
    {"SONY",           "DVD RW DRU-860S",  6},
    {"SONY",           "DVD RW DRU-840A",  6},
    {"SONY",           "DVD RW AW-G170A",  48},
    {"SONY",           "CD-RW CRX230E",    6},
    {"TSSTcorp",       "CDDVDW SH-224DB",  6},
    {"TSSTcorp",       "CDDVDW SH-224BB",  6},
    {"TSSTcorp",       "CDDVDW SH-222BB",  6},
    {"TSSTcorp",       "CDDVDW SH-S203B",  6},
    {"TSSTcorp",       "BDDVDW SE-506CB",  6},
    {"SAMSUNG",        "DVD-ROM SD-616E",  12},
    {"NEC",            "DVD_RW ND-3550A",  48},
    {"NEC",            "DVD_RW ND-3540A",  48},
    {"NEC",            "DVD_RW ND-3520A",  48},
    {"NEC",            "DVD_RW ND-3500AG", 48},
    {"NEC",            "DVD_RW ND-2500A",  48},
    {"Optiarc",        "DVD RW AD-7280S",  48},
    {"Optiarc",        "DVD RW AD-7260S",  48},
    {"Optiarc",        "DVD RW AD-7240S",  48},
    {"Optiarc",        "DVD RW AD-7200S",  48},
    {"Optiarc",        "BD RW BD-5750H",   48},
    {"MATSHITA",       "BD-MLT UJ272",     103},
    {"MATSHITA",       "BD-MLT UJ260",     103},
    {"MATSHITA",       "DVD-RAM UJ8E2",    103},
    {"MATSHITA",       "DVD-RAM UJ8C2",    103},
    {"MATSHITA",       "DVD-RAM SW-9590",  102},
    {"TEAC",           "DV-W28S-V",        96},
    {"TEAC",           "DV-W5600S",        48},
    {"TEAC",           "CD-W540E",         686},
    {"hp",             "DVDRAM GH40L",     667},
    {"hp",             "BD-RE BH30L",      667},
    {"hp",             "CDDVDW TS-H653R",  6},
    {"BENQ",           "DVD DD DW1640",    618},
    {"BENQ",           "DVD DD DW1620",    618},
    {"YAMAHA",         "CRW-F1E",          733},
    {"YAMAHA",         "CRW3200E",         733},
    {"Dell",           "DVD+--RW DW316",   6},
    {"Lenovo",         "Slim_USB_Burner",  6},
    {"HITACHI",        "DVD-ROM GD-8000",  667},
    {"HITACHI",        "DVD-ROM GD-7500",  667},
    {"TOSHIBA",        "DVD-ROM SD-M1712", -472},
    {"TOSHIBA",        "DVD-ROM SD-M1612", -472},
    {"ATAPI",          "iHAS124",          6},
    {"ATAPI",          "iHOS104",          696},
    {"HL-DT-ST",       "DVDRAM GH24NSB0",  6},
}};
// clang-format on

std::string UpperAscii(std::string_view text) {
  // Works on a copy, since a string_view cannot be written through. MatchKnownDrive passes both
  // the drive's vendor and the row's vendor through here, which is what makes the comparison
  // independent of case: the row "Optiarc" and a drive answering "OPTIARC" both become "OPTIARC".
  std::string upper(text);
  for (char& c : upper) {
    // The explicit range leaves digits, hyphens, blanks and non-ASCII bytes as they are and does
    // not depend on the process locale, as toupper would. "HL-DT-ST" therefore comes out
    // unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// INQUIRY pads product names with runs of blanks ("DVDR   PX-716A") where the table has one.
std::string CollapseBlanks(std::string_view text) {
  // Builds the result one character at a time, so that the last character kept tells whether a run
  // of blanks is already under way.
  std::string out;
  for (char c : text) {
    // Drops a blank only if one has just been kept: "BD-RE  WH16NS40" becomes "BD-RE WH16NS40".
    // Leading and trailing runs shrink to a single blank rather than vanish, which does no harm
    // because the model is looked for anywhere in the text. Tabs are not treated as blanks.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace

// The span points into the constant table, which lives as long as the program, so callers may keep
// it. Its declared length has to equal the number of rows: a surplus element would have empty
// names, which are found in any text, and would match every drive that reaches it with an offset
// of 0.
std::span<const KnownDriveOffset> KnownDriveOffsets() {
  return kKnownDriveOffsets;
}

// For example, vendor "PIONEER " and product "BD-RW   BDR-209D" are searched as "PIONEER " and
// "BD-RW BDR-209D". The row "BD-RW BDR-209" is contained in that, so the result is 667 although
// the drive adds a letter to the model and a blank to the vendor.
std::optional<KnownDriveOffset> MatchKnownDrive(std::string_view vendor, std::string_view product) {
  const std::string driveVendor = UpperAscii(vendor);
  const std::string driveProduct = CollapseBlanks(product);
  // The search ends at the first row that fits, so a new row must be placed with regard to the
  // rows above it. "CD-R PREMIUM2" stands before "CD-R PREMIUM" because the shorter name also
  // occurs in the longer one.
  for (const KnownDriveOffset& row : kKnownDriveOffsets) {
    // The vendor has to fit as well, because one model name can stand under several vendors: a
    // drive answering "ATAPI" with "iHAS124" passes over the "LITE-ON" row and is found further
    // down under "ATAPI".
    if (driveVendor.find(UpperAscii(row.vendor)) == std::string::npos) continue;
    // Only the drive's product was squeezed, not the row's model, so a model in the table must be
    // written with single blanks. Case counts here, so "iHAS124" has to be entered just as the
    // drive spells it.
    if (driveProduct.find(row.model) == std::string::npos) continue;
    // Returns a copy of the row. Its two names still refer to string literals, so they stay valid
    // after the call and do not depend on the caller's vendor and product texts.
    return row;
  }
  // An unknown drive is reported as no value rather than as offset 0, so that the caller can go on
  // to measure the offset.
  return std::nullopt;
}

}  // namespace kestrune::identity
