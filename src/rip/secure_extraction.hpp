// Secure extraction: every sector is read once, every sector not yet trusted is read again in
// sweeps until the same content has been read often enough, and the sectors that still disagree
// get a per-sector rescue, which with C2 pointers also puts a sector together byte by byte from
// the bytes its reads mark clean (ByteVote). Two reads count as the same content when their 2,352
// audio bytes are equal; the 32-bit FNV-1a hash of those bytes names a content in the secure log.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "disc/sector_hash.hpp"
#include "drive/scsi_drive.hpp"
#include "rip/byte_vote.hpp"
#include "rip/engine.hpp"
#include "rip/image_store.hpp"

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

// How the rescue settles a sector byte by byte from reads with C2 pointers: requiredMatches clean
// reads agreeing on each byte, more than half of the byte's clean reads; Paranoid wants every
// clean read of the byte to agree.
ByteVoteRule ByteVoteRuleOf(const SecureRipSettings& settings);

// Whether the C2 error pointers checked the reads of a secure rip, said the same way on the screen
// and in the secure rip log: not used, used for every read, or up to the LBA where the drive
// refused them.
struct SecureRipLog;
std::string C2UseText(const SecureRipLog& log);

// One line of the secure log, as the log's rows hand it out.
struct SecureSectorRecord {
  SecureSectorRecord() = default;
  SecureSectorRecord(uint32_t lba_, uint32_t track_, uint32_t phase_, uint32_t passes_, uint32_t matches_,
                     uint32_t c2Errors_, double readMs_, bool verified_, uint32_t hash_)
      : lba(lba_),
        track(static_cast<uint8_t>(std::min<uint32_t>(track_, UINT8_MAX))),
        phase(static_cast<uint8_t>(std::min<uint32_t>(phase_, UINT8_MAX))),
        passes(static_cast<uint16_t>(std::min<uint32_t>(passes_, UINT16_MAX))),
        matches(static_cast<uint16_t>(std::min<uint32_t>(matches_, UINT16_MAX))),
        c2Errors(static_cast<uint16_t>(std::min<uint32_t>(c2Errors_, UINT16_MAX))),
        readMs(static_cast<float>(readMs_)),
        verified(verified_),
        hash(hash_) {}

  uint32_t lba = 0;
  uint8_t track = 0;    // 1-99
  uint8_t phase = 0;    // 1-3
  uint16_t passes = 0;  // reads of the sector (at most 64 per phase)
  uint16_t matches = 0;
  uint16_t c2Errors = 0;  // of one read: at most 2,352
  float readMs = 0.0f;
  bool verified = false;
  uint32_t hash = 0;
};

// The secure log's rows, kept until the log is written (a 74-minute disc read twice has 666,000).
// Rows of one batch differ only in LBA (one more each) and hash, so the rows are kept as runs of
// such rows, a hash each: about 5 bytes a row instead of 24. Both grow in blocks (deques), so a
// disc that needs more rows than foreseen never holds them twice while they move.
class SecureSectorRows {
 public:
  class const_iterator {
   public:
    using iterator_concept = std::bidirectional_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = SecureSectorRecord;
    using difference_type = std::ptrdiff_t;
    using reference = SecureSectorRecord;
    using pointer = void;

    const_iterator() = default;
    SecureSectorRecord operator*() const { return rows_->Row(run_, row_); }
    const_iterator& operator++() {
      if (++row_ == rows_->RunEnd(run_)) ++run_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    const_iterator& operator--() {
      --row_;
      if (run_ == rows_->runs_.size() || row_ < rows_->runs_[run_].firstRow) --run_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return row_ == other.row_; }

   private:
    friend class SecureSectorRows;
    const_iterator(const SecureSectorRows* rows, size_t run, size_t row)
        : rows_(rows), run_(run), row_(row) {}
    const SecureSectorRows* rows_ = nullptr;
    size_t run_ = 0;
    size_t row_ = 0;
  };
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  SecureSectorRows() = default;
  SecureSectorRows(std::initializer_list<SecureSectorRecord> rows) {
    for (const SecureSectorRecord& r : rows) push_back(r);
  }
  SecureSectorRows& operator=(std::initializer_list<SecureSectorRecord> rows) {
    clear();
    for (const SecureSectorRecord& r : rows) push_back(r);
    return *this;
  }

  void push_back(const SecureSectorRecord& r);
  // Names a row's content once its hash is known (first reads are hashed in batches).
  void SetHash(size_t row, uint32_t hash) { hashes_[row] = hash; }
  void clear() {
    runs_.clear();
    hashes_.clear();
  }
  size_t size() const { return hashes_.size(); }
  bool empty() const { return hashes_.empty(); }
  const_iterator begin() const { return const_iterator(this, 0, 0); }
  const_iterator end() const { return const_iterator(this, runs_.size(), hashes_.size()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

 private:
  struct Run {
    uint32_t lba = 0;  // of the run's first row
    uint32_t firstRow = 0;
    uint32_t count = 0;
    float readMs = 0.0f;
    uint16_t passes = 0;
    uint16_t matches = 0;
    uint16_t c2Errors = 0;
    uint8_t track = 0;
    uint8_t phase = 0;
    bool verified = false;
  };
  SecureSectorRecord Row(size_t run, size_t row) const;
  size_t RunEnd(size_t run) const { return size_t{runs_[run].firstRow} + runs_[run].count; }

  std::deque<Run> runs_;
  std::deque<uint32_t> hashes_;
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
  bool c2Detection = false;  // the reads asked for C2 information from the start
  // The first LBA read after the drive refused the C2 forms; none: it never did.
  std::optional<uint32_t> c2RefusedFromLba;
  bool cacheDefeat = false;
  SecureSectorRows sectors;
  std::vector<SecurePhaseRecord> phases;
  int32_t totalSectors = 0;
  uint32_t verified = 0;
  // Sectors read but never verified: the image holds the best of their reads.
  uint32_t unsecure = 0;
  std::vector<uint32_t> unsecureLbas;  // ascending
  // Sectors no read returned: the image holds silence there.
  uint32_t unreadable = 0;
  std::vector<uint32_t> unreadableLbas;  // ascending
  // The rescue's rule for putting a sector together byte by byte (ByteVoteRuleText); empty when
  // the reads carried no C2 pointers to tell clean bytes by.
  std::string byteVoteRule;
  // Sectors of `verified` that no one read gave whole: put together byte by byte, ascending.
  std::vector<uint32_t> byteVotedLbas;
  uint32_t totalC2Errors = 0;
  double totalSeconds = 0.0;
  std::string quality;
  double confidence = 0.0;
  // The AccurateRip verification of the saved audio, as printed after the copy (filled in by the
  // copy workflow once the image is corrected; empty when the log is written without it).
  std::vector<std::string> accurateRip;
};

using disc::SectorHash;

// "Excellent" when every planned sector is verified, otherwise "Not verified": a copy with one
// sector that no reads agreed on is not the disc, whatever share of the others is.
std::string QualityFor(uint32_t verified, uint32_t total);

// How far the reads of one sector agree, worst to best. A sector is Verified when one content has
// been read cleanly at least requiredMatches times, more often than any other content, after at
// least minPasses reads.
enum class SectorState : uint8_t { NotRead, C2Flagged, Unconfirmed, Matched, Verified };

// One read's bytes (audio first, then the subchannel when read with it) as the evidence weighs
// them. The hash is worked out only when it is asked for, unless it is already known.
class ReadContent {
 public:
  explicit ReadContent(std::span<const uint8_t> bytes, std::optional<uint32_t> hash = std::nullopt)
      : bytes_(bytes), hash_(hash) {}
  std::span<const uint8_t> Bytes() const { return bytes_; }
  uint32_t Hash() const;

 private:
  std::span<const uint8_t> bytes_;
  mutable std::optional<uint32_t> hash_;
};

// True when both hold the same 2,352 audio bytes.
bool SameAudio(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Everything the reads of one sector have shown. The outcome depends only on which reads were made,
// never on their order: counts per content, the leading content (most clean reads, the lower hash
// among equals) and, while no read was clean, the C2-flagged read with the fewest errors. Contents
// are told apart by their bytes: the leading one is the slot's, and a copy is kept of each other
// content, so two reads whose hashes happen to agree are still two contents.
class SectorEvidence {
 public:
  enum class Read { Failed, C2Flagged, Clean };

  // Whether Add needs the slot's content for this read (a clean read while a content leads).
  bool NeedsSlot(Read read) const { return read == Read::Clean && leaderCount_ > 0; }
  // Adds one read; slot is what the sector's slot holds now (empty unless NeedsSlot). True when
  // the slot should now hold this read's content.
  bool Add(Read read, const ReadContent& content, uint32_t c2Errors, std::span<const uint8_t> slot = {});

  SectorState State(const SecureRipSettings& settings) const;
  uint32_t Reads() const { return reads_; }
  uint32_t C2Reads() const { return c2Reads_; }
  uint32_t LeaderHash() const { return hash_; }
  uint32_t LeaderCount() const { return leaderCount_; }
  // Names the content of the sector's only read so far, once its hash is known (the first phase
  // adds its reads with a stand-in hash and hashes them in batches).
  void SetFirstReadHash(uint32_t hash) {
    if (leaderCount_ > 0 || c2Reads_ > 0) hash_ = hash;
  }

 private:
  struct Candidate {
    uint32_t hash = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;
  };
  // The leading content is kept apart from the others, so a sector whose reads all agree needs no
  // list at all (a whole disc of them is re-read in the sweeps).
  // A copy keeps one per sector still to be verified (a whole disc of them after the first read),
  // so the counts are 16 bits (a sector is read at most a few hundred times) and one hash names
  // the leading content or, while no read was clean, the C2-flagged stand-in: 24 bytes.
  static void Count(uint16_t& n) {
    if (n < UINT16_MAX) ++n;
  }
  std::unique_ptr<std::vector<Candidate>> others_;
  uint32_t hash_ = 0;
  uint16_t leaderCount_ = 0;
  uint16_t reads_ = 0;
  uint16_t c2Reads_ = 0;
  uint16_t fallbackC2_ = UINT16_MAX;  // C2 errors of the stand-in; none yet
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

// Reads every sector of the planned tracks into the store (created for that plan) and fills the
// log. ok also when unsecure or unreadable sectors remain (they are listed, in the result as in
// the log), unless errorMode is Abort: the first sector the rescue cannot verify then ends the
// run. Not ok on a cancel, when memory runs out, when the store cannot take a sector, or when the
// drive is lost.
[[nodiscard]] ExtractionResult ExtractSecure(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                             const disc::RipOptions& options,
                                             const SecureRipSettings& settings, ImageStore& store,
                                             SecureRipLog& log, const EngineHooks& hooks,
                                             ErrorMode errorMode = ErrorMode::FillSilence);
// The same for a plan the copy has already made (disc::PlanRip of toc and options).
[[nodiscard]] ExtractionResult ExtractSecure(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                             const std::vector<disc::PlannedTrack>& plan,
                                             const disc::RipOptions& options,
                                             const SecureRipSettings& settings, ImageStore& store,
                                             SecureRipLog& log, const EngineHooks& hooks,
                                             ErrorMode errorMode);

}  // namespace kestrune::rip
