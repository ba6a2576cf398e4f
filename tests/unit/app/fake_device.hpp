// A stand-in drive for the drive-choice tests: answers check verify from a script and the OS-level
// TOC from a list of track controls, and counts the polls.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.hpp"
#include "platform/drive_list.hpp"

namespace kestrune::test {

using OsTocBytes = std::array<uint8_t, 804>;

// A well-formed READ TOC format 0 answer in LBA form: tracks `first` on with the given controls
// (ADR 1), one minute apart from LBA 0, then the lead-out; the data length counts them all. No
// controls give a TOC whose last track comes before its first, as a blank disc's would.
inline OsTocBytes OsToc(uint8_t first, const std::vector<uint8_t>& controls) {
  OsTocBytes toc{};
  const size_t count = std::min<size_t>(controls.size(), 99);
  const size_t dataLength = 2 + 8 * (count + 1);
  toc[0] = static_cast<uint8_t>(dataLength >> 8);
  toc[1] = static_cast<uint8_t>(dataLength & 0xFF);
  toc[2] = first;
  toc[3] = static_cast<uint8_t>(first + count - 1);
  for (size_t i = 0; i <= count; ++i) {
    uint8_t* descriptor = &toc[4 + 8 * i];
    descriptor[1] = static_cast<uint8_t>(0x10 | (i < count ? controls[i] : 0));
    descriptor[2] = i < count ? static_cast<uint8_t>(first + i) : uint8_t{0xAA};
    const auto lba = static_cast<uint32_t>(4500 * i);
    for (int b = 0; b < 4; ++b) descriptor[4 + b] = static_cast<uint8_t>(lba >> (24 - 8 * b));
  }
  return toc;
}

struct FakeDisc {
  std::deque<platform::CheckVerifyResult> verifyScript;  // answered first, in order
  platform::CheckVerifyResult verifyAfterScript = platform::CheckVerifyResult::Ready;
  bool tocReadable = true;
  std::vector<uint8_t> trackControls;  // one per track; 0x04 marks a data track
  // The drive's TOC answer as sent, the rest of the buffer zero; instead of OsToc(1, trackControls).
  std::optional<std::vector<uint8_t>> tocAnswer;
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
    if (!disc_->tocAnswer) {
      toc = OsToc(1, disc_->trackControls);
      return true;
    }
    toc.fill(0);
    std::copy_n(disc_->tocAnswer->begin(), std::min(disc_->tocAnswer->size(), toc.size()), toc.begin());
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
