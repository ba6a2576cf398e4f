// Reading the disc's layout: READ TOC/PMA/ATIP (session information, TOC, full TOC) into the
// DiscToc, and the whole disc read of start-up and rescan (TOC, pregaps, hidden track).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "disc/pregap.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::disc {

inline constexpr uint16_t kTocAllocation = 804;  // 4-byte header + 100 descriptors of 8 bytes
inline constexpr uint16_t kFullTocAllocation = 2048;
inline constexpr uint32_t kMaxTrackSpan = 98;  // last - first of a TOC of 99 tracks

// Fills tracks, sessionCount and leadOut. False (record unchanged) when READ TOC fails or the TOC
// is malformed; prints nothing.
[[nodiscard]] bool ReadToc(drive::ScsiDrive& drive, DiscToc& toc);

// What the disc read tells while it runs: that the TOC was read and the pregap search begins,
// then each examined track.
struct DiscReadObserver {
  std::function<void()> pregapSearchStarted;
  PregapObserver pregapExamined;
};

struct DiscReadResult {
  // Failed: the TOC could not be read (record unchanged). Cancelled: stopped during the pregap
  // search, after which the hidden-track check does not run.
  Outcome outcome = Outcome::Failed;
  size_t trackCount = 0;  // tracks in the TOC
  PregapScanResult pregaps;
  HiddenTrackResult hiddenTrack;
};

// ReadToc, then the pregap search at 4x (maximum speed restored afterwards, also after a cancel)
// and the hidden-track check. Prints nothing.
[[nodiscard]] DiscReadResult ReadDisc(drive::ScsiDrive& drive, DiscToc& toc, const DiscReadObserver& observer,
                                      const CancelCheck& cancelled);
// The same read with nobody listening and no way to cancel; true when the TOC was read.
[[nodiscard]] bool ReadDisc(drive::ScsiDrive& drive, DiscToc& toc);

// ---- Parsers of the drive's answers ----

// Session of each track number 1-99 (index = track number), 1 where the full TOC says nothing.
using SessionMap = std::array<int32_t, 100>;
SessionMap DefaultSessionMap();
// Track-to-session map of a full TOC (format 2) answer: 11-byte descriptors from byte 4, within
// the data length + 2 and the bytes given.
SessionMap ParseFullTocSessions(std::span<const uint8_t> response);

// Number of complete sessions of a session information (format 1) answer; nullopt when invalid.
std::optional<int32_t> ParseSessionCount(std::span<const uint8_t> response);

struct ParsedToc {
  std::vector<TrackEntry> tracks;
  uint32_t leadOut = 0;
  std::string error;  // why the answer was rejected; empty when it was accepted
  bool ok() const { return error.empty(); }
};
// A TOC (format 0, LBA) answer: one TrackEntry per descriptor, the lead-out descriptor last.
// Rejects a short or inconsistent answer, more than 99 tracks, descriptors out of order, and a
// descriptor list that does not fit the bytes given.
ParsedToc ParseToc(std::span<const uint8_t> response, const SessionMap& sessions);

}  // namespace kestrune::disc
