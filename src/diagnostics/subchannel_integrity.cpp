/*
 * Reads the Q subchannel of the audio sectors one by one, checks it against the table of contents
 * and rates the share of errors. CheckSubchannelIntegrity runs the loop: ReadQForCheck supplies a
 * sector's Q, the counters and the current run of bad sectors are updated from it, and a run of
 * kAbortRun ends the scan early. Elapsed time and the drive's own speed figure are added after the
 * loop. The result then goes to the report, where BandOf picks the row that RowOf looks up.
 */
#include "diagnostics/subchannel_integrity.hpp"

#include <iomanip>
#include <iostream>
#include <vector>

#include "diagnostics/diagnostic_common.hpp"
#include "drive/capabilities.hpp"
#include "drive/cdb.hpp"
#include "drive/qsub.hpp"
#include "drive/sector_read.hpp"
#include "ui/progress.hpp"
#include "ui/style.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr uint32_t kAbortRun = 200;

// What one sector's Q said, read the way this check needs it: a raw frame whose CRC fails is an
// error of the disc even when the drive's formatted Q (which it answers anyway) looks fine; the
// formatted Q then serves only the track and index checks.
struct QReading {
  bool crcError = false;  // raw Q was read and is broken
  drive::QResult q;       // the position used for the checks (q.ok), or a mode frame
};

// Reads the main channel and the formatted Q in one command; the Q bytes follow the audio bytes in
// the buffer, hence the subspan. A failed command gives a default QResult.
drive::QResult ReadFormattedQ(drive::ScsiDrive& drive, int32_t lba) {
  const uint8_t selection = drive::ReadCdSelection(drive::MainChannel::Full, drive::C2Field::None);
  const uint32_t bytes = drive::ReadCdStride(drive::C2Field::None, drive::SubChannel::FormattedQ);
  std::vector<uint8_t> buffer(bytes, 0);
  const drive::Cdb12 cdb =
      drive::ReadCdCdb(lba, 1, drive::ExpectedType::CdDa, selection, drive::SubChannel::FormattedQ);
  if (!drive::SendCommandWithSense(drive, cdb, buffer, drive::DataDirection::FromDevice, bytes)
           .ReadSucceeded())
    return {};
  return drive::DecodeFormattedQ(std::span<const uint8_t>(buffer).subspan(drive::kAudioSectorBytes));
}

// Raw Q is tried first because its CRC shows damage. A position or a mode frame is returned at
// once; a broken frame sets crcError and takes the formatted Q for the other checks. When the raw
// read itself fails, crcError stays false and the sector is judged by the formatted Q alone.
QReading ReadQForCheck(drive::ScsiDrive& drive, int32_t lba) {
  QReading reading;
  const drive::SectorReadResult raw =
      drive::ReadSector(drive, lba, {drive::ExpectedType::CdDa, false, true, false});
  if (raw.ok) {
    reading.q = drive::DecodeRawQ(raw.Subchannel());
    if (reading.q.ok || reading.q.modeFrame) return reading;
    reading.crcError = true;
  }
  reading.q = ReadFormattedQ(drive, lba);
  return reading;
}

struct BandRow {
  const char* label;
  ui::Rgb colour;
  const char* text;
  const char* verdict;
};
// The band's numeric value is the index, so the rows must stay in the order of ErrorBand, one for
// each value. Labels are padded to 14 characters to line up with the report's first column.
const BandRow& RowOf(ErrorBand band) {
  static const BandRow rows[] = {
      {"0%            ", ui::kSuccessColour, "Exceptionally clean - uncommon even on new discs",
       "EXCEPTIONAL"},
      {"< 1%          ", ui::kSuccessColour, "Excellent - no impact on ripping", "EXCELLENT"},
      {"1-3%          ", ui::kInfoColour, "Normal - typical baseline for most CDs and drives", "NORMAL"},
      {"3-5%          ", ui::kWarningColour,
       "Elevated - may indicate disc wear, but audio extraction is unaffected", "ELEVATED"},
      {"5-10%         ", ui::kWarningColour,
       "High - disc surface may be degraded; cross-reference with C2 scan", "HIGH"},
      {"> 10%         ", ui::kErrorColour,
       "Severe - likely physical damage; prioritize backup with secure rip mode", "SEVERE"},
  };
  return rows[static_cast<int>(band)];
}

void ReadDriveSpeed(drive::ScsiDrive& drive, SubchannelIntegrityResult& r) {
  // MODE SENSE (10) for page 2Ah. The 0x40 is the allocation length and matches the 64-byte
  // buffer, so change both together.
  const uint8_t cdb[10] = {0x5A, 0x00, 0x2A, 0, 0, 0, 0, 0, 0x40, 0};
  std::vector<uint8_t> buffer(64, 0);
  const drive::CommandResult c =
      drive::SendCommandWithSense(drive, cdb, buffer, drive::DataDirection::FromDevice);
  if (!c.Succeeded()) return;
  drive::DriveCapabilities caps;
  if (!drive::ParseModePage2A(drive::ReceivedBytes(buffer, c), true, caps)) return;
  r.driveSpeedKnown = true;
  r.driveSpeedKBs = caps.currentReadSpeed;
}

}  // namespace

// Cross-multiplying in 64 bits avoids rounding at the bounds and overflow. One error in 100
// sectors is Normal, since 100 < 100 is false; one in 101 is Excellent, and three in 100 is still
// Normal. Zero verified sectors also give Exceptional.
ErrorBand BandOf(uint32_t errors, uint32_t verified) {
  const uint64_t scaled = uint64_t{errors} * 100;
  const uint64_t v = verified;
  if (errors == 0 || v == 0) return ErrorBand::Exceptional;
  if (scaled < v) return ErrorBand::Excellent;
  if (scaled <= 3 * v) return ErrorBand::Normal;
  if (scaled <= 5 * v) return ErrorBand::Elevated;
  if (scaled <= 10 * v) return ErrorBand::High;
  return ErrorBand::Severe;
}

// An early abort still prints the report and returns true. A cancel prints no report, leaves out
// untouched and leaves in errorCount the errors counted so far.
bool CheckSubchannelIntegrity(drive::ScsiDrive& drive, const disc::DiscToc& toc, int32_t speedX,
                              uint32_t& errorCount, const disc::CancelCheck& cancelled,
                              SubchannelIntegrityResult* out) {
  std::cout << "\n=== Subchannel Integrity Verification ===\n";
  errorCount = 0;
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  const uint64_t total = TotalSectors(ranges);
  if (total == 0) {
    std::cout << "No audio tracks to verify.\n";
    return false;
  }
  SubchannelIntegrityResult r;
  r.requestedSpeedX = speedX;
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  if (speedX > 0) {
    std::cout << "Using " << speedX << "x speed for subchannel verification...\n";
  } else {
    std::cout << "Using max speed for subchannel verification...\n";
  }
  std::cout << "Verifying Q-subchannel data consistency...\n";
  ui::ProgressIndicator progress("  Subchannel", 40);
  platform::Clock& clock = drive::ClockOf(drive);
  const uint64_t startNs = clock.NowNs();
  uint32_t consecutive = 0;
  uint32_t runStart = 0;
  const auto totalShown = static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
  for (const AudioRange& range : ranges) {
    if (r.aborted) break;
    const disc::TrackEntry& track = toc.tracks[range.tableIndex];
    for (uint32_t lba = range.first; lba <= range.last; ++lba) {
      if (disc::CancelRequested(cancelled)) {
        progress.Finish(false);
        return false;
      }
      // Tested before the next read, and the run carries over from one range to the next. A run of
      // 200 that ends on the last audio sector therefore finishes as a complete scan.
      if (consecutive >= kAbortRun) {
        r.aborted = true;
        r.abortRunStart = runStart;
        ui::PrintWarning("\nAborting: ");
        std::cout << kAbortRun << " consecutive errors starting at LBA " << runStart
                  << " - disc may be severely damaged.\n";
        break;
      }
      const QReading reading = ReadQForCheck(drive, static_cast<int32_t>(lba));
      bool bad = false;
      if (reading.crcError || !(reading.q.ok || reading.q.modeFrame)) {
        ++r.crcErrors;
        bad = true;
      }
      if (reading.q.ok) {
        const bool inPregap = range.InPregap(lba);
        const auto t = static_cast<uint32_t>(reading.q.track);
        // The pregap of track 5 may name track 5 or still track 4; elsewhere in its range only 5
        // matches.
        if (!(t == track.number || (inPregap && t + 1 == track.number))) {
          ++r.trackMismatches;
          bad = true;
        }
        // Index 0 marks a pregap. Disagreeing with the table about that is a warning and does not
        // make the sector bad, whereas an index above 99 does.
        if (reading.q.index > 99) {
          ++r.indexErrors;
          bad = true;
        } else if ((reading.q.index == 0) != inPregap) {
          ++r.indexWarnings;
        }
      } else if (reading.q.modeFrame && !reading.crcError) {
        // A mode frame from the formatted Q after a broken raw frame is left out, as the sector
        // already counts as an error.
        ++r.modeFrames;
      }
      if (bad) {
        if (consecutive == 0) runStart = lba;
        ++consecutive;
        // The strict comparison keeps the first of several runs of equal length.
        if (consecutive > r.peakBurst) {
          r.peakBurst = consecutive;
          r.burstStart = runStart;
        }
      } else {
        consecutive = 0;
      }
      // Counts errors, not sectors: a broken CRC and a wrong track on one sector add two here but
      // one to the run.
      r.totalErrors = r.crcErrors + r.trackMismatches + r.indexErrors;
      errorCount = r.totalErrors;
      ++r.verified;
      progress.Update(static_cast<int32_t>(std::min<uint32_t>(r.verified, INT32_MAX)), totalShown);
      // Without this, ++lba would wrap to 0 after the highest value and the loop would not end.
      if (lba == UINT32_MAX) break;
    }
  }
  progress.Finish(!r.aborted);
  r.elapsedSeconds = static_cast<double>(clock.NowNs() - startNs) / 1e9;
  // 4500 sectors in 6 seconds are 750 a second, which at 75 a second for 1x makes 10x.
  r.measuredX = r.elapsedSeconds > 0 ? r.verified / r.elapsedSeconds / 75.0 : 0.0;
  // The speed the drive reports for this run, asked before the maximum is set back.
  ReadDriveSpeed(drive, r);
  speed.Set(drive::kMaxReadSpeed);
  if (out != nullptr) *out = r;
  PrintSubchannelIntegrityReport(r);
  return true;
}

void PrintSubchannelIntegrityReport(const SubchannelIntegrityResult& r) {
  std::cout << "\n=== Speed Verification ===\n";
  std::cout << "Requested speed: ";
  if (r.requestedSpeedX > 0) {
    std::cout << r.requestedSpeedX << "x\n";
  } else {
    std::cout << "Max\n";
  }
  std::cout << "Measured throughput: " << Fixed(r.measuredX, 1) << "x\n";
  if (r.driveSpeedKnown) {
    // The factor converts KB/s to x: 1764 KB/s prints as 10.0x.
    std::cout << "Drive-reported speed: " << Fixed(r.driveSpeedKBs * 0.005668934240362812, 1) << "x ("
              << r.driveSpeedKBs << " KB/s)\n";
    if (r.requestedSpeedX > 0 && r.measuredX > 1.5 * r.requestedSpeedX)
      std::cout << "** Warning: Drive may be ignoring speed limit **\n";
  }
  std::cout << "\n=== Subchannel Verification Results ===\n";
  std::cout << "Sectors verified: " << r.verified << (r.aborted ? " (aborted early)" : "") << "\n";
  std::cout << "CRC/Read errors: " << r.crcErrors << "\n";
  std::cout << "Track mismatches: " << r.trackMismatches << "\n";
  std::cout << "Index errors: " << r.indexErrors << "\n";
  if (r.indexWarnings > 0)
    std::cout << "Index warnings: " << r.indexWarnings << " (near transition boundaries, informational)\n";
  if (r.modeFrames > 0) std::cout << "MCN/ISRC frames: " << r.modeFrames << " (valid, carry no position)\n";
  std::cout << "Total errors: " << r.totalErrors << "\n";
  std::cout << "Scan time: " << Fixed(r.elapsedSeconds, 1) << " seconds\n";
  std::cout << (r.totalErrors != 0 ? "*** Subchannel errors detected - may affect accurate ripping ***\n"
                                   : "*** Subchannel data is CLEAN ***\n");
  if (r.peakBurst > 1)
    std::cout << "Peak error burst: " << r.peakBurst << " sectors starting at LBA " << r.burstStart << "\n";
  const double rate = r.verified > 0 ? static_cast<double>(r.totalErrors) / r.verified * 100.0 : 0.0;
  std::cout << "\n=== Interpreting Results ===\n";
  std::cout << "Error rate: " << Fixed(rate, 2) << "%\n";
  std::cout << std::left << std::setw(14) << "Error rate" << std::setw(50) << "Assessment" << std::right
            << "\n";
  std::cout << std::string(64, '-') << "\n";
  // The band comes from the counts, not from the rounded rate: one error in 100000 sectors prints
  // 0.00% yet rates as Excellent.
  const BandRow& row = RowOf(BandOf(r.totalErrors, r.verified));
  std::cout << ui::TextColour(row.colour) << row.label;
  ui::ResetStyle() << row.text << "\n";
  std::cout << "\nYour disc: " << Fixed(rate, 2) << "% -> " << ui::TextColour(row.colour) << row.verdict
            << "\n";
  // Ends the verdict's colour, which would otherwise carry over into later output.
  ui::ResetStyle();
}

}  // namespace kestrune::diagnostics
