// Read offsets of drives whose offset is known, matched on the INQUIRY vendor and product.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrune::identity {

struct KnownDriveOffset {
  std::string_view vendor;  // matched without regard to case, anywhere in the drive's vendor
  std::string_view model;   // matched with case, anywhere in the drive's product
  int32_t offset;           // stereo frames
};

// Searched in order, the first match wins. Every row is reachable by the INQUIRY answer of its
// drive: vendors fit the 8-byte field, models the 16-byte one, and no earlier row catches a later.
std::span<const KnownDriveOffset> KnownDriveOffsets();

// The first row whose vendor occurs in `vendor` (ASCII case ignored) and whose model occurs in
// `product` (case significant; a run of blanks in the product counts as one).
std::optional<KnownDriveOffset> MatchKnownDrive(std::string_view vendor, std::string_view product);

}  // namespace kestrune::identity
