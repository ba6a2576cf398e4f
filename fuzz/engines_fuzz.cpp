// The extraction engines, the offset correction, the checksums and the CUE sheet against a drive
// whose every answer comes from the input: its status, sense, transfer length and data. Whatever
// the drive does, the image holds exactly the sectors the run says it stored, and a run called done
// holds every planned sector or names the ones it left out.
//
// Input: 8 bytes of settings (tracks, engine, error handling, subchannel, pregaps, offset), then,
// for each command the drive receives, one byte of kind and, for data, one byte of pattern.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "disc/rip_plan.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/accuraterip.hpp"
#include "platform/clock.hpp"
#include "platform/device.hpp"
#include "rip/image_store.hpp"
#include "rip/image_writer.hpp"
#include "rip/offset_correction.hpp"
#include "rip/secure_extraction.hpp"
#include "rip/standard_extraction.hpp"
#include "rip/track_checksums.hpp"

namespace {

using namespace kestrune;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // The next byte; once the input is used up, `otherwise` (a drive that then simply works).
  uint8_t Next(uint8_t otherwise = 0) { return at_ < size_ ? data_[at_++] : otherwise; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Answers every command as the input says; a long run with nothing left answers GOOD with the
// whole transfer, so every run comes to an end.
class InputDevice final : public platform::Device {
 public:
  explicit InputDevice(Input& input) : input_(input) {}

  platform::PassThroughResult PassThrough(const platform::PassThroughRequest& request) override {
    platform::PassThroughResult r;
    if (++commands_ > kMaxCommands) {  // bounds a run that the input keeps failing
      r.osOk = false;
      r.osError = 5;
      return r;
    }
    const uint8_t kind = input_.Next(0);
    const uint8_t pattern = input_.Next(0);
    r.osOk = kind != 0xFF;
    if (!r.osOk) {
      r.osError = 5;
      return r;
    }
    if (request.direction == platform::DataDirection::FromDevice) {
      for (size_t i = 0; i < request.buffer.size(); ++i)
        request.buffer[i] = static_cast<uint8_t>(pattern + i * (pattern | 1));
    }
    const size_t all = request.buffer.size();
    switch (kind & 0x07) {
      case 0:
      case 1:
      case 2:
        r.transferred = static_cast<uint32_t>(all);
        break;
      case 3:  // a short transfer
        r.transferred = static_cast<uint32_t>(all * pattern / 256);
        break;
      case 4:  // CHECK CONDITION with sense
      case 5:
        r.scsiStatus = 2;
        r.sense[0] = 0x70;
        r.sense[2] = static_cast<uint8_t>(kind >> 4);
        r.sense[7] = 10;
        r.sense[12] = pattern;
        r.sense[13] = static_cast<uint8_t>(kind >> 3);
        r.senseLength = 18;
        r.transferred = static_cast<uint32_t>(all * (kind & 1));
        break;
      case 6:  // CHECK CONDITION without sense
        r.scsiStatus = 2;
        break;
      default:  // another status (BUSY, RESERVATION CONFLICT ...), perhaps a claimed transfer too long
        r.scsiStatus = static_cast<uint8_t>(kind & 0x3E);
        r.transferred = static_cast<uint32_t>(all + pattern);
        break;
    }
    return r;
  }
  platform::CheckVerifyResult CheckVerify() override { return platform::CheckVerifyResult::Ready; }
  bool ReadOsToc(std::array<uint8_t, 804>&) override { return false; }
  std::string ProductName() override { return "FUZZ DRIVE"; }
  bool Eject() override { return true; }

 private:
  static constexpr uint32_t kMaxCommands = 4000;
  Input& input_;
  uint32_t commands_ = 0;
};

const std::filesystem::path& WorkFolder() {
  static const std::filesystem::path folder = [] {
    auto path =
        std::filesystem::temp_directory_path() / ("kestrune-engines-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  // The folder is the process's own: it goes when the process ends (registered after the path, so
  // this runs before the path is destroyed).
  static const bool removedAtExit = [] {
    return std::atexit([] {
             std::error_code ec;
             std::filesystem::remove_all(folder, ec);
           }) == 0;
  }();
  (void)removedAtExit;
  return folder;
}

// A small disc: up to three tracks of 1-24 sectors, each perhaps with a pregap, the last perhaps
// data, perhaps in a second session.
disc::DiscToc MakeDisc(Input& in) {
  disc::DiscToc toc;
  const uint8_t shape = in.Next();
  const uint32_t count = 1 + shape % 3;
  uint32_t lba = 0;
  for (uint32_t n = 1; n <= count; ++n) {
    const uint8_t b = in.Next();
    disc::TrackEntry t;
    t.number = n;
    const uint32_t pregap = n > 1 && (b & 0x80) ? 1 + (b >> 5 & 0x03) : 0;
    t.pregapStart = lba;
    t.start = lba + pregap;
    t.end = t.start + (b & 0x17);
    t.data = n == count && n > 1 && (shape & 0x08);
    t.audio = !t.data;
    t.session = t.data && (shape & 0x10) ? 2 : 1;
    if (t.session == 2) {  // a second session starts after the gap between sessions
      t.pregapStart = t.start = lba + disc::kSessionGapFrames;
      t.end = t.start + (b & 0x17);
      toc.sessionCount = 2;
    }
    lba = t.end + 1;
    toc.tracks.push_back(t);
  }
  toc.leadOut = lba;
  return toc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::SimulatedClock clock;  // retries wait; simulated time does not
  platform::InstallClock(&clock);
  Input in(data, size);
  disc::DiscToc toc = MakeDisc(in);

  const uint8_t engine = in.Next();
  const uint8_t settings = in.Next();
  const auto offset = static_cast<int8_t>(in.Next());
  disc::RipOptions options;
  options.selectedSession = (settings & 0x30) == 0x30 ? 1 : 0;
  options.includeSubchannel = settings & 0x01;
  options.pregapMode = static_cast<disc::PregapMode>((settings >> 1) % 3);
  options.useC2 = settings & 0x08;
  options.cacheDefeat = settings & 0x40;
  options.readOffset = offset;
  const auto errorMode = static_cast<rip::ErrorMode>(1 + (engine >> 4) % 3);

  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc, options);
  if (plan.empty()) return 0;
  const auto planned = disc::PlannedTotal(plan);
  if (!planned) std::abort();

  drive::ScsiDrive drive;
  drive.handle = std::make_unique<InputDevice>(in);
  drive.c2Mode =
      (settings & 0x80) ? static_cast<drive::C2Mode>(1 + (settings >> 2) % 3) : drive::C2Mode::None;

  rip::ImageStore store;
  if (!store.Create((WorkFolder() / "image").string(), options, plan)) return 0;
  rip::EngineHooks hooks;
  int polls = 0;
  const uint8_t cancelAt = in.Next();
  hooks.cancel = [&] { return cancelAt != 0 && ++polls == cancelAt; };

  rip::ExtractionResult result;
  rip::SecureRipLog log;
  switch (engine % 4) {
    case 0:
      result = rip::ExtractStandard(drive, toc, options, errorMode, store, hooks);
      break;
    case 1:
      result = rip::ExtractBurst(drive, toc, options, store, hooks);
      break;
    default:
      result = rip::ExtractSecure(
          drive, toc, options,
          rip::SecurePreset(engine % 4 == 2 ? rip::SecureMode::Fast : rip::SecureMode::Standard), store, log,
          hooks);
      break;
  }

  // The run's own count of what it stored is the store's.
  if (result.stored != store.Stored()) std::abort();
  if (!result.ok()) return 0;
  // Done: every planned sector is in the image, or is one the run says it left out.
  if (store.Stored() + store.LeftOut().size() != *planned) std::abort();
  if (store.LeftOut().size() > result.unrecoverable) std::abort();
  if (errorMode == rip::ErrorMode::Abort && engine % 4 == 0 && result.unrecoverable != 0) std::abort();
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, store.LeftOut());
  size_t laidOut = 0;
  for (const disc::StoredTrack& t : layout) {
    if (t.firstIndex != laidOut || t.pregapSectors > t.sectors) std::abort();
    laidOut += t.sectors;
  }
  if (laidOut != store.Stored()) std::abort();

  if (!rip::ApplyReadOffset(store, options.readOffset, [](int32_t, std::span<uint8_t>) { return false; }))
    return 0;
  const auto sums = rip::ComputeImageSums(toc, store);
  if (!sums) return 0;
  size_t audioTracks = 0;
  for (const disc::PlannedTrack& p : plan) audioTracks += p.track->audio ? 1 : 0;
  if (sums->checksums.size() > audioTracks) std::abort();
  const std::string cue =
      rip::BuildCueSheet(toc, options, store.LeftOut(), "image", identity::AccurateRipDiscIdsOf(toc));
  if (cue.find("TRACK 01") == std::string::npos && plan.front().track->number == 1) std::abort();
  return 0;  // the store removes its partial files
}
