/*
 * Reads a sample of the audio sectors several times each and reports how well the copies agree.
 * The copies and their hashes are kept side by side; MajorityOf finds the commonest hash, a byte
 * comparison can lower its count, and the sector is then counted as perfect, partial or failed.
 * Sectors that are not perfect also go into the record's results, which the report sorts in place
 * and lists worst first.
 */
#include "scans/multi_pass.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "disc/sector_hash.hpp"
#include "drive/sector_read.hpp"
#include "scans/scan_common.hpp"
#include "scans/scan_stats.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

namespace kestrune::scans {

namespace {

constexpr size_t kMaxDistinct = 16;
// Sizes the hash array too, so the pass count must be clamped to it. As it is below kMaxDistinct,
// a scan cannot fill the table in MajorityOf.
constexpr int32_t kMaxPasses = 10;

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

}  // namespace

// Counts each distinct value by a linear search, in order of first appearance. The winner is the
// commonest value and need not have more than half: A, B, B, C gives a count of 2, firstPass 1 and
// distinct 3.
Majority MajorityOf(std::span<const uint32_t> hashes) {
  std::array<uint32_t, kMaxDistinct> values{};
  std::array<int32_t, kMaxDistinct> counts{};
  std::array<size_t, kMaxDistinct> first{};
  size_t distinct = 0;
  for (size_t p = 0; p < hashes.size(); ++p) {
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
    // Strictly greater, so a tie goes to the value seen first: A, B, A, B gives firstPass 0.
    if (counts[i] > m.count) {
      m.count = counts[i];
      m.firstPass = first[i];
    }
  }
  return m;
}

// Aims at about a thousand samples: 250000 sectors give a step of 250, and fewer than 2000 give 1,
// which tests every sector. The minimum of 1 keeps the sampling loop moving.
uint32_t SampleStep(uint32_t totalSectors) {
  return std::max<uint32_t>(totalSectors / 1000, 1);
}

bool RunMultiPassVerification(drive::ScsiDrive& drive, const disc::DiscToc& toc, MultiPassRecord& record,
                              int32_t passes, int32_t speed, const disc::CancelCheck& cancelled) {
  // A comparison needs at least two copies, and the hash array has no room for more than
  // kMaxPasses.
  passes = std::clamp(passes, 2, kMaxPasses);
  std::cout << "\n=== Multi-Pass Verification (" << passes << " passes) ===\n"
            << "Testing read consistency with hash-based comparison...\n\n";
  record = MultiPassRecord{};
  const ScanRange range = ScanRangeOf(toc);
  if (range.totalSectors == 0) {
    std::cout << "No audio tracks to verify.\n";
    return false;
  }
  ScanSpeed speedSet(drive, speed);
  const uint32_t step = SampleStep(range.totalSectors);
  int64_t planned = 0;
  // Rounded up per track, since sampling starts afresh at each track's first sector. Sectors 0 to
  // 999 with a step of 250 give (999 + 250) / 250 = 4, namely 0, 250, 500 and 750.
  for (const ScanTrack& t : range.tracks)
    planned += t.Sectors() > 0 ? (int64_t{t.last} - t.first + step) / step : 0;
  record.planned = static_cast<int32_t>(std::max<int64_t>(planned, 1));
  std::cout << "Testing ~" << record.planned << " sample sectors...\n"
            << "  (Press ESC or Ctrl+C to cancel)\n\n";

  ui::ProgressIndicator progress("  Multi-Pass", 40);
  std::vector<std::array<uint8_t, disc::kSectorBytes>> copies(static_cast<size_t>(passes));
  std::array<uint32_t, kMaxPasses> hashes{};
  drive::SectorRequest request;
  request.type = drive::ExpectedType::CdDa;
  for (const ScanTrack& track : range.tracks) {
    for (uint64_t at = track.first; track.Sectors() > 0 && at <= track.last; at += step) {
      const auto lba = static_cast<uint32_t>(at);
      // Asked once per sample, so the passes of a sector already begun are completed first.
      if (disc::CancelRequested(cancelled)) {
        std::cout << "\n\n*** Verification cancelled by user ***\n";
        speedSet.Restore();
        progress.Finish(false);
        return false;
      }
      bool failed = false;
      for (int32_t p = 0; p < passes; ++p) {
        // Every copy after the first must come from the disc, not from the drive's cache.
        if (p > 0) (void)drive::DefeatCache(drive, lba, toc.leadOut);
        const drive::SectorReadResult read = drive::ReadSector(drive, static_cast<int32_t>(lba), request);
        if (read.LostDrive()) {
          progress.Finish(false);
          PrintDriveLost(lba);
          return false;
        }
        if (!read.ok) {
          // One failed pass decides the whole sector: the remaining passes are skipped and the
          // copies already read are not compared.
          failed = true;
          break;
        }
        std::memcpy(copies[static_cast<size_t>(p)].data(), read.Audio().data(), disc::kSectorBytes);
        hashes[static_cast<size_t>(p)] = disc::SectorHash(read.Audio());
      }
      if (failed) {
        // No matches together with hash 0 is how the report recognises a read failure.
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
          ++record.perfect;
        } else {
          // Here matching is at least 1, because the majority's own first pass is never
          // subtracted, so this row cannot pass for a read failure.
          record.results.push_back({static_cast<int32_t>(lba), matching, passes, false, majority});
          // Half the passes, rounded up: 5 passes need 3 matches, and 4 need 2, so an even split
          // still counts as partial.
          if (matching >= (passes + 1) / 2) {
            ++record.partial;
          } else {
            ++record.failed;
          }
        }
      }
      ++record.tested;
      progress.Update(record.tested, record.planned);
    }
  }
  progress.Finish(true);
  speedSet.Restore();
  PrintMultiPassReport(record);
  return true;
}

void PrintMultiPassReport(MultiPassRecord& record) {
  std::cout << "\n=== Multi-Pass Results ===\n"
            << "  Total sectors tested: " << record.tested << "\n";
  ui::PrintSuccess("  Perfect matches: ");
  std::cout << record.perfect << " (" << Fixed(Percent(record.perfect, record.tested), 1) << "%)\n";
  if (record.partial > 0) {
    ui::PrintWarning("  Partial matches: ");
    std::cout << record.partial << "\n";
  }
  if (record.failed > 0) {
    ui::PrintError("  Failed/Inconsistent: ");
    std::cout << record.failed << "\n";
  }
  if (record.results.empty()) return;
  std::cout << "\n=== Most Inconsistent Sectors ===\n";
  // Reorders the caller's record, which afterwards is no longer in scan order. Read failures have
  // 0 matches and come first; the stable sort keeps equal entries in the order they were scanned,
  // which decides who makes the ten lines below.
  std::stable_sort(record.results.begin(), record.results.end(),
                   [](const SectorConsistency& a, const SectorConsistency& b) {
                     return a.matchingPasses < b.matchingPasses;
                   });
  for (size_t i = 0; i < record.results.size() && i < 10; ++i) {
    const SectorConsistency& r = record.results[i];
    if (r.matchingPasses != 0 || r.hash != 0) {
      std::cout << "  LBA " << RightAligned(r.lba, 6) << ": " << r.matchingPasses << "/" << r.passes
                << " matches (hash: " << Hex(r.hash) << ")\n";
    } else {
      std::cout << "  LBA " << RightAligned(r.lba, 6) << ": READ FAILURE\n";
    }
  }
}

}  // namespace kestrune::scans
