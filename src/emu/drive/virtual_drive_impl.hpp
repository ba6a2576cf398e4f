// The command interpreter of the virtual drive and its state: the disc in the tray, the read
// cache, the speed, the clock, pending unit attention, the event counters and the journal.
// One handler per operation code (commands_*.cpp); each validates its CDB and answers with data or
// CHECK CONDITION and fixed-format sense.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "emu/drive/fault_model.hpp"
#include "emu/drive/journal.hpp"
#include "emu/model/disc_model.hpp"
#include "emu/model/image_reader.hpp"
#include "emu/model/sector_content.hpp"
#include "mmc/operations.hpp"
#include "mmc/sense.hpp"
#include "platform/clock.hpp"
#include "platform/device.hpp"

namespace kestrune::emu {

class VirtualDriveImpl {
 public:
  VirtualDriveImpl(VirtualDiscModel model, std::shared_ptr<ImageReader> files);

  platform::PassThroughResult PassThrough(const platform::PassThroughRequest& request);
  platform::CheckVerifyResult CheckVerify();
  bool ReadOsToc(std::array<uint8_t, 804>& toc);
  std::string ProductName();
  bool Eject();

  const std::string& Name() const { return name_; }
  Timing TimingMode() const { return model_.drive.timing; }
  void UseClock(platform::SimulatedClock* clock);
  std::vector<uint8_t> TrueSector(int64_t lba) const;
  std::vector<uint8_t> TrueSubchannel(int64_t lba) const;
  const std::vector<JournalEntry>& Journal() const { return journal_; }
  void ClearJournal();
  const VirtualDiscModel& Model() const { return model_; }
  uint32_t CurrentSpeedKBs() const { return currentSpeedX_ * kKBPerX; }

  struct Command;

 private:
  using Handler = void (VirtualDriveImpl::*)(Command&);
  struct HandlerEntry {
    uint8_t opcode;
    uint8_t cdbBytes;
    bool needsDisc;
    bool reportsUnitAttention;
    Handler handler;
  };
  static const std::vector<HandlerEntry>& Handlers();

  // commands_unit.cpp
  void TestUnitReady(Command& c);
  void RequestSense(Command& c);
  void StartStopUnit(Command& c);
  void PreventAllow(Command& c);
  void SetCdSpeed(Command& c);
  // commands_identity.cpp
  void Inquiry(Command& c);
  void ModeSense6(Command& c);
  void ModeSense10(Command& c);
  void GetConfiguration(Command& c);
  void GetPerformance(Command& c);
  std::vector<uint8_t> ModePage2A() const;
  bool ModePage(Command& c, uint8_t pageByte, uint8_t subpage, std::vector<uint8_t>& page);
  // commands_toc.cpp
  void ReadToc(Command& c);
  void ReadSubChannel(Command& c);
  void ReadCapacity(Command& c);
  std::vector<uint8_t> TocFormat0(bool msf, int fromTrack, bool& ok) const;
  // commands_read.cpp
  void ReadCd(Command& c);
  void VendorReadCdda(Command& c);
  using TypeCheck = std::function<bool(TrackType)>;
  using SectorSink = std::function<void(TrackType, const SectorImage&)>;
  void ReadSectors(Command& c, int64_t lba, uint32_t count, const TypeCheck& typeAccepted,
                   const SectorSink& deliver);
  void Seek(Command& c);

  // Reading sectors: the readable area, the delivered main channel (read offset), cache, timing.
  bool Readable(int64_t lba) const;
  void DeliveredMain(int64_t lba, std::span<uint8_t, 2352> out) const;
  void PhysicalImage(int64_t lba, double speedX, SectorImage& image);
  void ReadSector(int64_t lba, SectorImage& image, bool& physical, Command& c);
  void ClearCache();
  void NoteSeek(int64_t target);
  const std::array<uint8_t, 2352>& TrueSectorCached(int64_t lba) const;

  // Time.
  uint64_t NowNs() const;
  void Spend(uint64_t ns);
  uint64_t SectorNs(double speedX) const;
  uint64_t SeekNs(int64_t from, int64_t to) const;
  double SpeedX() const { return static_cast<double>(currentSpeedX_); }

  bool RejectedOpcode(uint8_t opcode) const;
  void Record(const JournalEntry& entry);

  VirtualDiscModel model_;
  std::string name_;
  std::shared_ptr<ImageReader> files_;
  DiscContent content_;
  FaultModel faults_;
  std::vector<uint8_t> cdText_;

  mutable std::recursive_mutex mutex_;
  bool discExists_ = true;  // a disc is in the drive (tray open or closed)
  bool discLoaded_ = true;  // ... and the tray is closed: the medium is ready
  bool unitAttention_ = false;
  bool removalPrevented_ = false;
  uint32_t pollsUntilInsert_ = 0;
  uint64_t commands_ = 0;
  bool vanished_ = false;
  uint32_t currentSpeedX_ = 0;
  int64_t head_ = 0;

  struct Cache {
    bool valid = false;
    int64_t first = 0;
    int64_t last = -1;
    uint64_t createdNs = 0;
    double speedX = 0;
    std::map<int64_t, SectorImage> stored;  // delivered copies of sectors under a fault
  } cache_;

  struct MemoEntry {
    int64_t lba = INT64_MIN;
    std::array<uint8_t, 2352> bytes{};
  };
  mutable std::array<MemoEntry, 4> memo_{};
  mutable size_t memoNext_ = 0;

  platform::SimulatedClock* clock_ = nullptr;
  mutable platform::SimulatedClock ownClock_;
  uint64_t realtimeDebtNs_ = 0;
  uint64_t commandStartNs_ = 0;

  std::vector<JournalEntry> journal_;
};

// One command in flight: its CDB, its response and its outcome.
struct VirtualDriveImpl::Command {
  std::span<const uint8_t> cdb;
  std::vector<uint8_t> data;  // the response of a data-in command
  size_t limit = 0;           // bytes the caller's buffer holds; more is not kept
  bool check = false;
  mmc::SenseKey key = mmc::SenseKey::NoSense;
  mmc::AscAscq code;
  bool infoValid = false;
  uint32_t info = 0;
  JournalEntry entry;
  uint64_t durationNs = 0;

  void Fail(mmc::SenseKey k, mmc::AscAscq c) {
    check = true;
    key = k;
    code = c;
  }
  void FailAt(mmc::SenseKey k, mmc::AscAscq c, int64_t lba) {
    Fail(k, c);
    infoValid = true;
    info = static_cast<uint32_t>(lba);
  }
  // Cuts the response to the allocation length the CDB gives.
  void Allocate(size_t allocation) {
    if (data.size() > allocation) data.resize(allocation);
  }
  void Append(std::span<const uint8_t> bytes) {
    const size_t room = limit > data.size() ? limit - data.size() : 0;
    data.insert(data.end(), bytes.begin(),
                bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
  }
};

}  // namespace kestrune::emu
