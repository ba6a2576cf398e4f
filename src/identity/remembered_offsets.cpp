/*
 * Keeps a list of offsets keyed by drive identity and settles an automatic choice with it. The
 * list is a plain vector the caller owns; nothing here reads or writes the settings file.
 * ChooseAutomaticOffset looks in the list when the table has no row for the drive, and leaves the
 * other cases, a table hit included, to DetectReadOffset.
 */
#include "identity/remembered_offsets.hpp"

#include <algorithm>

namespace kestrune::identity {

std::string RememberedOffsetWords(const RememberedOffset& remembered) {
  if (remembered.how == RememberedHow::Typed)
    return "remembered for this drive (typed on " + remembered.date + ")";
  return "remembered for this drive (detected with confidence " + std::to_string(remembered.confidence) +
         "% on " + remembered.date + ")";
}

std::optional<DriveIdentity> ReadDriveIdentity(drive::ScsiDrive& drive) {
  DriveIdentity identity;
  if (!drive::ReadInquiry(drive, identity.vendor, identity.product, identity.revision)) return std::nullopt;
  if (identity.product.empty()) return std::nullopt;
  return identity;
}

// The pointer reaches into the caller's vector, so a later StoreRememberedOffset on that vector,
// which erases and appends, may leave it dangling. Vendor, product and revision must all be equal:
// the same model with another revision finds nothing.
const RememberedOffset* FindRememberedOffset(const std::vector<RememberedOffset>& remembered,
                                             const DriveIdentity& drive) {
  const auto found = std::find_if(remembered.begin(), remembered.end(),
                                  [&drive](const RememberedOffset& entry) { return entry.drive == drive; });
  return found == remembered.end() ? nullptr : &*found;
}

void StoreRememberedOffset(std::vector<RememberedOffset>& remembered, const RememberedOffset& entry) {
  // The newest entry goes last, so that the oldest are the first to give way when the list is full.
  std::erase_if(remembered, [&entry](const RememberedOffset& e) { return e.drive == entry.drive; });
  remembered.push_back(entry);
}

// Method Remembered does not pass either, so an offset taken from the list is not stored again
// under a new date.
bool WorthRemembering(const OffsetDetectionResult& detected) {
  return detected.outcome == disc::Outcome::Done && (detected.method == OffsetMethod::AccurateRipFrame450 ||
                                                     detected.method == OffsetMethod::AccurateRipCalibration);
}

OffsetDetectionResult ChooseAutomaticOffset(drive::ScsiDrive& drive,
                                            const std::vector<RememberedOffset>& remembered,
                                            const OffsetProgress& progress,
                                            const disc::CancelCheck& cancelled,
                                            const AccurateRipSettings& settings) {
  // The table first: a remembered offset never overrules it (DetectReadOffset asks it first).
  if (!LookupKnownDriveOffset(drive)) {
    // A drive that gives no identity, or has no entry, falls through to detection.
    if (const auto identity = ReadDriveIdentity(drive)) {
      if (const RememberedOffset* entry = FindRememberedOffset(remembered, *identity)) {
        OffsetDetectionResult result;
        result.outcome = disc::Outcome::Done;
        result.offset = entry->offset;
        // A typed entry has no measured confidence (its field stays at 0 by default), so it is
        // reported as 100.
        result.confidence = entry->how == RememberedHow::Typed ? 100 : entry->confidence;
        result.method = OffsetMethod::Remembered;
        result.description = RememberedOffsetWords(*entry);
        return result;
      }
    }
  }
  return DetectReadOffset(drive, progress, cancelled, settings);
}

}  // namespace kestrune::identity
