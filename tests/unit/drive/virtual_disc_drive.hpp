// A ScsiDrive on the virtual drive, loaded from virtual disc JSON, running on simulated time;
// and capture of what a feature prints.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "drive/scsi_drive.hpp"
#include "emu/virtual_drive.hpp"
#include "platform/clock.hpp"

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

  platform::SimulatedClock clock;
  std::shared_ptr<emu::VirtualDrive> virtualDrive;
  drive::ScsiDrive drive;
};

// Collects std::cout while alive.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

}  // namespace kestrune::test
