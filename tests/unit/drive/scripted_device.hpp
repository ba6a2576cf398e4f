// A platform::Device whose answers a test scripts: one handler sees every CDB and decides the
// status, sense and data. It records every CDB it was sent.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "drive/scsi_drive.hpp"
#include "platform/device.hpp"

namespace kestrune::test {

using Cdb = std::vector<uint8_t>;

// What the handler fills in for one command.
struct ScriptedAnswer {
  bool osOk = true;
  uint8_t status = 0;
  uint8_t senseKey = 0, asc = 0, ascq = 0;
  bool withSense = true;                // CHECK CONDITION answers carry fixed-format sense
  std::vector<uint8_t> data;            // copied into the caller's buffer (clipped to it)
  std::optional<uint32_t> transferred;  // default: the bytes copied
};

inline ScriptedAnswer Good(std::vector<uint8_t> data = {}) {
  ScriptedAnswer a;
  a.data = std::move(data);
  return a;
}
inline ScriptedAnswer Check(uint8_t key, uint8_t asc = 0, uint8_t ascq = 0, std::vector<uint8_t> data = {}) {
  ScriptedAnswer a;
  a.status = 2;
  a.senseKey = key;
  a.asc = asc;
  a.ascq = ascq;
  a.data = std::move(data);
  return a;
}

class ScriptedDevice final : public platform::Device {
 public:
  using Handler = std::function<ScriptedAnswer(const Cdb& cdb, size_t bufferBytes)>;

  explicit ScriptedDevice(Handler handler, std::shared_ptr<std::vector<Cdb>> log = nullptr)
      : handler_(std::move(handler)), log_(log ? std::move(log) : std::make_shared<std::vector<Cdb>>()) {}

  platform::PassThroughResult PassThrough(const platform::PassThroughRequest& request) override {
    const Cdb cdb(request.cdb.begin(), request.cdb.end());
    log_->push_back(cdb);
    const ScriptedAnswer a = handler_(cdb, request.buffer.size());
    platform::PassThroughResult r;
    r.osOk = a.osOk;
    if (!a.osOk) {
      r.osError = 5;
      return r;
    }
    r.scsiStatus = a.status;
    const size_t n = std::min(a.data.size(), request.buffer.size());
    std::copy_n(a.data.begin(), n, request.buffer.begin());
    r.transferred = a.transferred.value_or(static_cast<uint32_t>(n));
    if (a.status == 2 && a.withSense) {
      r.sense[0] = 0x70;
      r.sense[2] = a.senseKey;
      r.sense[7] = 10;
      r.sense[12] = a.asc;
      r.sense[13] = a.ascq;
      r.senseLength = 18;
    }
    return r;
  }
  platform::CheckVerifyResult CheckVerify() override {
    return ready ? platform::CheckVerifyResult::Ready : platform::CheckVerifyResult::NotReady;
  }
  bool ReadOsToc(std::array<uint8_t, 804>&) override { return false; }
  std::string ProductName() override { return "SCRIPTED DRIVE"; }
  bool Eject() override { return true; }

  bool ready = true;

 private:
  Handler handler_;
  std::shared_ptr<std::vector<Cdb>> log_;
};

// A ScsiDrive on a scripted device; `log` collects every CDB sent.
inline drive::ScsiDrive ScriptedDrive(ScriptedDevice::Handler handler,
                                      std::shared_ptr<std::vector<Cdb>> log = nullptr) {
  drive::ScsiDrive d;
  d.handle = std::make_unique<ScriptedDevice>(std::move(handler), std::move(log));
  return d;
}

// Raw P-W subchannel bytes carrying a 12-byte Q frame in bit 6 (P, R-W zero).
inline std::vector<uint8_t> RawSubchannelWithQ(std::span<const uint8_t> q12) {
  std::vector<uint8_t> raw(96, 0);
  for (size_t s = 0; s < 96; ++s)
    if (q12[s / 8] & (0x80 >> (s % 8))) raw[s] = 0x40;
  return raw;
}

}  // namespace kestrune::test
