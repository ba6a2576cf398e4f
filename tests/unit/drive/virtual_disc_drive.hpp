// A ScsiDrive on the virtual drive, loaded from virtual disc JSON, running on simulated time, with
// a keyboard on which nothing is typed (loops that poll for ESC see no key and no end of input).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drive/scsi_drive.hpp"
#include "emu/virtual_drive.hpp"
#include "platform/clock.hpp"
#include "support/capture.hpp"

namespace kestrune::test {

class VirtualDiscDrive {
 public:
  explicit VirtualDiscDrive(const std::string& json, const std::string& name = "component.json") {
    emu::LoadResult r = emu::LoadVirtualDriveFromJson(json, name, "");
    EXPECT_TRUE(r.drive) << r.error;
    virtualDrive = std::move(r.drive);
    platform::InstallClock(&clock);
    if (virtualDrive) {
      virtualDrive->UseClock(&clock);
      drive.handle = virtualDrive->OpenDevice();
    }
  }
  ~VirtualDiscDrive() { platform::InstallClock(nullptr); }
  VirtualDiscDrive(const VirtualDiscDrive&) = delete;
  VirtualDiscDrive& operator=(const VirtualDiscDrive&) = delete;

  bool Loaded() const { return drive.handle != nullptr; }

  ScriptedKeys keys;
  platform::SimulatedClock clock;
  std::shared_ptr<emu::VirtualDrive> virtualDrive;
  drive::ScsiDrive drive;
};

}  // namespace kestrune::test
