// A stand-in drive for the drive-choice tests: answers check verify from a script and the OS-level
// TOC from a list of track controls, and counts the polls.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.hpp"
#include "platform/drive_list.hpp"

namespace kestrune::test {

struct FakeDisc {
  std::deque<platform::CheckVerifyResult> verifyScript;  // answered first, in order
  platform::CheckVerifyResult verifyAfterScript = platform::CheckVerifyResult::Ready;
  bool tocReadable = true;
  std::vector<uint8_t> trackControls;  // one per track; 0x04 marks a data track
  std::string productName = "KESTRUNE FAKE DRIVE";
  int checkVerifyCalls = 0;
};

class FakeDevice final : public platform::Device {
 public:
  explicit FakeDevice(std::shared_ptr<FakeDisc> disc) : disc_(std::move(disc)) {}

  platform::PassThroughResult PassThrough(const platform::PassThroughRequest&) override { return {}; }

  platform::CheckVerifyResult CheckVerify() override {
    ++disc_->checkVerifyCalls;
    if (disc_->verifyScript.empty()) return disc_->verifyAfterScript;
    const auto answer = disc_->verifyScript.front();
    disc_->verifyScript.pop_front();
    return answer;
  }

  bool ReadOsToc(std::array<uint8_t, 804>& toc) override {
    if (!disc_->tocReadable) return false;
    toc.fill(0);
    toc[2] = 1;
    toc[3] = static_cast<uint8_t>(disc_->trackControls.size());
    for (size_t i = 0; i < disc_->trackControls.size(); ++i) {
      toc[4 + 8 * i + 1] = static_cast<uint8_t>(0x10 | disc_->trackControls[i]);  // ADR 1, control
      toc[4 + 8 * i + 2] = static_cast<uint8_t>(i + 1);
    }
    return true;
  }

  std::string ProductName() override { return disc_->productName; }
  bool Eject() override { return true; }

 private:
  std::shared_ptr<FakeDisc> disc_;
};

// Attaches a fake drive (nullptr disc: a drive that cannot be opened); detaches all on scope exit.
class FakeDrives {
 public:
  FakeDrives() { platform::DetachAllDrives(); }
  ~FakeDrives() { platform::DetachAllDrives(); }

  std::shared_ptr<FakeDisc> Attach(const std::string& location, std::shared_ptr<FakeDisc> disc) {
    platform::AttachDrive(location, [disc](bool) -> std::unique_ptr<platform::Device> {
      if (!disc) return nullptr;
      return std::make_unique<FakeDevice>(disc);
    });
    return disc;
  }

  // The key the drive list gives the drive at `location`.
  static char KeyOf(const std::string& location) {
    for (const auto& entry : platform::ListDrives()) {
      if (entry.location == location) return entry.key;
    }
    return 0;
  }
};

}  // namespace kestrune::test
