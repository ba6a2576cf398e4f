/*
 * Grades a disc by reading its audio once with C2 reporting and judging the errors per track and
 * against the Red Book limit. RunBlerScan checks the range and the C2 support first, then hands
 * ReadEverySector a callback that feeds each sector both to the shared tally and to the row of its
 * track. Averages, statuses and the verdict are worked out only after a scan that ended as Done.
 */
#include "scans/bler_scan.hpp"

#include "drive/sector_read.hpp"
#include "platform/clock.hpp"

namespace kestrune::scans {

// Failures are tested before the C2 sum, so one unreadable sector gives Bad even with a sum of 0.
// The limits are exclusive: 100 is still Fair and 101 is Poor.
std::string BlerTrackStatus(int64_t c2Sum, int32_t readFailures) {
  if (readFailures > 0) return "Bad";
  if (c2Sum > 100) return "Poor";
  if (c2Sum > 20) return "Fair";
  if (c2Sum > 0) return "Good";
  return "Perfect";
}

bool RedBookPass(const ErrorScanResult& result) {
  return result.avgC2PerSecond < kRedBookC2PerSecond && result.readFailures == 0;
}

BlerScanRecord RunBlerScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                           const ScanHooks& hooks) {
  BlerScanRecord record;
  record.speed = speed;
  record.range = ScanRangeOf(toc);
  const ScanRange& range = record.range;
  if (range.totalSectors == 0) {
    record.ending = EmptyRangeEnding(range);
    return record;
  }
  if (!drive::DetectC2Mode(drive)) {
    record.ending.stop = ScanStop::NoC2;
    return record;
  }
  for (const ScanTrack& t : range.tracks) {
    BlerTrackRow row;
    row.number = t.number;
    row.lengthSeconds = static_cast<uint32_t>(disc::LengthSeconds(t.lengthSectors));
    record.tracks.push_back(row);
  }
  // The last second with errors counted for each track, so a second is counted once per track.
  std::vector<int64_t> lastErrorSecond(record.tracks.size(), -1);
  ScanTally tally(record.result, range.edges, range.totalSectors, speed, hooks.clusterListCap);
  ScanSpeed speedSet(drive, speed);
  const uint64_t startNs = platform::NowNs();
  record.ending =
      ReadEverySector(drive, range, ScanRequest(true), ScanPhase::Bler, hooks,
                      [&](const ScanTrack& track, uint32_t lba, const drive::SectorReadResult& read) {
                        // The row is found by the track's position in range.tracks, so the
                        // callback must get a reference into that vector, not a copy; the rows
                        // were pushed in the same order.
                        const auto index = static_cast<size_t>(&track - range.tracks.data());
                        BlerTrackRow& row = record.tracks[index];
                        const int64_t second = tally.Processed() / disc::kSectorsPerSecond;
                        tally.BeginSector(lba);
                        if (!read.ok) {
                          tally.ReadFailure(lba);
                          ++row.readFailures;
                        } else if (read.c2Count > 0 && read.sense.key != mmc::SenseKey::RecoveredError) {
                          tally.ErrorSector(lba, read.c2Count);
                          row.c2Sum += read.c2Count;
                          if (lastErrorSecond[index] != second) {
                            lastErrorSecond[index] = second;
                            ++row.errorSeconds;
                          }
                        } else {
                          // Sectors with C2 errors that the drive reported as recovered come here
                          // too and add nothing to the row.
                          tally.Clean(lba);
                        }
                      });
  if (!record.ending.Done()) return record;
  record.reachedKBs = ReadRateKBs(tally.Processed(), platform::NowNs() - startNs);
  speedSet.Restore();
  tally.Finish(ScanTally::Variant::Bler);
  for (size_t i = 0; i < record.tracks.size(); ++i) {
    BlerTrackRow& row = record.tracks[i];
    // The average is over the seconds the scan read, the track's pregap included.
    const uint64_t scannedSeconds = (uint64_t{range.tracks[i].Sectors()} + 74) / 75;
    row.average =
        scannedSeconds > 0 ? static_cast<double>(row.c2Sum) / static_cast<double>(scannedSeconds) : 0.0;
    row.status = BlerTrackStatus(row.c2Sum, row.readFailures);
  }
  record.redBookPass = RedBookPass(record.result);
  return record;
}

}  // namespace kestrune::scans
