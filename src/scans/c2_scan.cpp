/*
 * Reads the audio once with C2 reporting and sorts each sector into failed, clean, recovered or in
 * error. RunC2ErrorScan returns before touching the speed when there is no audio or no C2 mode;
 * otherwise its callback updates the tally first and calls Note for whatever was not clean. The
 * rate and the final statistics follow only when the reading ended as Done.
 */
#include "scans/c2_scan.hpp"

#include "drive/sector_read.hpp"
#include "platform/clock.hpp"

namespace kestrune::scans {

namespace {

// The event count goes on past the cap: with 600 events the table holds the first 500 and
// badSectorEvents says 600.
void Note(C2ScanRecord& record, uint32_t lba, int32_t c2, const mmc::Sense& sense) {
  ++record.badSectorEvents;
  if (record.badSectors.size() < kBadSectorTableCap) {
    record.badSectors.push_back(
        {static_cast<int32_t>(lba), c2, static_cast<uint8_t>(sense.key), sense.code.asc, sense.code.ascq});
  }
}

}  // namespace

C2ScanRecord RunC2ErrorScan(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speed,
                            const ScanHooks& hooks) {
  C2ScanRecord record;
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

  ScanTally tally(record.result, range.span, range.totalSectors, speed, hooks.clusterListCap);
  ScanSpeed speedSet(drive, speed);
  const uint64_t startNs = platform::NowNs();
  record.ending =
      ReadEverySector(drive, range, ScanRequest(true), ScanPhase::C2Scan, hooks,
                      [&tally, &record](const ScanTrack&, uint32_t lba, const drive::SectorReadResult& read) {
                        tally.BeginSector(lba);
                        if (!read.ok) {
                          tally.ReadFailure(lba);
                          Note(record, lba, -1, read.sense);
                        } else if (read.c2Count == 0) {
                          tally.Clean(lba);
                        } else if (read.sense.key == mmc::SenseKey::RecoveredError) {
                          // The drive corrected this sector, so the tally takes it as clean, but
                          // it still gets a table row with its C2 count.
                          tally.Clean(lba);
                          ++record.recoveredErrors;
                          Note(record, lba, read.c2Count, read.sense);
                        } else {
                          tally.ErrorSector(lba, read.c2Count);
                          Note(record, lba, read.c2Count, read.sense);
                        }
                      });
  if (!record.ending.Done()) return record;
  // Taken before the speed is restored, so that command's time does not lower the rate.
  record.reachedKBs = ReadRateKBs(tally.Processed(), platform::NowNs() - startNs);
  speedSet.Restore();
  tally.Finish(ScanTally::Variant::C2Scan);
  return record;
}

}  // namespace kestrune::scans
