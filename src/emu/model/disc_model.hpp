// The virtual drive's description of itself and of its disc, as read from a virtual disc file or
// a CUE sheet: the drive profile, the disc with its sessions, tracks and their content, the
// faults and the events. Pure data; the layout rules live in disc_layout.*, the content in
// audio_synth.* and sector_content.*.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu/model/cd_math.hpp"
#include "emu/model/timing_mode.hpp"

namespace kestrune::emu {

// A media catalogue number: 13 digits.
inline bool ValidMcn(const std::string& s) {
  return s.size() == 13 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An ISRC as discs carry it: 5 capital letters or digits (country, owner), then 7 digits.
inline bool ValidIsrc(const std::string& s) {
  if (s.size() != 12) return false;
  for (size_t i = 0; i < 12; ++i) {
    const char c = s[i];
    const bool digit = c >= '0' && c <= '9';
    if (i < 5 ? !(digit || (c >= 'A' && c <= 'Z')) : !digit) return false;
  }
  return true;
}

enum class Loading : uint8_t { Caddy = 0, Tray = 1, PopUp = 2, Changer = 3, Slot = 5 };
enum class DiscProfile : uint16_t { CdRom = 0x0008, CdR = 0x0009, CdRw = 0x000A };
enum class RwContent : uint8_t { None, Cdg, Noise };
// How the P channel (the pause flag) of the program area is written: set in pregaps as pressed
// discs and most burners have it, never set, or set throughout, as some burners leave it.
enum class PChannel : uint8_t { Pause, None, All };

// R-W content of an LBA range, in place of the disc's own (CD+G on some tracks only).
struct RwRange {
  int64_t first = 0;
  int64_t last = 0;  // inclusive
  RwContent content = RwContent::None;
};

// The most write speeds a drive can report: page 2Ah is 32 bytes and 4 per write speed, and both its
// page length byte (page - 2) and MODE SENSE(6)'s one-byte mode data length (3 header bytes + page)
// must hold it: 3 + 32 + 4 * 55 = 255.
inline constexpr size_t kMaxWriteSpeeds = 55;

struct WriteAbilities {
  bool cdr = true;
  bool cdrw = true;
  bool dvd = false;
  bool dvdRam = false;
  bool bd = false;
  bool tao = true;
  bool sao = true;
  bool testWrite = true;
  bool bufferUnderrunProtection = true;
  std::vector<uint32_t> speeds{4, 8, 16, 24};  // x, ascending
};

struct DriveProfile {
  std::string vendor = "KESTRUNE";
  std::string product = "VIRTUAL CD-RW";
  std::string revision = "1.00";
  bool hasSerial = false;
  std::string serial;
  int32_t readOffset = 0;  // stereo frames; positive: audio arrives later
  bool c2Pointers = true;
  bool c2Block = true;
  bool vendorRead = false;
  bool accurateStream = true;
  bool cdDaExtraction = true;
  bool rawSubchannel = true;
  bool formattedQ = true;
  bool qDeinterleaved = true;
  bool overreadLeadIn = false;
  bool overreadLeadOut = true;
  bool cdTextReading = true;
  uint32_t maxReadSpeed = 48;                                      // x
  std::vector<uint32_t> readSpeeds{4, 8, 10, 16, 24, 32, 40, 48};  // x, ascending
  bool honoursSpeed = true;
  // The speed (x) the drive really reads at whatever it settled on and reports; 0: the one it reports.
  uint32_t actualReadSpeed = 0;
  // Up to this much (ms) is added to every seek, varying deterministically from seek to seek.
  double seekJitterMs = 0.0;
  uint32_t bufferKB = 2048;
  uint32_t cacheSectors = 1024;
  // The most data one command may move (as a system's adapter limits it); a longer transfer is
  // refused before it reaches the drive, as SG_IO and the Windows pass-through refuse it. 0: any.
  uint32_t maxTransferBytes = 0;
  Loading loading = Loading::Tray;
  bool readsCdr = true;
  bool readsCdrw = true;
  bool readsDvd = true;
  bool readsBd = false;
  bool writable = true;  // false: "writes": false, a read-only drive
  WriteAbilities writes;
  std::vector<uint8_t> rejectedOpcodes;
  bool rejectInquiryVpd = false;
  std::vector<uint8_t> rejectedTocFormats;  // READ TOC formats answered with ILLEGAL REQUEST
  Timing timing = Timing::Simulated;
  std::string journalPath;  // where the command journal is written as CSV; empty: nowhere
};

enum class AudioKind : uint8_t { Silence, Tone, Noise, Music, Clipped, Dc };

// One piece of generated audio. The synthesis parameters are derived once when the disc is loaded
// (see PrepareSegment) so that producing a sector costs no set-up.
struct AudioSegment {
  AudioKind kind = AudioKind::Music;
  int64_t lengthFrames = -1;  // -1: runs to the end of what it fills
  double frequency = 440.0;
  double levelDb = -12.0;
  uint64_t seed = 0;
  int32_t value = 0;  // dc
  // derived
  uint32_t phaseIncrement = 0;  // per sample, 2^32 = one period
  int32_t amplitude = 0;        // peak sample value
};

struct AudioProgram {
  std::vector<AudioSegment> segments;  // played in order; the last runs to the end
};

enum class TrackType : uint8_t { Audio, Mode1, Mode2 };

// Where a run of sectors of an image-based disc takes its bytes from.
struct ImageExtent {
  int64_t firstLba = 0;
  int64_t count = 0;
  int file = -1;                      // index into Disc::files; -1: silence (audio) or an empty data sector
  uint64_t byteOffset = 0;            // of the first sector within the file's data
  int bytesPerSector = kSectorBytes;  // 2352, or 2048 / 2336 for cooked data images
  int subFile = -1;                   // index into Disc::files of a raw P-W file, -1: synthesised
  uint64_t subOffset = 0;
};

struct Track {
  int number = 1;
  TrackType type = TrackType::Audio;
  int64_t pregapFrames = -1;  // -1: the default
  int64_t lengthFrames = 9000;
  std::string isrc;
  std::string title;
  std::string performer;
  bool preEmphasis = false;
  bool copyPermitted = false;
  AudioProgram audio;
  AudioProgram pregapAudio;
  // layout (disc_layout.cpp)
  int session = 1;
  int64_t pregapStart = 0;            // LBA of INDEX 00 (== start when there is no pregap)
  int64_t start = 0;                  // LBA of INDEX 01
  int64_t end = 0;                    // last LBA, inclusive, of the track on the disc (its own content)
  std::vector<int64_t> laterIndexes;  // LBAs of INDEX 02, 03 ... from a CUE sheet
  // image-based content covering pregapStart..end; empty for generated content
  std::vector<ImageExtent> image;

  bool IsAudio() const { return type == TrackType::Audio; }
  uint8_t Control() const {
    return static_cast<uint8_t>((IsAudio() ? 0 : 0x04) | (copyPermitted ? 0x02 : 0) |
                                (IsAudio() && preEmphasis ? 0x01 : 0));
  }
};

struct SessionInfo {
  int number = 1;
  size_t firstTrack = 0;  // index into Disc::tracks
  size_t lastTrack = 0;
  int64_t leadOut = 0;      // first LBA after the session's last track
  int64_t leadInStart = 0;  // later sessions: first LBA of their lead-in
};

struct ImageFileInfo {
  std::string path;
  uint64_t dataOffset = 0;  // where the sector data starts (after a WAVE header)
  uint64_t dataBytes = 0;
  bool bigEndianAudio = false;  // MOTOROLA
};

struct Disc {
  bool present = true;
  DiscProfile profile = DiscProfile::CdRom;
  std::string mcn;
  std::string title;
  std::string performer;
  int64_t firstTrackStart = -1;  // -1: not given
  bool hasHiddenAudio = false;
  AudioProgram hiddenAudio;
  RwContent subchannelRW = RwContent::None;
  std::vector<RwRange> rwRanges;  // later entries win over earlier ones and over subchannelRW
  PChannel pChannel = PChannel::Pause;
  bool qModeFrames = true;
  // CD-TEXT strings each padded to packs of their own instead of chained back to back as pressed
  // discs carry them (some drives and old writers give them so).
  bool cdTextPadded = false;
  std::vector<std::vector<Track>> sessionTracks;  // as given; flattened into tracks by the layout
  // layout
  std::vector<Track> tracks;
  std::vector<SessionInfo> sessions;
  std::vector<ImageFileInfo> files;  // image files of a CUE-based disc

  int64_t LeadOut() const { return sessions.empty() ? 0 : sessions.back().leadOut; }
};

enum class SubchannelFault : uint8_t { None, BadCrc, Zero, BadQ };

struct FaultEntry {
  int64_t first = 0;
  int64_t last = 0;
  int c2 = 0;
  int corrupt = 0;
  bool flaky = false;
  bool unreadable = false;
  uint32_t failReads = 0;
  bool recovered = false;
  double aboveSpeed = 0.0;  // 0: always
  SubchannelFault subchannel = SubchannelFault::None;
  uint32_t slowMs = 0;
  uint64_t seed = 0;
  // Faults the drive and disc tests measure:
  double belowSpeed = 0.0;  // the effects apply only while the drive reads slower than this (x); 0: always
  double qErrorRate = 0.0;  // share of physical reads whose Q CRC comes back broken (a flaky subchannel)
  int c2Burst = 0;          // damaged bytes in one contiguous run, flagged in the C2 pointers
  std::vector<uint32_t> failOnReads;  // physical reads (1 = the first) that fail, ascending
};

struct Events {
  uint32_t insertAfterPolls = 0;
  // After an eject the disc goes back in after this many polls of a program waiting for one, as a
  // user puts the disc back; 0: it stays out.
  uint32_t reloadAfterEjectPolls = 0;
  uint32_t vanishAfterCommands = 0;
};

struct VirtualDiscModel {
  std::string name;    // the drive's name without "virtual:"
  std::string source;  // the file it was read from, for messages
  DriveProfile drive;
  Disc disc;
  std::vector<FaultEntry> faults;
  Events events;
};

}  // namespace kestrune::emu
