#include "diagnostics/subchannel_integrity.hpp"

#include <algorithm>
#include <vector>

#include "diagnostics/diagnostic_common.hpp"
#include "drive/capabilities.hpp"
#include "drive/cdb.hpp"
#include "drive/qsub.hpp"
#include "drive/sector_read.hpp"

namespace kestrune::diagnostics {

namespace {

constexpr uint32_t kAbortRun = 200;
constexpr uint64_t kRelabelNs = 500'000'000;  // the progress line names the speed at most this often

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

// A raw frame that fails its CRC is read once more before the sector counts as a Q error: one
// bad read of a sound frame is the drive's, two in a row the disc's.
constexpr int kRawAttempts = 2;

QReading ReadQForCheck(drive::ScsiDrive& drive, int32_t lba) {
  QReading reading;
  for (int attempt = 0; attempt < kRawAttempts; ++attempt) {
    const drive::SectorReadResult raw =
        drive::ReadSector(drive, lba, {drive::ExpectedType::CdDa, false, true, false});
    if (!raw.ok) break;
    reading.q = drive::DecodeRawQ(raw.Subchannel());
    if (reading.q.ok || reading.q.modeFrame) {
      reading.crcError = false;
      return reading;
    }
    reading.crcError = true;
  }
  reading.q = ReadFormattedQ(drive, lba);
  return reading;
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

SubchannelIntegrityResult CheckSubchannelIntegrity(drive::ScsiDrive& drive, const disc::DiscToc& toc,
                                                   int32_t speedX,
                                                   const SubchannelIntegrityObserver& observer,
                                                   const disc::CancelCheck& cancelled) {
  SubchannelIntegrityResult r;
  r.requestedSpeedX = speedX;
  const std::vector<AudioRange> ranges = AudioRanges(toc);
  const uint64_t total = TotalSectors(ranges);
  if (total == 0) {
    r.outcome = disc::Outcome::Failed;
    r.noAudio = true;
    return r;
  }
  r.total = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  ScopedReadSpeed speed(drive, SpeedKBs(speedX));
  if (observer.started) observer.started(r.total);
  platform::Clock& clock = drive::ClockOf(drive);
  const uint64_t startNs = clock.NowNs();
  uint64_t lastLabelNs = startNs;
  uint32_t consecutive = 0;
  uint32_t runStart = 0;
  for (const AudioRange& range : ranges) {
    if (r.aborted) break;
    const disc::TrackEntry& track = toc.tracks[range.tableIndex];
    for (uint32_t lba = range.first; lba <= range.last; ++lba) {
      if (disc::CancelRequested(cancelled)) {
        r.outcome = disc::Outcome::Cancelled;
        return r;
      }
      if (consecutive >= kAbortRun) {
        r.aborted = true;
        r.abortRunStart = runStart;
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
        if (!(t == track.number || (inPregap && t + 1 == track.number))) {
          ++r.trackMismatches;
          bad = true;
        }
        if (reading.q.index > 99) {
          ++r.indexErrors;
          bad = true;
        } else if ((reading.q.index == 0) != inPregap) {
          ++r.indexWarnings;
        }
      } else if (reading.q.modeFrame && !reading.crcError) {
        ++r.modeFrames;
      }
      if (bad) {
        if (consecutive == 0) runStart = lba;
        ++consecutive;
        if (consecutive > r.peakBurst) {
          r.peakBurst = consecutive;
          r.burstStart = runStart;
        }
      } else {
        consecutive = 0;
      }
      r.totalErrors = r.crcErrors + r.trackMismatches + r.indexErrors;
      ++r.verified;
      SubchannelProgress step{r.verified, r.total};
      const uint64_t now = clock.NowNs();
      if (now - lastLabelNs >= kRelabelNs) {
        lastLabelNs = now;
        step.measuredX = r.verified / (static_cast<double>(now - startNs) / 1e9) / 75.0;
      }
      if (observer.progress) observer.progress(step);
      if (lba == UINT32_MAX) break;
    }
  }
  r.elapsedSeconds = static_cast<double>(clock.NowNs() - startNs) / 1e9;
  r.measuredX = r.elapsedSeconds > 0 ? r.verified / r.elapsedSeconds / 75.0 : 0.0;
  // The speed the drive reports for this run, asked before the maximum is set back.
  ReadDriveSpeed(drive, r);
  return r;
}

}  // namespace kestrune::diagnostics
