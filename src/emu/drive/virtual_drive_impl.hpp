// The command interpreter of the virtual drive and its state: the disc in the tray, the read
// cache, the speed, the clock, pending unit attention, the event counters and the journal.
// One handler per operation code (commands_*.cpp); each validates its CDB and answers with data or
// CHECK CONDITION and fixed-format sense.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "emu/drive/cache_model.hpp"
#include "emu/drive/fault_model.hpp"
#include "emu/drive/journal.hpp"
#include "emu/drive/timing_model.hpp"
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
  void SetTiming(Timing mode);
  platform::Clock& DeviceClock();
  std::vector<uint8_t> TrueSector(int64_t lba) const;
  std::vector<uint8_t> TrueSubchannel(int64_t lba) const;
  const std::deque<JournalEntry>& Journal() const { return journal_.Entries(); }
  uint64_t JournalTotal() const;
  void ClearJournal();
  void SetJournalCap(size_t cap);
  bool WriteJournalTo(const std::string& path, std::string& error);
  void FlushJournal();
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
  std::vector<uint8_t> ModePage01() const;
  bool ModePage(Command& c, uint8_t pageByte, uint8_t subpage, std::vector<uint8_t>& page);
  // commands_toc.cpp
  void ReadToc(Command& c);
  void ReadSubChannel(Command& c);
  void ReadCapacity(Command& c);
  void ReadDiscInformation(Command& c);
  std::vector<uint8_t> TocFormat0(bool msf, int fromTrack, bool& ok) const;
  // commands_read.cpp
  static void NoteReadSelection(Command& c, uint8_t c2, uint8_t sub);
  void ReadCd(Command& c);
  void VendorReadCdda(Command& c);
  void Read10(Command& c);
  // What one sector read gave: whether it touched the disc, and for a sector under a fault the
  // damaged image as read (or as the cache kept it); nullptr: the true delivered content.
  struct SectorRead {
    bool physical = false;
    ReadOutcome outcome = ReadOutcome::Good;
    const SectorImage* image = nullptr;
  };
  using TypeCheck = std::function<bool(TrackType)>;
  using SectorSink = std::function<void(int64_t lba, TrackType, const SectorRead&)>;
  void ReadSectors(Command& c, int64_t lba, uint32_t count, const TypeCheck& typeAccepted,
                   const SectorSink& deliver);
  void Seek(Command& c);

  // Reading sectors: the readable area, the delivered main channel (read offset), cache, timing.
  bool Readable(int64_t lba) const;
  void DeliveredMain(int64_t lba, std::span<uint8_t, 2352> out) const;
  void PhysicalImage(int64_t lba, double speedX, SectorImage& image);
  void DeliverSub(Command& c, int64_t lba, uint8_t selection, const SectorImage* image) const;
  SectorRead ReadSector(int64_t lba, Command& c);
  const std::array<uint8_t, 2352>& TrueSectorCached(int64_t lba) const;
  // The speed the disc turns at: the one set, or the faster one of a drive that reads faster than
  // it says.
  double SpeedX() const {
    return static_cast<double>(model_.drive.actualReadSpeed > 0 ? model_.drive.actualReadSpeed
                                                                : currentSpeedX_);
  }
  // A head movement from head_ to lba, with the drive's jitter.
  uint64_t HeadMoveNs(int64_t lba);

  bool RejectedOpcode(uint8_t opcode) const;
  // Every command is recorded once its time has been spent: the entry carries the clock at its end.
  void Record(JournalEntry entry) {
    entry.endNs = timing_.ElapsedNs();
    journal_.Record(entry);
  }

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
  uint64_t seeks_ = 0;  // head movements so far, which the seek jitter varies with

  CacheModel cache_;
  SectorImage scratch_;  // the image of a sector under a fault, as just read

  struct MemoEntry {
    int64_t lba = INT64_MIN;
    std::array<uint8_t, 2352> bytes{};
  };
  mutable std::array<MemoEntry, 4> memo_{};
  mutable size_t memoNext_ = 0;

  TimingModel timing_;
  uint64_t commandStartNs_ = 0;

  CommandJournal journal_;
};

// One command in flight: its CDB, its response and its outcome. A read writes its sectors straight
// into the caller's buffer (`out`); other commands build their (short) answer in `data`, which is
// cut to the buffer at the end.
struct VirtualDriveImpl::Command {
  std::span<const uint8_t> cdb;
  std::span<uint8_t> out;     // the caller's buffer of a data-in command, empty otherwise
  size_t written = 0;         // bytes of out a read has filled
  std::vector<uint8_t> data;  // the answer of any other data-in command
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

  // A read's answer: bytes that do not fit the caller's buffer are not kept.
  size_t Room() const { return out.size() - written; }
  void Append(std::span<const uint8_t> bytes) {
    const size_t n = std::min(Room(), bytes.size());
    std::copy_n(bytes.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(written));
    written += n;
  }
  void AppendZeros(size_t count) {
    const size_t n = std::min(Room(), count);
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(written), n, uint8_t{0});
    written += n;
  }
  // N bytes made by make(span<uint8_t, N>): in place in the buffer when they fit, else made aside
  // and cut.
  template <size_t N, typename Make>
  void Produce(Make&& make) {
    if (Room() >= N) {
      make(std::span<uint8_t, N>(out.data() + written, N));
      written += N;
      return;
    }
    std::array<uint8_t, N> aside{};
    make(std::span<uint8_t, N>(aside));
    Append(aside);
  }
};

}  // namespace kestrune::emu
