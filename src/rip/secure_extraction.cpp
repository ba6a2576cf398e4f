#include "rip/secure_extraction.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "rip/sector_reader.hpp"

namespace kestrune::rip {

namespace {

// Every planned sector: where it lies and what it is.
struct Slot {
  uint32_t lba = 0;
  uint32_t track = 0;
  bool audio = true;
  uint32_t bytes = 0;
  uint32_t planIndex = 0;
};

// The slot of every stored sector, worked out from the plan (every planned sector has its place
// after the first phase, in plan order) instead of kept per sector.
class Slots {
 public:
  Slots(const std::vector<disc::PlannedTrack>& plan, bool withSubchannel) : plan_(plan) {
    uint64_t first = 0;
    for (const disc::PlannedTrack& planned : plan) {
      firstIndex_.push_back(first);
      first += planned.SectorCount();
      bytes_.push_back(SectorBufferBytes(planned.track->audio, withSubchannel));
    }
  }
  Slot At(size_t index) const {
    const auto after = std::upper_bound(firstIndex_.begin(), firstIndex_.end(), uint64_t{index});
    const auto p = static_cast<size_t>(after - firstIndex_.begin()) - 1;
    const disc::PlannedTrack& planned = plan_[p];
    return Slot{planned.firstLba + static_cast<uint32_t>(index - firstIndex_[p]), planned.track->number,
                planned.track->audio, bytes_[p], static_cast<uint32_t>(p)};
  }

 private:
  const std::vector<disc::PlannedTrack>& plan_;
  std::vector<uint64_t> firstIndex_;
  std::vector<uint32_t> bytes_;
};

struct Pending {
  uint32_t index = 0;  // into the stored sectors
  SectorEvidence evidence;
};

double MsBetween(uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) * 1e-6;
}
double SecondsBetween(uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) * 1e-9;
}

SectorEvidence::Read Classify(const SectorReadOutcome& outcome) {
  if (!outcome.ok) return SectorEvidence::Read::Failed;
  return outcome.c2Errors > 0 ? SectorEvidence::Read::C2Flagged : SectorEvidence::Read::Clean;
}

SecurePhaseRecord PhaseRecord(uint32_t phase, uint32_t processed, uint32_t verified, uint32_t failed,
                              uint64_t from, uint64_t to, double readMs) {
  return SecurePhaseRecord{
      phase, processed, verified, failed, SecondsBetween(from, to), processed > 0 ? readMs / processed : 0.0};
}

void Summarise(SecureRipLog& log, uint64_t start) {
  log.totalSeconds = SecondsBetween(start, platform::NowNs());
  log.confidence = log.totalSectors > 0 ? log.verified * 100.0 / log.totalSectors : 0.0;
  log.quality = QualityFor(log.verified, static_cast<uint32_t>(std::max(log.totalSectors, 0)));
}

// Thrown out of a step when the image's files cannot take a sector.
struct StoreFailed {};
// Thrown out of a step when the drive is gone: no later read of any sector can work.
struct DriveGone {
  uint32_t lba;
  SectorReadOutcome outcome;
};

// What one read of the per-sector step showed.
struct StepRead {
  SectorEvidence::Read kind = SectorEvidence::Read::Failed;
  uint32_t c2 = 0;
  double ms = 0.0;
  uint32_t hash = 0;       // of the read itself, where the log needs it (first reads get theirs in batches)
  bool c2Checked = false;  // the drive's C2 information came with the read
};

// The first reads of phase 1 whose hashes the log and the evidence still wait for; hashed
// kSectorHashBatch at a time.
class FirstReadHashes {
 public:
  // Takes a copy of the read's audio; `pending` is the sector's entry among those weighed again,
  // or -1 for a sector trusted at once.
  template <typename Assign>
  void Add(std::span<const uint8_t> audio, size_t record, int64_t pending, const Assign& assign) {
    const size_t k = jobs_.size();
    std::copy_n(audio.begin(), disc::kSectorBytes, bytes_[k].begin());
    jobs_.push_back(Job{record, pending});
    if (jobs_.size() == disc::kSectorHashBatch) Flush(assign);
  }
  template <typename Assign>
  void Flush(const Assign& assign) {
    std::array<std::span<const uint8_t>, disc::kSectorHashBatch> sectors;
    std::array<uint32_t, disc::kSectorHashBatch> hashes{};
    for (size_t k = 0; k < jobs_.size(); ++k) sectors[k] = bytes_[k];
    disc::SectorHashes(std::span(sectors).first(jobs_.size()), hashes);
    for (size_t k = 0; k < jobs_.size(); ++k) assign(jobs_[k].record, jobs_[k].pending, hashes[k]);
    jobs_.clear();
  }

 private:
  struct Job {
    size_t record;
    int64_t pending;
  };
  std::array<std::array<uint8_t, disc::kSectorBytes>, disc::kSectorHashBatch> bytes_{};
  std::vector<Job> jobs_;
};

// The run's state shared by its three phases.
class SecureRun {
 public:
  SecureRun(drive::ScsiDrive& drive, const disc::DiscToc& toc, const disc::RipOptions& options,
            const SecureRipSettings& settings, ImageStore& store, std::optional<uint32_t>& c2RefusedFrom)
      : drive_(drive),
        toc_(toc),
        options_(options),
        store_(store),
        c2Guidance_(settings.c2Guided && options.useC2),
        c2RefusedFrom_(c2RefusedFrom) {}

  bool C2Guidance() const { return c2Guidance_; }

  // The one per-sector step of every phase: read the sector (after emptying the drive's cache when
  // asked), put a first read in its place in the image, weigh the read against what the earlier
  // reads of the sector showed, and keep the leading content in the sector's slot.
  StepRead Step(const Slot& slot, size_t index, bool first, SectorEvidence* evidence, bool defeatCache) {
    if (defeatCache) (void)drive::DefeatCache(drive_, slot.lba, toc_.leadOut);
    buffer_.resize(slot.bytes);
    const uint64_t before = platform::NowNs();
    const SectorReadOutcome outcome =
        ReadOneSector(drive_, static_cast<int32_t>(slot.lba), buffer_, KindOf(slot), true, c2Pointers_);
    return Weigh(slot, index, first, evidence, outcome, MsBetween(before, platform::NowNs()), {});
  }

  // How many sectors of this slot's kind one command reads.
  uint32_t BatchCapacity(const Slot& slot) const {
    return SectorBatch::Capacity(drive_, KindOf(slot), options_.includeSubchannel);
  }
  // Reads `count` sectors from the slot's with one command (the cache emptied first when asked);
  // false when it failed: each goes through Step then. The time is shared by the sectors.
  bool ReadBatch(const Slot& slot, uint32_t count, bool defeatCache) {
    if (defeatCache) (void)drive::DefeatCache(drive_, slot.lba, toc_.leadOut);
    const uint64_t before = platform::NowNs();
    const bool ok = batch_.Read(drive_, static_cast<int32_t>(slot.lba), count, KindOf(slot),
                                options_.includeSubchannel, true);
    batchMs_ = MsBetween(before, platform::NowNs()) / count;
    return ok;
  }
  // Step for sector k of the last batch; storedAudio, when given, is what the sector's slot holds
  // (its 2,352 audio bytes), read with those of its neighbours.
  StepRead StepFromBatch(uint32_t k, const Slot& slot, size_t index, bool first, SectorEvidence* evidence,
                         std::span<const uint8_t> storedAudio) {
    buffer_.resize(slot.bytes);
    const SectorReadOutcome outcome = batch_.Take(k, buffer_, c2Pointers_);
    return Weigh(slot, index, first, evidence, outcome, batchMs_, storedAudio);
  }

  // The bytes of the last read.
  std::span<const uint8_t> LastRead() const { return buffer_; }
  // The last read's C2 pointers (all zero when it carried none).
  std::span<const uint8_t> LastC2Pointers() const { return c2Pointers_; }
  // Puts content the rescue assembled into the sector's slot.
  void Rewrite(size_t index, std::span<const uint8_t> content) {
    if (!store_.Rewrite(index, content)) throw StoreFailed{};
  }

 private:
  SectorRead KindOf(const Slot& slot) const {
    return ChooseSectorRead(slot.audio, options_.includeSubchannel, c2Guidance_ && slot.audio);
  }

  // A read made (its bytes in buffer_, its C2 pointers in c2Pointers_) weighed as Step says.
  StepRead Weigh(const Slot& slot, size_t index, bool first, SectorEvidence* evidence,
                 const SectorReadOutcome& outcome, double ms, std::span<const uint8_t> storedAudio) {
    if (outcome.driveLost) throw DriveGone{slot.lba, outcome};
    StepRead read;
    read.ms = ms;
    read.kind = Classify(outcome);
    read.c2 = static_cast<uint32_t>(outcome.c2Errors);
    read.c2Checked = outcome.c2Reported;
    if (c2Guidance_ && slot.audio && outcome.ok && !outcome.c2Reported) {
      // The drive refused the C2 forms (drive.c2Rejected): from here on no read is checked by C2,
      // and none may be trusted as if it were.
      c2Guidance_ = false;
      c2RefusedFrom_ = slot.lba;
    }
    if (first) {
      // The first read's hash is taken later, in a batch of first reads (SetFirstReadHash).
      // Every planned sector has its place after phase 1, whatever its first read gave.
      if (!store_.Append(slot.planIndex, slot.lba, buffer_)) throw StoreFailed{};
    }
    if (evidence == nullptr) return read;
    std::span<const uint8_t> held;
    if (!first && evidence->NeedsSlot(read.kind)) {
      if (storedAudio.size() >= disc::kSectorBytes) {
        held = storedAudio;  // only the audio is compared
      } else {
        held_.resize(slot.bytes);
        if (!store_.Read(index, held_)) throw StoreFailed{};
        held = held_;
      }
    }
    // A first read is the sector's only one: nothing compares its hash until the batch has named it.
    const ReadContent content(buffer_, first && outcome.ok ? std::optional<uint32_t>(0) : std::nullopt);
    if (evidence->Add(read.kind, content, read.c2, held) && !first) {
      if (!store_.Rewrite(index, buffer_)) throw StoreFailed{};
    }
    return read;
  }

  drive::ScsiDrive& drive_;
  const disc::DiscToc& toc_;
  const disc::RipOptions& options_;
  ImageStore& store_;
  bool c2Guidance_;
  std::optional<uint32_t>& c2RefusedFrom_;
  std::vector<uint8_t> buffer_;  // the read, reused
  std::array<uint8_t, ByteVote::kPointerBytes> c2Pointers_{};
  std::vector<uint8_t> held_;  // the slot's content, read back for a comparison
  SectorBatch batch_;
  double batchMs_ = 0.0;
};

}  // namespace

void SecureSectorRows::push_back(const SecureSectorRecord& r) {
  if (!runs_.empty()) {
    Run& last = runs_.back();
    if (r.lba == last.lba + last.count && r.track == last.track && r.phase == last.phase &&
        r.passes == last.passes && r.matches == last.matches && r.c2Errors == last.c2Errors &&
        r.verified == last.verified && std::memcmp(&r.readMs, &last.readMs, sizeof r.readMs) == 0) {
      hashes_.push_back(r.hash);
      ++last.count;
      return;
    }
  }
  hashes_.push_back(r.hash);
  try {
    runs_.push_back(Run{r.lba, static_cast<uint32_t>(hashes_.size() - 1), 1, r.readMs, r.passes, r.matches,
                        r.c2Errors, r.track, r.phase, r.verified});
  } catch (...) {
    hashes_.pop_back();  // the rows stay whole for the log of the failed copy
    throw;
  }
}

SecureSectorRecord SecureSectorRows::Row(size_t run, size_t row) const {
  const Run& r = runs_[run];
  SecureSectorRecord record;
  record.lba = r.lba + static_cast<uint32_t>(row - r.firstRow);
  record.track = r.track;
  record.phase = r.phase;
  record.passes = r.passes;
  record.matches = r.matches;
  record.c2Errors = r.c2Errors;
  record.readMs = r.readMs;
  record.verified = r.verified;
  record.hash = hashes_[row];
  return record;
}

SecureRipSettings SecurePreset(SecureMode mode) {
  switch (mode) {
    case SecureMode::Fast:
      return SecureRipSettings{static_cast<uint32_t>(mode), 1, 8, 2, true, true};
    case SecureMode::Standard:
      return SecureRipSettings{static_cast<uint32_t>(mode), 2, 16, 2, true, false};
    case SecureMode::Paranoid:
      return SecureRipSettings{static_cast<uint32_t>(mode), 3, 32, 3, true, false};
    case SecureMode::Custom:
      return SecureRipSettings{static_cast<uint32_t>(mode), 2, 16, 2, true, false};
    case SecureMode::Off:
      break;
  }
  return SecureRipSettings{0, 1, 8, 2, true, false};
}

ByteVoteRule ByteVoteRuleOf(const SecureRipSettings& settings) {
  return ByteVoteRule{static_cast<uint32_t>(std::max(settings.requiredMatches, 1)),
                      settings.mode == static_cast<uint32_t>(SecureMode::Paranoid)};
}

std::string C2UseText(const SecureRipLog& log) {
  if (!log.c2Detection) return "C2 error pointers: not used (the drive did not offer them)";
  if (!log.c2RefusedFromLba) return "C2 error pointers: used for every read";
  return "C2 error pointers: used up to LBA " + std::to_string(*log.c2RefusedFromLba) +
         ", where the drive refused them; the later reads were checked by matching reads only";
}

std::string SecureModeName(uint32_t mode) {
  switch (mode) {
    case 1:
      return "Fast";
    case 2:
      return "Standard";
    case 3:
      return "Paranoid";
    default:
      return "Custom";
  }
}

std::string QualityFor(uint32_t verified, uint32_t total) {
  // A share of sectors says nothing of the one that is wrong: only a copy verified in full is
  // called anything good.
  if (total > 0 && verified >= total) return "Excellent";
  return "Not verified";
}

uint32_t ReadContent::Hash() const {
  if (!hash_) hash_ = SectorHash(bytes_);
  return *hash_;
}

bool SameAudio(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() < disc::kSectorBytes || b.size() < disc::kSectorBytes) return false;
  return std::memcmp(a.data(), b.data(), disc::kSectorBytes) == 0;
}

bool SectorEvidence::Add(Read read, const ReadContent& content, uint32_t c2Errors,
                         std::span<const uint8_t> slot) {
  Count(reads_);
  if (read == Read::Failed) return false;
  if (read == Read::C2Flagged) {
    Count(c2Reads_);
    // A content the drive itself flags is never a match; it only stands in while nothing clean
    // was read, the least damaged one first.
    if (leaderCount_ > 0) return false;
    const uint32_t hash = content.Hash();
    const auto errors = static_cast<uint16_t>(std::min<uint32_t>(c2Errors, UINT16_MAX - 1));
    if (errors < fallbackC2_ || (errors == fallbackC2_ && hash < hash_)) {
      fallbackC2_ = errors;
      hash_ = hash;
      return true;
    }
    return false;
  }
  if (leaderCount_ > 0 && SameAudio(content.Bytes(), slot)) {
    Count(leaderCount_);
    return false;
  }
  if (leaderCount_ == 0) {  // the first clean read: nothing else to remember yet
    hash_ = content.Hash();
    leaderCount_ = 1;
    return true;
  }
  if (!others_) others_ = std::make_unique<std::vector<Candidate>>();
  std::vector<Candidate>& others = *others_;
  auto it = std::find_if(others.begin(), others.end(),
                         [&content](const Candidate& c) { return SameAudio(c.bytes, content.Bytes()); });
  if (it == others.end()) {
    others.push_back(
        Candidate{content.Hash(), 0, std::vector<uint8_t>(content.Bytes().begin(), content.Bytes().end())});
    it = others.end() - 1;
  }
  ++it->count;
  const bool leads = it->count > leaderCount_ || (it->count == leaderCount_ && it->hash < hash_);
  if (!leads) return false;
  // The content that led so far is the slot's; it joins the others as the read takes its place.
  Candidate former{hash_, leaderCount_, std::vector<uint8_t>(slot.begin(), slot.end())};
  hash_ = it->hash;
  leaderCount_ = static_cast<uint16_t>(std::min<uint32_t>(it->count, UINT16_MAX));
  *it = std::move(former);
  return true;
}

SectorState SectorEvidence::State(const SecureRipSettings& settings) const {
  if (leaderCount_ == 0) return c2Reads_ > 0 ? SectorState::C2Flagged : SectorState::NotRead;
  uint32_t runnerUp = 0;
  if (others_) {
    for (const Candidate& c : *others_) runnerUp = std::max(runnerUp, c.count);
  }
  const uint32_t required = static_cast<uint32_t>(std::max(settings.requiredMatches, 1));
  const uint32_t minimum = static_cast<uint32_t>(std::max(settings.minPasses, 0));
  if (leaderCount_ >= required && reads_ >= minimum && leaderCount_ > runnerUp) return SectorState::Verified;
  if (leaderCount_ >= 2 && leaderCount_ > runnerUp) return SectorState::Matched;
  return SectorState::Unconfirmed;
}

ExtractionResult ExtractSecure(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                               const disc::RipOptions& options, const SecureRipSettings& settings,
                               ImageStore& store, SecureRipLog& log, const EngineHooks& hooks,
                               ErrorMode errorMode) {
  return ExtractSecure(drive, toc, disc::PlanRip(toc, options), options, settings, store, log, hooks,
                       errorMode);
}

ExtractionResult ExtractSecure(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                               const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options,
                               const SecureRipSettings& settings, ImageStore& store, SecureRipLog& log,
                               const EngineHooks& hooks, ErrorMode errorMode) {
  ExtractionResult result;
  const std::optional<uint32_t> plannedTotal = disc::PlannedTotal(plan);
  log = SecureRipLog{};
  SecureRun run(drive, toc, options, settings, store, log.c2RefusedFromLba);
  const bool c2Guidance = run.C2Guidance();
  const bool fastPath = c2Guidance && settings.fastPath;
  const Slots slots(plan, options.includeSubchannel);
  std::vector<Pending> pending;
  try {
    if (!plannedTotal) throw std::bad_alloc();
    if (!fastPath) pending.reserve(*plannedTotal);
  } catch (const std::bad_alloc&) {
    return result;
  }
  const uint32_t total = *plannedTotal;
  result.planned = total;
  log.totalSectors = static_cast<int32_t>(std::min<uint32_t>(total, INT32_MAX));
  log.modeName = SecureModeName(settings.mode);
  log.minPasses = static_cast<uint32_t>(std::max(settings.minPasses, 0));
  log.maxPasses = static_cast<uint32_t>(std::max(settings.maxPasses, 0));
  log.requiredMatches = static_cast<uint32_t>(std::max(settings.requiredMatches, 0));
  log.c2Detection = c2Guidance;
  log.cacheDefeat = options.cacheDefeat;
  const ByteVoteRule voteRule = ByteVoteRuleOf(settings);
  if (c2Guidance) log.byteVoteRule = ByteVoteRuleText(voteRule);
  EngineObserver none;
  EngineObserver& observer = hooks.observer != nullptr ? *hooks.observer : none;
  observer.Progress(0, total);

  CancelPoll cancel(hooks);
  const uint64_t start = platform::NowNs();
  try {
    // Phase 1: one read of every sector.
    FirstReadHashes firstHashes;
    auto assignHash = [&log, &pending](size_t record, int64_t pendingIndex, uint32_t hash) {
      log.sectors.SetHash(record, hash);
      if (pendingIndex >= 0) pending[static_cast<size_t>(pendingIndex)].evidence.SetFirstReadHash(hash);
    };
    uint32_t trusted = 0;
    double phaseMs = 0.0;
    // The first read of one sector, made alone or taken from a batch.
    auto firstRead = [&](const Slot& slot, const StepRead& read, Pending& next) {
      // A clean first read of a data sector, or of any sector on the C2 fast path, is trusted at
      // once; every other sector is weighed again in the later phases.
      const bool trust =
          read.kind == SectorEvidence::Read::Clean && ((fastPath && read.c2Checked) || !slot.audio);
      int64_t pendingIndex = -1;
      if (trust) {
        ++trusted;
      } else {
        pendingIndex = static_cast<int64_t>(pending.size());
        pending.push_back(std::move(next));
        if (read.kind == SectorEvidence::Read::C2Flagged) log.totalC2Errors += read.c2;
      }
      phaseMs += read.ms;
      const bool ok = read.kind != SectorEvidence::Read::Failed;
      // The record first: a full batch of hashes is assigned at once, this read's among them.
      log.sectors.push_back(
          SecureSectorRecord{slot.lba, slot.track, 1, 1, ok ? 1u : 0u, read.c2, read.ms, trust, read.hash});
      if (ok) firstHashes.Add(run.LastRead(), log.sectors.size() - 1, pendingIndex, assignHash);
      ++result.stored;
      observer.Progress(result.stored, total);
    };
    uint32_t index = 0;
    for (size_t p = 0; p < plan.size(); ++p) {
      const uint32_t count = plan[p].SectorCount();
      for (uint32_t at = 0; at < count;) {
        const Slot head = slots.At(index);
        const uint32_t capacity = run.BatchCapacity(head);
        // One command reads a whole batch: the cancel is checked before each.
        if (capacity > 1 ? hooks.CancelRequested() : cancel.Requested()) {
          result.outcome = EngineOutcome::Cancelled;
          return result;
        }
        const uint32_t n = std::min(capacity, count - at);
        const bool batched = n > 1 && run.ReadBatch(head, n, false);
        // A batch that failed: each of its sectors alone, so that only those around the error
        // cost a command each.
        for (uint32_t k = 0; k < n; ++k, ++index) {
          if (!batched && k > 0 && cancel.Requested()) {
            result.outcome = EngineOutcome::Cancelled;
            return result;
          }
          const Slot slot = slots.At(index);
          Pending next{index, {}};
          const StepRead read = batched ? run.StepFromBatch(k, slot, index, true, &next.evidence, {})
                                        : run.Step(slot, index, true, &next.evidence, false);
          firstRead(slot, read, next);
        }
        at += n;
      }
    }
    firstHashes.Flush(assignHash);
    const uint64_t phase1End = platform::NowNs();
    log.phases.push_back(PhaseRecord(1, result.stored, trusted, static_cast<uint32_t>(pending.size()), start,
                                     phase1End, phaseMs));
    log.verified = trusted;

    if (pending.empty()) {
      log.totalSeconds = SecondsBetween(start, phase1End);
      log.confidence = 100.0;
      log.quality = "Excellent";
      result.outcome = EngineOutcome::Done;
      return result;
    }

    // Phase 2: sweeps over the sectors not yet trusted, in ascending LBA order so the drive moves
    // forward.
    std::sort(pending.begin(), pending.end(), [&slots](const Pending& a, const Pending& b) {
      return slots.At(a.index).lba < slots.At(b.index).lba;
    });
    const int32_t sweeps = settings.maxPasses - 1;
    const uint64_t phase2Start = platform::NowNs();
    uint32_t rereads = 0;
    uint32_t verifiedInSweeps = 0;
    phaseMs = 0.0;
    // The stored audio of a batch's sectors, read with one call to compare the new reads with.
    std::vector<uint8_t> stored;
    for (int32_t s = 0; s < sweeps && !pending.empty(); ++s) {
      const auto listed = static_cast<uint32_t>(pending.size());
      observer.PassStarted(
          SecurePass{2, static_cast<uint32_t>(s + 1), static_cast<uint32_t>(sweeps), listed});
      size_t kept = 0;  // the sectors still unverified stay at the front, in order
      uint32_t done = 0;
      for (size_t q = 0; q < listed;) {
        // A run of sectors that lie one after the other in one track is read with one command.
        const uint32_t firstIndex = pending[q].index;
        const Slot head = slots.At(firstIndex);
        const uint32_t capacity = run.BatchCapacity(head);
        if (capacity > 1 ? hooks.CancelRequested() : cancel.Requested()) {
          observer.PassEnded(false);
          result.outcome = EngineOutcome::Cancelled;
          return result;
        }
        uint32_t n = 1;
        bool needsStored = pending[q].evidence.NeedsSlot(SectorEvidence::Read::Clean);
        while (n < capacity && q + n < listed && pending[q + n].index == firstIndex + n &&
               slots.At(firstIndex + n).planIndex == head.planIndex) {
          needsStored = needsStored || pending[q + n].evidence.NeedsSlot(SectorEvidence::Read::Clean);
          ++n;
        }
        // Before the first sweep only: a list of a few sectors may still sit in the drive's cache
        // from phase 1.
        const bool defeat = s == 0 && done == 0;
        const bool batched = n > 1 && run.ReadBatch(head, n, defeat);
        if (batched && needsStored) {
          stored.resize(size_t{n} * disc::kSectorBytes);
          if (!store.ReadAudio(firstIndex, n, stored)) throw StoreFailed{};
        }
        for (uint32_t k = 0; k < n; ++k, ++q) {
          if (!batched && k > 0 && cancel.Requested()) {
            observer.PassEnded(false);
            result.outcome = EngineOutcome::Cancelled;
            return result;
          }
          Pending& entry = pending[q];
          const Slot slot = slots.At(entry.index);
          const std::span<const uint8_t> storedAudio =
              batched && needsStored ? std::span<const uint8_t>(stored).subspan(
                                           size_t{k} * disc::kSectorBytes, disc::kSectorBytes)
                                     : std::span<const uint8_t>();
          const StepRead read =
              batched ? run.StepFromBatch(k, slot, entry.index, false, &entry.evidence, storedAudio)
                      : run.Step(slot, entry.index, false, &entry.evidence, defeat && k == 0 && n == 1);
          ++rereads;
          phaseMs += read.ms;
          if (read.kind == SectorEvidence::Read::C2Flagged) log.totalC2Errors += read.c2;
          const bool verified = entry.evidence.State(settings) == SectorState::Verified;
          log.sectors.push_back(SecureSectorRecord{slot.lba, slot.track, 2, entry.evidence.Reads(),
                                                   entry.evidence.LeaderCount(), read.c2, read.ms, verified,
                                                   entry.evidence.LeaderHash()});
          if (verified) {
            ++verifiedInSweeps;
          } else {
            if (kept != q) pending[kept] = std::move(entry);
            ++kept;
          }
          observer.PassProgress(++done, listed);
        }
      }
      observer.PassEnded(true);
      pending.resize(kept);
    }
    log.phases.push_back(PhaseRecord(2, rereads, verifiedInSweeps, static_cast<uint32_t>(pending.size()),
                                     phase2Start, platform::NowNs(), phaseMs));
    log.verified += verifiedInSweeps;

    // Phase 3: a rescue for each sector that still disagrees: up to maxPasses more reads of it,
    // each fresh from the disc, until one content is verified. Data sectors are not read again.
    if (!pending.empty()) {
      const auto listed = static_cast<uint32_t>(pending.size());
      observer.PassStarted(SecurePass{3, 0, 0, listed});
      const uint64_t phase3Start = platform::NowNs();
      uint32_t rescued = 0;
      uint32_t done = 0;
      ByteVote vote(voteRule);
      std::vector<uint8_t> assembled;
      for (Pending& entry : pending) {
        if (cancel.Requested()) {
          observer.PassEnded(false);
          result.outcome = EngineOutcome::Cancelled;
          return result;
        }
        const Slot slot = slots.At(entry.index);
        RescueResult rescue;
        rescue.lba = slot.lba;
        const uint64_t before = platform::NowNs();
        // Every read that carries C2 pointers also votes byte by byte: damage that moves from read
        // to read leaves each byte clean in some of them.
        vote.Reset();
        bool byteVoted = false;
        for (int32_t pass = 1; slot.audio && pass <= settings.maxPasses; ++pass) {
          ++rescue.readsAttempted;
          rescue.passes = pass;
          // Back-to-back reads of one sector are otherwise answered from the drive's cache.
          const StepRead read = run.Step(slot, entry.index, false, &entry.evidence, true);
          if (read.kind == SectorEvidence::Read::C2Flagged) ++rescue.readsWithC2;
          if (entry.evidence.State(settings) == SectorState::Verified) break;
          if (read.kind == SectorEvidence::Read::Failed || !read.c2Checked || !run.C2Guidance()) continue;
          vote.Add(run.LastRead().first(disc::kSectorBytes), run.LastC2Pointers());
          if (vote.Settled() && vote.Reads() >= static_cast<uint32_t>(std::max(settings.minPasses, 0))) {
            byteVoted = true;
            break;
          }
        }
        rescue.matches = static_cast<int32_t>(entry.evidence.LeaderCount());
        rescue.hash = entry.evidence.LeaderHash();
        rescue.verified = entry.evidence.State(settings) == SectorState::Verified;
        if (byteVoted) {
          // The voted audio with the subchannel of the last read (C2 says nothing of it).
          assembled.assign(run.LastRead().begin(), run.LastRead().end());
          vote.Combine(assembled);
          run.Rewrite(entry.index, assembled);
          rescue.verified = true;
          rescue.matches = static_cast<int32_t>(vote.WeakestAgreement());
          rescue.hash = SectorHash(std::span<const uint8_t>(assembled).first(disc::kSectorBytes));
          log.byteVotedLbas.push_back(slot.lba);
        }
        const double ms = MsBetween(before, platform::NowNs());
        // A sector no read returned holds silence: unreadable, not a content the reads disagreed on.
        const bool neverRead = !rescue.verified && entry.evidence.State(settings) == SectorState::NotRead;
        if (rescue.verified) {
          ++rescued;
        } else if (neverRead) {
          ++log.unreadable;
          ++result.storedAsSilence;
          result.unreadableLbas.push_back(slot.lba);
          log.unreadableLbas.push_back(slot.lba);
        } else {
          ++log.unsecure;
          result.unverifiedLbas.push_back(slot.lba);
          log.unsecureLbas.push_back(slot.lba);
        }
        log.sectors.push_back(
            SecureSectorRecord{slot.lba, slot.track, 3, static_cast<uint32_t>(rescue.readsAttempted),
                               static_cast<uint32_t>(rescue.matches),
                               static_cast<uint32_t>(rescue.readsWithC2), ms, rescue.verified, rescue.hash});
        observer.PassProgress(++done, listed);
        if (!rescue.verified && errorMode == ErrorMode::Abort) {
          observer.PassEnded(false);
          if (neverRead) {
            observer.ReadError(slot.lba, slot.track, ErrorMode::Abort);
          } else {
            observer.UnverifiedAbort(slot.lba, slot.track);
          }
          result.outcome = EngineOutcome::Aborted;
          return result;
        }
      }
      const uint64_t phase3End = platform::NowNs();
      SecurePhaseRecord record =
          PhaseRecord(3, listed, rescued, log.unsecure + log.unreadable, phase3Start, phase3End, 0.0);
      record.averageMs = SecondsBetween(phase3Start, phase3End) * 1000.0 / listed;
      log.phases.push_back(record);
      log.verified += rescued;
      observer.PassEnded(true);
    }
  } catch (const std::bad_alloc&) {
    result.outcome = EngineOutcome::NotEnoughMemory;
    result.memoryFailedMidRun = true;
    return result;
  } catch (const StoreFailed&) {
    result.outcome = EngineOutcome::CannotStoreImage;
    return result;
  } catch (const DriveGone& gone) {
    result.outcome = EngineOutcome::DriveLost;
    result.lostAtLba = gone.lba;
    result.lostReason = DriveLostReason(gone.outcome);
    return result;
  }

  Summarise(log, start);
  result.unrecoverable = log.unreadable;
  result.outcome = EngineOutcome::Done;
  return result;
}

}  // namespace kestrune::rip
