// What a CD can hold: the bound every address of a table of contents must keep. A drive's answer
// (or a damaged record) beyond it would have a copy plan terabytes and a scan run for weeks.
#pragma once

#include <cstdint>
#include <string>

#include "disc/disc_toc.hpp"

namespace kestrune::disc {

// The last address a TOC can state in MSF form, 99:59:74, as an LBA (absolute frames less the
// 150 before LBA 0). A lead-out up to here is a CD's; anything later is not.
inline constexpr uint32_t kLastCdLba = 100 * 60 * kSectorsPerSecond - 1 - 150;  // 449,849

// Why an address cannot be that of a CD: "the lead-out at LBA 2147483647 lies beyond what a CD can
// hold (the last address is LBA 449849, 99:59:74)". `what` names the place ("the lead-out",
// "track 3").
std::string BeyondCdText(const std::string& what, uint32_t lba);

// The first address of the record (a track's start, end or pregap, the lead-out) beyond what a CD
// can hold, in BeyondCdText's words; "" when every one is within.
std::string BeyondCdProblem(const DiscToc& toc);

}  // namespace kestrune::disc
