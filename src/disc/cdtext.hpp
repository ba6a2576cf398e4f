// CD-TEXT (album and track titles and performers from the lead-in) and ISRC codes (from Q).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::disc {

inline constexpr size_t kCdTextPackBytes = 18;
inline constexpr uint8_t kPackTitle = 0x80;
inline constexpr uint8_t kPackPerformer = 0x81;

// READ TOC format 5 (header, then the whole): fills albumTitle, albumPerformer, trackTitles and
// trackPerformers. True when the album title or performer is set. Prints nothing.
[[nodiscard]] bool ReadCdText(drive::ScsiDrive& drive, DiscToc& toc);

// The packs of a format 5 answer (4-byte header, 18-byte packs), within the data length + 2 and
// the bytes given. Texts run on across packs, NUL-terminated, each pack naming the track of its
// first character; block 0 only. Fields of tracks outside 1..trackCount are dropped; empty texts
// never replace a value. Sizes trackTitles and trackPerformers to trackCount. Returns true when
// the album title or performer is not empty.
bool ParseCdTextPacks(std::span<const uint8_t> response, size_t trackCount, DiscToc& toc);

struct IsrcFound {
  uint32_t track = 0;  // the track's number
  std::string isrc;
  bool operator==(const IsrcFound&) const = default;
};
using IsrcObserver = std::function<void(const IsrcFound&)>;

struct IsrcReadResult {
  Outcome outcome = Outcome::Done;  // Cancelled: stopped before a track; the rest keep no ISRC
  std::vector<IsrcFound> found;     // in table order
};

// Each audio track's ISRC from READ SUB-CHANNEL into its isrc field. The observer hears of each
// code as it is found; the cancel check is asked before each track. A track without a valid code
// is skipped silently. Prints nothing.
IsrcReadResult ReadIsrcCodes(drive::ScsiDrive& drive, DiscToc& toc, const IsrcObserver& observer = {},
                             const CancelCheck& cancelled = {});

// The 12-character ISRC of a READ SUB-CHANNEL format 3 answer: TCVal set, letters and digits kept
// (lower case raised), anything else dropped; nullopt unless exactly 12 remain.
std::optional<std::string> ParseIsrcAnswer(std::span<const uint8_t> response);
std::string CleanIsrc(std::span<const uint8_t> raw);

}  // namespace kestrune::disc
