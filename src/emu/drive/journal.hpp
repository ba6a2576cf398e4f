// The virtual drive's command journal: one entry per answered command, the most recent ones in
// memory for tests, and all of them, when asked, as a CSV file anyone can read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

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
  // What a sector read asked for besides the audio (READ CD byte 9 bits 1-2, byte 10 bits 0-2; the
  // vendor READ CD-DA's bytes 9 and 10 as they stand); 0 for every other command.
  uint8_t c2Selection = 0;
  uint8_t subchannelSelection = 0;
  // The drive's clock when the command ended, in nanoseconds since the drive was made: simulated
  // time, real time, or always 0 for a drive whose commands take no time.
  uint64_t endNs = 0;
};

class CommandJournal {
 public:
  // Entries kept in memory unless set otherwise: enough for every command of a rip of a full disc
  // (about 40 bytes each); older ones are dropped first.
  static constexpr size_t kDefaultCap = size_t{1} << 20;
  // The first line of the CSV file.
  static constexpr const char* kCsvHeader =
      "sequence,opcode,command,lba,sectors,speed_kBs,sense_key,asc,ascq,physical"
      ",c2,subchannel,time_ms";

  CommandJournal() = default;
  ~CommandJournal();
  CommandJournal(const CommandJournal&) = delete;
  CommandJournal& operator=(const CommandJournal&) = delete;

  void Record(const JournalEntry& entry);

  // The most recent entries, oldest first, at most Cap() of them.
  const std::deque<JournalEntry>& Entries() const { return entries_; }
  // Every command recorded since the drive was made, also those no longer in memory; the CSV
  // file numbers its lines by it.
  uint64_t Total() const { return total_; }
  void Clear() { entries_.clear(); }
  size_t Cap() const { return cap_; }
  void SetCap(size_t cap);

  // Streams every later command to a CSV file (created or emptied, header first). False with a
  // message when it cannot be created. A later write that fails is reported once on standard error
  // and ends the file's journal; the drive goes on.
  bool WriteTo(const std::string& path, std::string& error);
  void Flush();

 private:
  void WriteLine(const JournalEntry& entry);
  void StopFile(const char* what);

  std::deque<JournalEntry> entries_;
  size_t cap_ = kDefaultCap;
  uint64_t total_ = 0;
  // The file's buffer (lines go out in blocks) and stream (its UTF-8 path opened wide on Windows);
  // the buffer outlives the stream.
  std::vector<char> buffer_;
  std::ofstream file_;
  std::string path_;
};

}  // namespace kestrune::emu
