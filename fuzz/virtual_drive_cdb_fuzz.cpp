// Arbitrary CDBs, with arbitrary data-out buffers, against the virtual drive holding a small disc:
// it never fails, every refusal carries sense, and no answer claims more bytes than the buffer has.
//
// Input: a run of commands, each: one byte of CDB length (6, 10, 12 or 16) and direction, the CDB,
// two bytes of buffer size, and for data-out the buffer's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emu/virtual_drive.hpp"
#include "platform/clock.hpp"
#include "platform/device.hpp"

namespace {

using namespace kestrune;

// Two sessions, pregaps, CD-TEXT, ISRC, damage and a flaky sector: every command group has
// something to answer about.
constexpr const char* kSmallDisc = R"({
  "drive": {"timing": "simulated", "vendorRead": true, "serial": "FZ01", "cacheSectors": 16},
  "disc": {"title": "Fuzz", "performer": "Drive", "mcn": "0724384260910", "sessions": [
    {"tracks": [{"length": 40, "isrc": "USXYZ0100001", "title": "One"},
                {"length": 30, "pregap": 10, "title": "Two"}]},
    {"tracks": [{"type": "data", "length": 20}]}]},
  "faults": [{"lba": "5-8", "c2": 24}, {"lba": 20, "unreadable": true},
             {"lba": "30-31", "c2": 8, "flaky": true}, {"lba": 35, "recovered": true},
             {"lba": "-10-2", "subchannel": "bad-crc"}]
})";

constexpr size_t kMaxBuffer = 3 * 2448 + 296 * 3;  // a few sectors with everything
constexpr size_t kMaxCommands = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::SimulatedClock clock;
  platform::InstallClock(&clock);
  // A fresh drive for every input, so that one input's state (cache, journal) is its own.
  const emu::LoadResult r = emu::LoadVirtualDriveFromJson(kSmallDisc, "fuzz.json", "");
  if (!r.drive) {
    std::fputs(r.error.c_str(), stderr);
    std::abort();
  }
  r.drive->UseClock(&clock);
  const auto device = r.drive->OpenDevice();

  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  for (size_t n = 0; n < kMaxCommands && at < size; ++n) {
    const uint8_t head = next();
    static constexpr size_t kLengths[] = {6, 10, 12, 16};
    std::vector<uint8_t> cdb(kLengths[head & 0x03]);
    for (uint8_t& b : cdb) b = next();
    const auto direction = static_cast<platform::DataDirection>((head >> 2) % 3);
    const size_t bytes = (size_t{next()} << 8 | next()) % (kMaxBuffer + 1);
    std::vector<uint8_t> buffer(bytes, 0xA5);
    if (direction == platform::DataDirection::ToDevice) {
      for (uint8_t& b : buffer) b = next();
    }
    const platform::PassThroughResult answer = device->PassThrough({cdb, buffer, direction});
    if (!answer.osOk) continue;  // a drive that vanished (an event) fails at the OS level
    if (answer.transferred > buffer.size()) std::abort();
    if (answer.scsiStatus == 2) {
      // CHECK CONDITION: fixed-format sense with a key, within its bytes.
      if (answer.senseLength < 8 || answer.senseLength > answer.sense.size()) std::abort();
      if ((answer.sense[0] & 0x7E) != 0x70 || (answer.sense[2] & 0x0F) == 0) std::abort();
    } else if (answer.scsiStatus != 0) {
      std::abort();  // the virtual drive answers GOOD or CHECK CONDITION
    }
    if (head & 0x80) (void)device->CheckVerify();
  }
  return 0;
}
