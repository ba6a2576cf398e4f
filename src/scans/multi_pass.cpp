/*
 * Samples the audio sectors at a fixed step and reads each one several times to see whether the
 * drive returns the same data. The run hashes each copy, MajorityOf finds the hash seen most
 * often, and the size of that group decides which counter the sample goes to. MultiPassVerdict
 * turns the counters into one word after the last sample; a cancel or a lost drive returns early
 * with the counts so far and no verdict.
 */
#include "scans/multi_pass.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "disc/sector_hash.hpp"
#include "drive/sector_read.hpp"
#include "scans/scan_stats.hpp"

namespace kestrune::scans {

namespace {

constexpr size_t kMaxDistinct = 16;
constexpr int32_t kMaxPasses = 10;

}  // namespace

Majority MajorityOf(std::span<const uint32_t> hashes) {
  std::array<uint32_t, kMaxDistinct> values{};
  std::array<int32_t, kMaxDistinct> counts{};
  std::array<size_t, kMaxDistinct> first{};
  size_t distinct = 0;
  for (size_t p = 0; p < hashes.size(); ++p) {
    // Only the first distinct slots are searched, so a hash of 0 is not mistaken for an unused
    // slot.
    size_t i = 0;
    while (i < distinct && values[i] != hashes[p]) ++i;
    if (i == distinct) {
      if (distinct == kMaxDistinct) continue;  // a 17th new value is not counted
      values[i] = hashes[p];
      first[i] = p;
      ++distinct;
    }
    ++counts[i];
  }
  Majority m;
  m.distinct = distinct;
  for (size_t i = 0; i < distinct; ++i) {
    // Strictly greater, so a tie goes to the value seen first: hashes A, B, B, A give count 2 and
    // firstPass 0. No hashes leave the count at 0.
    if (counts[i] > m.count) {
      m.count = counts[i];
      m.firstPass = first[i];
    }
  }
  return m;
}

uint32_t SampleStep(uint32_t totalSectors) {
  return std::max<uint32_t>(totalSectors / 1000, 1);
}

std::string MultiPassVerdict(const MultiPassRecord& record) {
  // A difference between copies or a failed read outranks an unemptied cache, so this test comes
  // first.
  if (record.partial > 0 || record.failed > 0) return "INCONSISTENT";
  if (record.unverified > 0) return "UNPROVEN";
  return "CONSISTENT";
}

MultiPassRecord RunMultiPassVerification(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t passes,
                                         int32_t speed, const ScanHooks& hooks) {
  MultiPassRecord record;
  // Must happen before anything is indexed by pass, because hashes holds only kMaxPasses entries.
  // A request for 1 becomes 2, since one copy has nothing to be compared with.
  passes = std::clamp(passes, 2, kMaxPasses);
  record.passes = passes;
  record.speed = speed;
  const ScanRange range = ScanRangeOf(toc);
  if (range.totalSectors == 0) {
    record.ending = EmptyRangeEnding(range);
    return record;
  }
  ScanSpeed speedSet(drive, speed);
  const uint32_t step = SampleStep(range.totalSectors);
  int64_t planned = 0;
  // Rounded up for each track, because sampling restarts at a track's first sector: 0 to 999 with
  // step 300 gives (999 + 300) / 300 = 4, for samples 0, 300, 600 and 900.
  for (const ScanTrack& t : range.tracks)
    planned += t.Sectors() > 0 ? (int64_t{t.last} - t.first + step) / step : 0;
  record.planned = static_cast<int32_t>(std::max<int64_t>(planned, 1));

  hooks.Started(ScanPhase::MultiPass, record.planned);
  std::vector<std::array<uint8_t, disc::kSectorBytes>> copies(static_cast<size_t>(passes));
  std::array<uint32_t, kMaxPasses> hashes{};
  drive::SectorRequest request;
  request.type = drive::ExpectedType::CdDa;
  for (const ScanTrack& track : range.tracks) {
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; at += step) {
      const auto lba = static_cast<uint32_t>(at);
      if (hooks.CancelRequested()) {
        record.ending.outcome = disc::Outcome::Cancelled;
        hooks.Ended(record.ending.outcome);
        return record;
      }
      bool failed = false;
      bool cacheEmptied = true;
      for (int32_t p = 0; p < passes; ++p) {
        // Every copy after the first must come from the disc, not from the drive's cache; when the
        // cache cannot be emptied, equal copies prove nothing.
        if (p > 0 && !drive::DefeatCache(drive, lba, toc.leadOut)) cacheEmptied = false;
        const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), request);
        // Tested before read.ok, so that a lost drive ends the run instead of counting as one
        // failed sample.
        if (read.LostDrive()) {
          record.ending = {disc::Outcome::Failed, ScanStop::DriveLost, lba, {}};
          hooks.Ended(record.ending.outcome);
          return record;
        }
        if (!read.ok) {
          failed = true;
          break;
        }
        std::memcpy(copies[static_cast<size_t>(p)].data(), read.Audio().data(), disc::kSectorBytes);
        hashes[static_cast<size_t>(p)] = disc::SectorHash(read.Audio());
      }
      if (failed) {
        record.results.push_back({static_cast<int32_t>(lba), 0, passes, false, 0});
        ++record.failed;
      } else {
        const auto used = std::span<const uint32_t>(hashes).first(static_cast<size_t>(passes));
        const Majority m = MajorityOf(used);
        int32_t matching = m.count;
        const uint32_t majority = hashes[m.firstPass];
        if (m.distinct >= 2) {
          // Equal hashes need not mean equal bytes: compare the copies themselves.
          for (size_t p = 0; p < used.size(); ++p) {
            if (p != m.firstPass && used[p] == majority && copies[p] != copies[m.firstPass]) --matching;
          }
        }
        if (matching == passes) {
          ++(cacheEmptied ? record.perfect : record.unverified);
        } else {
          record.results.push_back({static_cast<int32_t>(lba), matching, passes, false, majority});
          // Half the passes, rounded up, make a partial match: 3 of 5 or 2 of 4 are partial, 2 of
          // 5 failed.
          if (matching >= (passes + 1) / 2) {
            ++record.partial;
          } else {
            ++record.failed;
          }
        }
      }
      ++record.tested;
      hooks.Progress(record.tested, record.planned);
    }
  }
  record.ending.outcome = disc::Outcome::Done;
  hooks.Ended(record.ending.outcome);
  speedSet.Restore();
  // Read failures have 0 matching passes and so come first; a stable sort keeps samples with equal
  // counts in the order they were read.
  std::stable_sort(record.results.begin(), record.results.end(),
                   [](const SectorConsistency& a, const SectorConsistency& b) {
                     return a.matchingPasses < b.matchingPasses;
                   });
  record.verdict = MultiPassVerdict(record);
  return record;
}

}  // namespace kestrune::scans
