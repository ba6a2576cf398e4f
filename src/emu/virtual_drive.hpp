// The virtual drive: an MMC drive in software serving a virtual disc.
//
// A VirtualDrive lives as long as the program (it keeps the disc, the cache, the event counters
// and the journal across the short-lived and long-lived handles the program opens); each handle is
// a platform::Device obtained from OpenDevice().
//
// What the drive answers (every CDB is checked; anything else gets CHECK CONDITION with
// fixed-format sense, response code 70h, ILLEGAL REQUEST 20h/00h for an unknown operation code
// or one the profile rejects, 24h/00h for a field it does not support):
//   00 TEST UNIT READY, 03 REQUEST SENSE, 12 INQUIRY (standard data and VPD page 80h),
//   1A/5A MODE SENSE(6)/(10) page 2Ah, 1B START STOP UNIT, 1E PREVENT ALLOW MEDIUM REMOVAL,
//   25 READ CAPACITY, 2B SEEK(10), 42 READ SUB-CHANNEL (formats 1, 2, 3),
//   43 READ TOC/PMA/ATIP (formats 0, 1, 2, 4, 5), 46 GET CONFIGURATION, AC GET PERFORMANCE
//   (types 0 and 3), BB SET CD SPEED, BE READ CD, D8 vendor READ CD-DA (when the profile has it).
// The vendor read takes the LBA in bytes 2-5 and the sector count in bytes 6-8; byte 9 selects
// what follows the 2352 audio bytes (00h nothing, 01h the 294 C2 pointer bytes, 02h the 296-byte
// C2 block with its block error byte and a pad byte) and byte 10 a subchannel after them, numbered
// as Plextor numbers it (0 none, 1 the 16 bytes of formatted Q, 2 the 96 raw P-W bytes; READ CD
// has these two the other way round), so 0xD8 00 <lba> 00 00 01 02 00 00 returns 2648 bytes.
//
// The read offset shifts audio so that the sample at disc position p arrives at p + readOffset,
// across sector boundaries and within multi-sector reads. Samples that would come from outside
// the area a drive can read (before LBA -150, past the lead-out area) or from a data sector are
// zero; data sectors are never shifted. Faults apply to the sector as delivered (after the shift),
// so C2 pointers always flag exactly the bytes that are wrong in the returned data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emu/drive/journal.hpp"
#include "emu/model/demo_disc.hpp"
#include "emu/model/timing_mode.hpp"
#include "platform/clock.hpp"
#include "platform/device.hpp"

namespace kestrune::emu {

class VirtualDriveImpl;  // the command interpreter and its disc (drive/virtual_drive_impl.hpp)
class ImageFiles;        // access to the files of a CUE image (files/image_files.hpp)

class VirtualDrive {
 public:
  ~VirtualDrive();

  // A new handle on this drive. Handles share the drive's state and keep it alive.
  std::unique_ptr<platform::Device> OpenDevice();

  // "virtual:<name>": the name is the file's base name without extension, or "demo".
  const std::string& Name() const;
  Timing TimingMode() const;
  // Spends the commands' time another way than the disc file says (a drive lent to another
  // program, which times it by its own clock).
  void SetTiming(Timing mode);

  // Uses this clock for simulated time (the program installs the same one as its clock). Without
  // one, simulated time runs on a clock of the drive's own.
  void UseClock(platform::SimulatedClock* clock);

  // The disc's true content of a sector (what a perfect drive with read offset 0 returns):
  // 2352 bytes of audio or data sector; the true 96 raw P-W subchannel bytes.
  std::vector<uint8_t> TrueSector(int64_t lba) const;
  std::vector<uint8_t> TrueSubchannel(int64_t lba) const;

  // The command journal: the most recent commands, oldest first, at most JournalCap() of them
  // (CommandJournal::kDefaultCap unless set); JournalTotal() counts every command answered.
  const std::deque<JournalEntry>& Journal() const;
  void ClearJournal();
  uint64_t JournalTotal() const;
  void SetJournalCap(size_t entries);
  // Streams the journal of every later command to a CSV file, as the drive field "journal" does.
  // False with a message when the file cannot be created.
  bool WriteJournalTo(const std::string& path, std::string& error);
  void FlushJournal();

  VirtualDriveImpl& Impl();

 private:
  friend class VirtualDriveFactory;
  explicit VirtualDrive(std::shared_ptr<VirtualDriveImpl> impl);
  std::shared_ptr<VirtualDriveImpl> impl_;
};

struct LoadResult {
  std::shared_ptr<VirtualDrive> drive;  // nullptr on failure
  std::string error;                    // "<file>: <field>: <what is wrong>" on failure
};

// A virtual disc file (.json) or a CUE sheet with its BIN files.
LoadResult LoadVirtualDrive(const std::string& path);
// The same from text already in memory; name is used for messages and as the drive's name;
// baseDir resolves relative image paths.
LoadResult LoadVirtualDriveFromJson(const std::string& json, const std::string& name,
                                    const std::string& baseDir);
// The built-in demo drive and disc (--demo).
LoadResult LoadDemoDrive();

// A file as LoadVirtualDrive reads it, with the image files served by `files` (tests use files of a
// chosen size without content).
LoadResult LoadVirtualDriveWithFiles(const std::string& path, std::shared_ptr<ImageFiles> files);
// A CUE sheet from text: the default drive with the sheet's disc. cuePath names it in messages
// and is the base of separate pregap files; FILE names resolve against baseDir.
LoadResult LoadVirtualDriveFromCue(const std::string& cueText, const std::string& cuePath,
                                   const std::string& baseDir, std::shared_ptr<ImageFiles> files);

}  // namespace kestrune::emu
