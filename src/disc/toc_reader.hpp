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
// is malformed; the reason for a malformed TOC goes to `error` when one is given. Prints nothing.
[[nodiscard]] bool ReadToc(drive::ScsiDrive& drive, DiscToc& toc, std::string* error = nullptr);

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
  std::string tocError;   // Failed: why the drive's TOC was refused; empty when it gave none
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

// What a session information answer tells of the last session: its number and its first track.
struct LastSession {
  int32_t session = 1;
  uint32_t firstTrack = 1;
};
// nullopt when the answer is short, inconsistent or names no track 1-99.
std::optional<LastSession> ParseLastSession(std::span<const uint8_t> response);
// The session map a drive without a full TOC still allows: the tracks from the last session's
// first track on lie in the last session, the ones before it in session 1 (exact for the two
// sessions of an Enhanced CD; the middle sessions of a disc with more cannot be told apart).
SessionMap SessionMapFromLastSession(const LastSession& last);
// True when the full TOC put at least one track into a session other than the first.
bool MapsSeveralSessions(const SessionMap& map);

struct ParsedToc {
  std::vector<TrackEntry> tracks;
  uint32_t leadOut = 0;
  std::string error;  // why the answer was rejected; empty when it was accepted
  bool ok() const { return error.empty(); }
};
// A TOC (format 0, LBA) answer: one TrackEntry per descriptor, the lead-out descriptor last.
// Rejects a short or inconsistent answer, more than 99 tracks, track numbers other than first,
// first + 1 ... or outside 1-99, descriptors out of order, and a descriptor list that does not fit
// the bytes given.
ParsedToc ParseToc(std::span<const uint8_t> response, const SessionMap& sessions);

}  // namespace kestrune::disc
