// CD-TEXT (album and track titles and performers from the lead-in), ISRC codes and the media
// catalogue number (from Q).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/outcome.hpp"
#include "drive/scsi_drive.hpp"

namespace kestrune::disc {

inline constexpr size_t kCdTextPackBytes = 18;
inline constexpr uint8_t kPackTitle = 0x80;
inline constexpr uint8_t kPackPerformer = 0x81;

// Character codes of a block's size information.
inline constexpr uint8_t kCharCodeIso8859_1 = 0x00;
inline constexpr uint8_t kCharCodeAscii = 0x01;  // ISO 646, 7 bits
inline constexpr uint8_t kCharCodeMsJis = 0x80;
inline constexpr uint8_t kCharCodeKorean = 0x81;
inline constexpr uint8_t kCharCodeMandarin = 0x82;

// What the reader of the packs left out, for the caller to tell.
struct CdTextNotes {
  size_t damagedPacks = 0;                     // dropped for a CRC that does not match
  uint8_t characterCode = kCharCodeIso8859_1;  // of the block shown
  std::string text;                            // e.g. a block in a character set that is not shown
};

// READ TOC format 5 (header, then the whole): fills albumTitle, albumPerformer, trackTitles and
// trackPerformers. True when the album title or performer is set. Prints nothing.
[[nodiscard]] bool ReadCdText(drive::ScsiDrive& drive, DiscToc& toc, CdTextNotes* notes = nullptr);

// The packs of a format 5 answer (4-byte header, 18-byte packs), within the data length + 2 and
// the bytes given. Packs whose CRC fails are dropped (unless the drive cleared every CRC field).
// Texts run on across packs, NUL-terminated, each pack naming the track of its first character;
// one language block only: block 0, or the first block in a single-byte character set when block
// 0 is in a double-byte one (MS-JIS, Korean, Mandarin; flagged by bit 7 of the block byte or by
// the size information's character code), which is not shown. Texts come out in UTF-8. Fields of
// tracks outside 1..trackCount are dropped; empty texts never replace a value. Sizes trackTitles
// and trackPerformers to trackCount. Returns true when the album title or performer is not empty.
bool ParseCdTextPacks(std::span<const uint8_t> response, size_t trackCount, DiscToc& toc,
                      CdTextNotes* notes = nullptr);

// Text of a single-byte block in UTF-8: ISO 8859-1 (code 0x00) by code point, unless the bytes are
// valid UTF-8 already; in the 7-bit set (and any other code) bytes above 0x7F become '?'. Control
// characters (C0, DEL, C1) become '?' in all.
std::string CdTextToUtf8(std::string_view raw, uint8_t characterCode);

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

// A media catalogue number worth writing down: 13 digits, not all zero (many discs without one
// carry thirteen zeros).
bool IsValidMcn(std::string_view mcn);

// The catalogue number of a READ SUB-CHANNEL format 2 answer: MCVal set and a valid number in
// bytes 9-21; nullopt otherwise.
std::optional<std::string> ParseMcnAnswer(std::span<const uint8_t> response);

// The disc's media catalogue number from READ SUB-CHANNEL into toc.mcn, emptied first: a disc
// without one, or a drive that refuses the command, leaves it empty. True when one was found.
// Prints nothing.
bool ReadMcn(drive::ScsiDrive& drive, DiscToc& toc);

}  // namespace kestrune::disc
