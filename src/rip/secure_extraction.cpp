#include "rip/secure_extraction.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <new>

#include "disc/rip_plan.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"
#include "platform/clock.hpp"
#include "rip/console_out.hpp"
#include "rip/sector_reader.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;
constexpr int32_t kIndicatorWidth = 35;

// Every planned sector: where it lies and what it is.
struct Slot {
  uint32_t lba = 0;
  uint32_t track = 0;
  bool audio = true;
  uint32_t bytes = 0;
};

struct Pending {
  uint32_t index = 0;  // into the sector list and the slots
  SectorEvidence evidence;
};

double MsBetween(uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) * 1e-6;
}
double SecondsBetween(uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) * 1e-9;
}

struct TimedRead {
  SectorReadOutcome outcome;
  double ms = 0.0;
};

TimedRead TimedSectorRead(drive::ScsiDrive& drive, const Slot& slot, std::span<uint8_t> buffer, bool withC2,
                          bool withSubchannel) {
  const SectorRead kind = ChooseSectorRead(slot.audio, withSubchannel, withC2 && slot.audio);
  const uint64_t before = platform::NowNs();
  TimedRead read{ReadOneSector(drive, static_cast<int32_t>(slot.lba), buffer, kind, true), 0.0};
  read.ms = MsBetween(before, platform::NowNs());
  return read;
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
  log.quality = QualityFor(log.confidence);
}

}  // namespace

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

uint32_t SectorHash(std::span<const uint8_t> sector) {
  uint32_t hash = kFnvOffsetBasis;
  const size_t bytes = std::min<size_t>(sector.size(), disc::kSectorBytes);
  for (size_t i = 0; i < bytes; ++i) {
    hash ^= sector[i];
    hash *= kFnvPrime;
  }
  return hash;
}

std::string QualityFor(double confidence) {
  if (confidence >= 99.9) return "Excellent";
  if (confidence >= 99.0) return "Good";
  if (confidence >= 95.0) return "Acceptable";
  return "Poor";
}

bool SectorEvidence::Add(Read read, uint32_t hash, uint32_t c2Errors) {
  ++reads_;
  if (read == Read::Failed) return false;
  if (read == Read::C2Flagged) {
    ++c2Reads_;
    // A content the drive itself flags is never a match; it only stands in while nothing clean
    // was read, the least damaged one first.
    if (leaderCount_ > 0) return false;
    if (c2Errors < fallbackC2_ || (c2Errors == fallbackC2_ && hash < fallbackHash_)) {
      fallbackC2_ = c2Errors;
      fallbackHash_ = hash;
      return true;
    }
    return false;
  }
  if (leaderCount_ > 0 && hash == leaderHash_) {
    ++leaderCount_;
    return false;
  }
  if (leaderCount_ == 0) {  // the first clean read: nothing else to remember yet
    leaderHash_ = hash;
    leaderCount_ = 1;
    return true;
  }
  if (!others_) others_ = std::make_unique<std::vector<Candidate>>();
  std::vector<Candidate>& others = *others_;
  auto it = std::find_if(others.begin(), others.end(), [hash](const Candidate& c) { return c.hash == hash; });
  if (it == others.end()) {
    others.push_back(Candidate{hash, 0});
    it = others.end() - 1;
  }
  ++it->count;
  const bool leads = it->count > leaderCount_ || (it->count == leaderCount_ && hash < leaderHash_);
  if (!leads) return false;
  std::swap(leaderHash_, it->hash);
  std::swap(leaderCount_, it->count);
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

bool RescueSector(drive::ScsiDrive& drive, uint32_t lba, std::span<uint8_t> slot, bool isAudio, bool withC2,
                  const SecureRipSettings& settings, SectorEvidence& evidence, RescueResult& result) {
  result = RescueResult{};
  result.lba = lba;
  const bool withSubchannel = slot.size() >= disc::kSectorWithSubBytes;
  std::vector<uint8_t> buffer(slot.size());
  const SectorRead kind = ChooseSectorRead(true, withSubchannel, withC2);
  for (int32_t pass = 1; isAudio && pass <= settings.maxPasses; ++pass) {
    ++result.readsAttempted;
    result.passes = pass;
    // Back-to-back reads of one sector are otherwise answered from the drive's cache.
    (void)drive::DefeatCache(drive, lba, 0);
    const SectorReadOutcome outcome = ReadOneSector(drive, static_cast<int32_t>(lba), buffer, kind, true);
    if (outcome.ok && outcome.c2Errors > 0) ++result.readsWithC2;
    const SectorEvidence::Read read = Classify(outcome);
    const uint32_t hash = outcome.ok ? SectorHash(buffer) : 0;
    if (evidence.Add(read, hash, static_cast<uint32_t>(outcome.c2Errors))) {
      std::copy(buffer.begin(), buffer.end(), slot.begin());
    }
    if (evidence.State(settings) == SectorState::Verified) break;
  }
  result.matches = static_cast<int32_t>(evidence.LeaderCount());
  result.hash = evidence.LeaderHash();
  result.verified = evidence.State(settings) == SectorState::Verified;
  return evidence.LeaderCount() > 0 || evidence.C2Reads() > 0;
}

ExtractionResult ExtractSecure(drive::ScsiDrive& drive, disc::DiscToc& toc, const SecureRipSettings& settings,
                               SecureRipLog& log, const EngineHooks& hooks) {
  ExtractionResult result;
  const disc::RipOptions& options = toc.ripOptions;
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  const std::optional<uint32_t> plannedTotal = disc::PlannedTotal(plan);
  log = SecureRipLog{};
  const bool c2Guidance = settings.c2Guided && options.useC2;
  const bool fastPath = c2Guidance && settings.fastPath;
  auto& sectors = toc.ripImage.sectors;
  std::vector<Slot> slots;
  std::vector<Pending> pending;
  try {
    if (!plannedTotal || !ResetImage(toc.ripImage, *plannedTotal, false)) throw std::bad_alloc();
    slots.reserve(*plannedTotal);
    if (!fastPath) pending.reserve(*plannedTotal);
    // Without the fast path every audio sector is read at least twice.
    log.sectors.reserve(size_t{*plannedTotal} * (fastPath ? 1 : 2));
  } catch (const std::bad_alloc&) {
    ErrorStream() << "Error: Not enough memory\n";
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

  std::cout << "  Secure rip: " << settings.minPasses << "-" << settings.maxPasses << " passes, require "
            << settings.requiredMatches << " matches\n"
            << "  Cache defeat: " << (options.cacheDefeat ? "ENABLED" : "DISABLED") << "\n"
            << "  C2-guided: "
            << (fastPath ? "YES (fast path for clean sectors)" : "NO (all sectors verified)") << "\n"
            << "  (Press ESC or Ctrl+C to cancel)\n";
  std::cout.flush();
  hooks.Progress(0, total);

  const uint64_t start = platform::NowNs();
  try {
    // Phase 1: one read of every sector.
    uint32_t trusted = 0;
    double phaseMs = 0.0;
    for (const disc::PlannedTrack& planned : plan) {
      const disc::TrackEntry& track = *planned.track;
      const uint32_t bytes = SectorBufferBytes(track.audio, options.includeSubchannel);
      for (uint32_t lba = planned.firstLba; lba <= planned.lastLba; ++lba) {
        if (hooks.CancelRequested()) {
          result.cancelled = true;
          return result;
        }
        const Slot slot{lba, track.number, track.audio, bytes};
        std::vector<uint8_t> buffer(bytes);
        const TimedRead read = TimedSectorRead(drive, slot, buffer, c2Guidance, options.includeSubchannel);
        phaseMs += read.ms;
        const SectorEvidence::Read kind = Classify(read.outcome);
        const uint32_t hash = read.outcome.ok ? SectorHash(buffer) : 0;
        const uint32_t c2 = static_cast<uint32_t>(read.outcome.c2Errors);
        const bool trust = kind == SectorEvidence::Read::Clean && (fastPath || !track.audio);
        if (trust) {
          ++trusted;
        } else {
          Pending next{static_cast<uint32_t>(sectors.size()), {}};
          (void)next.evidence.Add(kind, hash, c2);
          pending.push_back(std::move(next));
          if (kind == SectorEvidence::Read::C2Flagged) log.totalC2Errors += c2;
        }
        log.sectors.push_back(
            SecureSectorRecord{lba, track.number, 1, 1, read.outcome.ok ? 1u : 0u, c2, read.ms, trust, hash});
        sectors.push_back(std::move(buffer));
        slots.push_back(slot);
        ++result.stored;
        hooks.Progress(result.stored, total);
        if (lba == UINT32_MAX) break;
      }
    }
    const uint64_t phase1End = platform::NowNs();
    log.phases.push_back(PhaseRecord(1, result.stored, trusted, static_cast<uint32_t>(pending.size()), start,
                                     phase1End, phaseMs));
    log.verified = trusted;

    if (pending.empty()) {
      log.totalSeconds = SecondsBetween(start, phase1End);
      log.confidence = 100.0;
      log.quality = "Excellent";
      std::cout << "\n  All sectors verified \u2014 no re-reads needed\n";
      std::cout << "\n  Secure: " << log.verified << "/" << total << " (100.0%)\n";
      result.ok = true;
      return result;
    }

    // Phase 2: sweeps over the sectors not yet trusted, in ascending LBA order so the drive moves
    // forward.
    std::sort(pending.begin(), pending.end(), [&slots](const Pending& a, const Pending& b) {
      return slots[a.index].lba < slots[b.index].lba;
    });
    const int32_t sweeps = settings.maxPasses - 1;
    const uint64_t phase2Start = platform::NowNs();
    uint32_t rereads = 0;
    uint32_t verifiedInSweeps = 0;
    phaseMs = 0.0;
    std::vector<uint8_t> buffer;
    for (int32_t s = 0; s < sweeps && !pending.empty(); ++s) {
      std::cout << "\n  Phase 2 sweep " << s + 1 << "/" << sweeps << ": " << pending.size() << " sectors\n";
      ui::ProgressIndicator indicator("  Verify", kIndicatorWidth);
      (void)drive::DefeatCache(drive, slots[pending.front().index].lba, toc.leadOut);
      size_t kept = 0;  // the sectors still unverified stay at the front, in order
      const auto listed = static_cast<int32_t>(pending.size());
      int32_t done = 0;
      for (Pending& entry : pending) {
        if (hooks.CancelRequested()) {
          indicator.Finish(false);
          result.cancelled = true;
          return result;
        }
        const Slot& slot = slots[entry.index];
        buffer.assign(slot.bytes, 0);
        const TimedRead read = TimedSectorRead(drive, slot, buffer, c2Guidance, options.includeSubchannel);
        ++rereads;
        phaseMs += read.ms;
        const SectorEvidence::Read kind = Classify(read.outcome);
        const uint32_t c2 = static_cast<uint32_t>(read.outcome.c2Errors);
        if (kind == SectorEvidence::Read::C2Flagged) log.totalC2Errors += c2;
        const uint32_t hash = read.outcome.ok ? SectorHash(buffer) : 0;
        if (entry.evidence.Add(kind, hash, c2))
          std::copy(buffer.begin(), buffer.end(), sectors[entry.index].begin());
        const bool verified = entry.evidence.State(settings) == SectorState::Verified;
        log.sectors.push_back(SecureSectorRecord{slot.lba, slot.track, 2, entry.evidence.Reads(),
                                                 entry.evidence.LeaderCount(), c2, read.ms, verified,
                                                 entry.evidence.LeaderHash()});
        if (verified) {
          ++verifiedInSweeps;
        } else {
          if (&pending[kept] != &entry) pending[kept] = std::move(entry);
          ++kept;
        }
        indicator.Update(++done, listed);
      }
      indicator.Finish(true);
      pending.resize(kept);
    }
    log.phases.push_back(PhaseRecord(2, rereads, verifiedInSweeps, static_cast<uint32_t>(pending.size()),
                                     phase2Start, platform::NowNs(), phaseMs));
    log.verified += verifiedInSweeps;

    // Phase 3: a rescue for each sector that still disagrees.
    if (!pending.empty()) {
      std::cout << "\n  Phase 3: " << pending.size() << " stubborn sectors \u2014 per-sector verification\n";
      ui::ProgressIndicator indicator("  Rescue", kIndicatorWidth);
      const uint64_t phase3Start = platform::NowNs();
      uint32_t rescued = 0;
      const auto listed = static_cast<int32_t>(pending.size());
      int32_t done = 0;
      for (Pending& entry : pending) {
        if (hooks.CancelRequested()) {
          indicator.Finish(false);
          result.cancelled = true;
          return result;
        }
        const Slot& slot = slots[entry.index];
        RescueResult rescue;
        const uint64_t before = platform::NowNs();
        (void)RescueSector(drive, slot.lba, sectors[entry.index], slot.audio, c2Guidance, settings,
                           entry.evidence, rescue);
        const double ms = MsBetween(before, platform::NowNs());
        if (rescue.verified) {
          ++rescued;
        } else {
          ++log.unsecure;
        }
        log.sectors.push_back(
            SecureSectorRecord{slot.lba, slot.track, 3, static_cast<uint32_t>(rescue.readsAttempted),
                               static_cast<uint32_t>(rescue.matches),
                               static_cast<uint32_t>(rescue.readsWithC2), ms, rescue.verified, rescue.hash});
        indicator.Update(++done, listed);
      }
      const uint64_t phase3End = platform::NowNs();
      SecurePhaseRecord record = PhaseRecord(3, static_cast<uint32_t>(pending.size()), rescued, log.unsecure,
                                             phase3Start, phase3End, 0.0);
      record.averageMs =
          pending.empty() ? 0.0 : SecondsBetween(phase3Start, phase3End) * 1000.0 / pending.size();
      log.phases.push_back(record);
      log.verified += rescued;
      indicator.Finish(true);
    }
  } catch (const std::bad_alloc&) {
    ErrorStream() << "\nError: Not enough memory\n";
    return result;
  }

  Summarise(log, start);
  char confidence[32];
  std::snprintf(confidence, sizeof confidence, "%.1f", log.confidence);
  std::cout << "\n  Secure: " << log.verified << "/" << total << " (" << confidence << "%)\n";
  if (log.unsecure > 0) {
    ui::PrintWarning("  Unsecure sectors (could not be verified): " + std::to_string(log.unsecure) + "\n");
  }
  result.unrecoverable = log.unsecure;
  result.ok = true;
  return result;
}

}  // namespace kestrune::rip
