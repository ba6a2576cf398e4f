// The virtual drive's command journal: one entry per answered command.
#pragma once

#include <cstdint>

namespace kestrune::emu {

// One answered command, for tests that check what the program sent.
struct JournalEntry {
  uint8_t opcode = 0;
  int64_t lba = -1;       // first LBA of a read or seek, -1 when the command has none
  uint32_t count = 0;     // sectors transferred by a read
  uint32_t speedKBs = 0;  // read speed in force when the command ran (SET CD SPEED: the one it set)
  uint8_t senseKey = 0;   // 0 when the command succeeded cleanly
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool physical = false;      // a read that touched the disc (not served from the cache)
  uint32_t requestedKBs = 0;  // SET CD SPEED: the read speed asked for (0xFFFF = maximum)
};

}  // namespace kestrune::emu
