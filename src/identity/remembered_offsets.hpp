// Read offsets remembered per drive (vendor, product, revision): once an offset was typed, or found
// with confidence, a later copy on the same drive takes it without asking or measuring again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/accuraterip_client.hpp"
#include "identity/offset_detection.hpp"

namespace kestrune::identity {

// A drive as its INQUIRY names it, trailing blanks removed.
struct DriveIdentity {
  std::string vendor;
  std::string product;
  std::string revision;
  bool operator==(const DriveIdentity&) const = default;
};

enum class RememberedHow { Typed, Detected };

struct RememberedOffset {
  DriveIdentity drive;
  int32_t offset = 0;  // stereo frames
  RememberedHow how = RememberedHow::Typed;
  int32_t confidence = 0;  // percent, for a detected offset
  std::string method;      // how it was detected ("" when typed)
  std::string date;        // "YYYY-MM-DD" (UTC) of the day it was remembered
};

// The largest offset the program accepts anywhere: a hundred sectors either way.
inline constexpr int32_t kMaxReadOffset = 58800;

// "remembered for this drive (typed on 2025-03-01)" or "remembered for this drive (detected with
// confidence 100% on 2025-03-01)": where the offset came from, as the screen and the rip log say it.
std::string RememberedOffsetWords(const RememberedOffset& remembered);

// The drive's identity; nothing when INQUIRY fails or names no product.
std::optional<DriveIdentity> ReadDriveIdentity(drive::ScsiDrive& drive);

// The entry remembered for this drive, if any.
const RememberedOffset* FindRememberedOffset(const std::vector<RememberedOffset>& remembered,
                                             const DriveIdentity& drive);

// Replaces this drive's entry, or adds one; either way it becomes the last.
void StoreRememberedOffset(std::vector<RememberedOffset>& remembered, const RememberedOffset& entry);

// Whether a detection is sure enough to be remembered: found from the AccurateRip database (the
// frame-450 checksums or the full calibration). An estimate is never remembered, nor is the
// table's offset, which the table gives again anyway.
bool WorthRemembering(const OffsetDetectionResult& detected);

// The offset of an automatic choice, in this order: the table of known drives, the offset
// remembered for this drive (method Remembered, description RememberedOffsetWords), then
// detection (DetectReadOffset). The copy's auto-detect and the command line's "--offset auto"
// both decide with it. Prints nothing.
[[nodiscard]] OffsetDetectionResult ChooseAutomaticOffset(
    drive::ScsiDrive& drive, const std::vector<RememberedOffset>& remembered,
    const OffsetProgress& progress = {}, const disc::CancelCheck& cancelled = {},
    const AccurateRipSettings& settings = DefaultAccurateRipSettings());

}  // namespace kestrune::identity
