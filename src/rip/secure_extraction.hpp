// Secure extraction: every sector is read once, every sector not yet trusted is read again in
// sweeps until the same content has been read often enough, and the sectors that still disagree
// get a per-sector rescue. Contents are compared by a 32-bit FNV-1a hash of their 2,352 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "drive/scsi_drive.hpp"
#include "rip/engine.hpp"

namespace kestrune::rip {

enum class SecureMode : uint32_t { Off = 0, Fast = 1, Standard = 2, Paranoid = 3, Custom = 4 };

struct SecureRipSettings {
  uint32_t mode = 0;            // SecureMode; any value above Paranoid is a custom setting
  int32_t minPasses = 1;        // a sector is trusted no earlier than after this many reads
  int32_t maxPasses = 8;        // reads per sector at most, in the sweeps and in the rescue
  int32_t requiredMatches = 2;  // identical clean reads needed
  bool c2Guided = true;         // read with C2 information (effective only when useC2 is set)
  bool fastPath = false;        // with effective C2 guidance: trust a clean first read at once
};

// Fast 1/8/2 with the C2 fast path; Standard 2/16/2 and Paranoid 3/32/3, C2-guided, every sector
// read at least twice.
SecureRipSettings SecurePreset(SecureMode mode);
std::string SecureModeName(uint32_t mode);

struct SecureSectorRecord {
  uint32_t lba = 0;
  uint32_t track = 0;
  uint32_t phase = 0;
  uint32_t passes = 0;
  uint32_t matches = 0;
  uint32_t c2Errors = 0;
  double readMs = 0.0;
  bool verified = false;
  uint32_t hash = 0;
};

struct SecurePhaseRecord {
  uint32_t phase = 0;
  uint32_t processed = 0;
  uint32_t verified = 0;
  uint32_t failed = 0;
  double seconds = 0.0;
  double averageMs = 0.0;
};

struct SecureRipLog {
  std::string modeName;
  uint32_t minPasses = 0;
  uint32_t maxPasses = 0;
  uint32_t requiredMatches = 0;
  bool c2Detection = false;
  bool cacheDefeat = false;
  std::vector<SecureSectorRecord> sectors;
  std::vector<SecurePhaseRecord> phases;
  int32_t totalSectors = 0;
  uint32_t verified = 0;
  uint32_t unsecure = 0;
  uint32_t totalC2Errors = 0;
  double totalSeconds = 0.0;
  std::string quality;
  double confidence = 0.0;
};

// FNV-1a over the first 2,352 bytes.
uint32_t SectorHash(std::span<const uint8_t> sector);

// "Excellent" (>= 99.9 %), "Good" (>= 99 %), "Acceptable" (>= 95 %), otherwise "Poor".
std::string QualityFor(double confidence);

// How far the reads of one sector agree, worst to best. A sector is Verified when one content has
// been read cleanly at least requiredMatches times, more often than any other content, after at
// least minPasses reads.
enum class SectorState : uint8_t { NotRead, C2Flagged, Unconfirmed, Matched, Verified };

// Everything the reads of one sector have shown. The outcome depends only on which reads were made,
// never on their order: counts per content, the leading content (most clean reads, the lower hash
// among equals) and, while no read was clean, the C2-flagged read with the fewest errors.
class SectorEvidence {
 public:
  enum class Read { Failed, C2Flagged, Clean };

  // Adds one read; true when the sector's slot should now hold this read's content.
  bool Add(Read read, uint32_t hash, uint32_t c2Errors);

  SectorState State(const SecureRipSettings& settings) const;
  uint32_t Reads() const { return reads_; }
  uint32_t C2Reads() const { return c2Reads_; }
  uint32_t LeaderHash() const { return leaderCount_ > 0 ? leaderHash_ : fallbackHash_; }
  uint32_t LeaderCount() const { return leaderCount_; }

 private:
  struct Candidate {
    uint32_t hash = 0;
    uint32_t count = 0;
  };
  // The leading content is kept apart from the others, so a sector whose reads all agree needs no
  // list at all (a whole disc of them is re-read in the sweeps).
  std::unique_ptr<std::vector<Candidate>> others_;
  uint32_t leaderHash_ = 0;
  uint32_t leaderCount_ = 0;
  uint32_t reads_ = 0;
  uint32_t c2Reads_ = 0;
  uint32_t fallbackHash_ = 0;
  uint32_t fallbackC2_ = UINT32_MAX;
};

struct RescueResult {
  uint32_t lba = 0;
  int32_t passes = 0;
  int32_t readsAttempted = 0;
  int32_t matches = 0;
  int32_t readsWithC2 = 0;
  bool verified = false;
  uint32_t hash = 0;
};

// Reads one stubborn sector up to maxPasses more times, each read fresh from the disc (the drive's
// cache emptied first), adding to what the earlier phases showed; the slot gets the leading
// content. Data sectors are not read again. True when some content could be read at all.
[[nodiscard]] bool RescueSector(drive::ScsiDrive& drive, uint32_t lba, std::span<uint8_t> slot, bool isAudio,
                                bool withC2, const SecureRipSettings& settings, SectorEvidence& evidence,
                                RescueResult& result);

// Fills toc.ripImage.sectors and the log. ok also when unsecure sectors remain; false on a cancel
// or when memory runs out.
[[nodiscard]] ExtractionResult ExtractSecure(drive::ScsiDrive& drive, disc::DiscToc& toc,
                                             const SecureRipSettings& settings, SecureRipLog& log,
                                             const EngineHooks& hooks);

}  // namespace kestrune::rip
