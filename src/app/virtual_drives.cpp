/*
 * Loads virtual drives, adds them to the platform's drive list and sets the clock the run uses.
 * AttachVirtualDrives goes in three passes (load, clock, attach), so a failed load returns before
 * shared state has changed. The attached drives stay in one static list, which the journal flush
 * walks later.
 */
#include "app/virtual_drives.hpp"

#include <memory>

#include "emu/virtual_drive.hpp"
#include "platform/clock.hpp"
#include "platform/drive_list.hpp"

namespace kestrune::app {

namespace {

constexpr std::string_view kVirtualPrefix = "virtual:";

// One clock for the whole run; it outlives every drive and handle that points at it.
platform::SimulatedClock gRunClock;

// The attached drives, for writing out their journals however the program ends.
std::vector<std::shared_ptr<emu::VirtualDrive>>& AttachedVirtualDrives() {
  static std::vector<std::shared_ptr<emu::VirtualDrive>> drives;
  return drives;
}

// "demo" and "virtual:demo" both give "virtual:demo"; the prefix is not doubled.
std::string LocationOf(const emu::VirtualDrive& drive) {
  const std::string& name = drive.Name();
  return name.starts_with(kVirtualPrefix) ? name : std::string(kVirtualPrefix) + name;
}

}  // namespace

bool AttachVirtualDrives(const std::vector<VirtualDriveSource>& sources, std::ostream& errors) {
  std::vector<std::shared_ptr<emu::VirtualDrive>> drives;
  for (const VirtualDriveSource& source : sources) {
    emu::LoadResult loaded = source.demo ? emu::LoadDemoDrive() : emu::LoadVirtualDrive(source.path);
    if (!loaded.drive) {
      errors << "Error: " << (loaded.error.empty() ? source.path + ": cannot be loaded" : loaded.error)
             << "\n";
      return false;
    }
    drives.push_back(std::move(loaded.drive));
  }

  bool simulatedTime = false;
  for (const auto& drive : drives) {
    simulatedTime = simulatedTime || drive->TimingMode() != emu::Timing::Realtime;
  }
  if (simulatedTime) {
    // One simulated drive is enough to put the real-time ones on the shared clock too.
    for (const auto& drive : drives) drive->UseClock(&gRunClock);
    platform::InstallClock(&gRunClock);
  }

  for (const auto& drive : drives) {
    // The callback holds its own shared pointer, so the drive lives as long as it can be opened.
    // The read-only flag is ignored.
    platform::AttachDrive(
        LocationOf(*drive),
        [drive](bool /*readOnly*/) -> std::unique_ptr<platform::Device> { return drive->OpenDevice(); });
    AttachedVirtualDrives().push_back(drive);
  }
  return true;
}

void FlushVirtualDriveJournals() {
  for (const auto& drive : AttachedVirtualDrives()) drive->FlushJournal();
}

void UseClockOf(const drive::ScsiDrive& drive) {
  platform::Clock& clock = drive::ClockOf(drive);
  // Clocks are compared by address; null is installed in place of the system clock.
  platform::InstallClock(&clock == &platform::SystemClock() ? nullptr : &clock);
}

}  // namespace kestrune::app
