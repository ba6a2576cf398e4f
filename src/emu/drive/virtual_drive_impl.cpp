// The virtual drive's command interpreter: the handler table, one command's way through it
// (vanished drive, unit attention, no disc, the handler), fixed-format sense, time and journal.
#include "emu/drive/virtual_drive_impl.hpp"

#include <cerrno>

#include "emu/model/cd_text.hpp"
#include "platform/printable_text.hpp"

namespace kestrune::emu {

namespace {

constexpr uint64_t kCommandOverheadNs = 100'000;  // 0.1 ms of interface and firmware time

std::string Trimmed(const std::string& s) {
  return platform::InquiryText(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

}  // namespace

// The argument is moved into model_, so the other members are built from model_ and not from the
// emptied parameter. Members initialise in the order the class declares them, so model_ and files_
// must stay declared ahead of those that read them.
VirtualDriveImpl::VirtualDriveImpl(VirtualDiscModel model, std::shared_ptr<ImageReader> files)
    : model_(std::move(model)),
      name_("virtual:" + model_.name),
      files_(std::move(files)),
      content_(model_.disc, files_),
      faults_(model_.faults),
      cdText_(BuildCdTextPacks(model_.disc)),
      cache_(model_.drive.cacheSectors),
      timing_(model_.drive.timing) {
  pollsUntilInsert_ = model_.events.insertAfterPolls;
  // A disc due after some polls exists but is not loaded yet. With insertAfterPolls at 3, the
  // third TEST UNIT READY still fails as not ready but loads the disc, the fourth reports the
  // medium change and the fifth succeeds, if no other command takes the unit attention first.
  discExists_ = model_.disc.present || pollsUntilInsert_ > 0;
  discLoaded_ = model_.disc.present && pollsUntilInsert_ == 0;
  // A drive starts at the fastest speed it settles on; one that ignores speed requests reads at
  // its maximum throughout, whatever speeds it lists.
  const DriveProfile& p = model_.drive;
  // readSpeeds is taken to run upwards: from 4, 8, 24 the drive starts at 24. SetCdSpeed, which
  // keeps the last entry that fits, relies on the same order.
  currentSpeedX_ = !p.honoursSpeed || p.readSpeeds.empty() ? p.maxReadSpeed : p.readSpeeds.back();
}

// Elapsed time restarts from the new clock's present time, so times taken before and after this
// call do not share an origin.
void VirtualDriveImpl::UseClock(platform::SimulatedClock* clock) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  timing_.UseClock(clock);
}

void VirtualDriveImpl::SetTiming(Timing mode) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  model_.drive.timing = mode;
  timing_.SetMode(mode);
}

platform::Clock& VirtualDriveImpl::DeviceClock() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return timing_.ProgramClock();
}

bool VirtualDriveImpl::RejectedOpcode(uint8_t opcode) const {
  const auto& list = model_.drive.rejectedOpcodes;
  return std::find(list.begin(), list.end(), opcode) != list.end();
}

// The journal has no lock of its own, so its wrappers here take the drive's mutex. Clearing
// empties only the entries in memory; the total and the CSV numbering run on.
void VirtualDriveImpl::ClearJournal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  journal_.Clear();
}

uint64_t VirtualDriveImpl::JournalTotal() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return journal_.Total();
}

void VirtualDriveImpl::SetJournalCap(size_t cap) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  journal_.SetCap(cap);
}

bool VirtualDriveImpl::WriteJournalTo(const std::string& path, std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return journal_.WriteTo(path, error);
}

void VirtualDriveImpl::FlushJournal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  journal_.Flush();
}

// Asks the disc's content directly, without going through PassThrough: the call is not counted as
// a command, spends no drive time and leaves no journal entry.
std::vector<uint8_t> VirtualDriveImpl::TrueSector(int64_t lba) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<uint8_t> bytes(kSectorBytes);
  content_.Sector(lba, std::span<uint8_t, 2352>(bytes.data(), 2352));
  return bytes;
}

std::vector<uint8_t> VirtualDriveImpl::TrueSubchannel(int64_t lba) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<uint8_t> bytes(kSubchannelBytes);
  content_.Subchannel(lba, std::span<uint8_t, 96>(bytes.data(), 96));
  return bytes;
}

// Each row gives the opcode, the shortest CDB accepted, whether a disc must be loaded, whether a
// pending unit attention is reported instead of running the command, and the handler. RequestSense
// must keep that last flag false, because it reports and clears the condition itself.
const std::vector<VirtualDriveImpl::HandlerEntry>& VirtualDriveImpl::Handlers() {
  namespace op = mmc::opcode;
  static const std::vector<HandlerEntry> table{
      {op::kTestUnitReady, 6, false, true, &VirtualDriveImpl::TestUnitReady},
      {op::kRezeroUnit, 6, true, true, &VirtualDriveImpl::Seek},
      {op::kRequestSense, 6, false, false, &VirtualDriveImpl::RequestSense},
      {op::kInquiry, 6, false, false, &VirtualDriveImpl::Inquiry},
      {op::kModeSense6, 6, false, true, &VirtualDriveImpl::ModeSense6},
      {op::kStartStopUnit, 6, false, true, &VirtualDriveImpl::StartStopUnit},
      {op::kPreventAllowMediumRemoval, 6, false, true, &VirtualDriveImpl::PreventAllow},
      {op::kReadCapacity, 10, true, true, &VirtualDriveImpl::ReadCapacity},
      {op::kRead10, 10, true, true, &VirtualDriveImpl::Read10},
      {op::kSeek10, 10, true, true, &VirtualDriveImpl::Seek},
      {op::kReadSubChannel, 10, true, true, &VirtualDriveImpl::ReadSubChannel},
      {op::kReadToc, 10, true, true, &VirtualDriveImpl::ReadToc},
      {op::kGetConfiguration, 10, false, false, &VirtualDriveImpl::GetConfiguration},
      {op::kReadDiscInformation, 10, true, true, &VirtualDriveImpl::ReadDiscInformation},
      {op::kModeSense10, 10, false, true, &VirtualDriveImpl::ModeSense10},
      {op::kGetPerformance, 12, false, true, &VirtualDriveImpl::GetPerformance},
      {op::kSetCdSpeed, 12, false, true, &VirtualDriveImpl::SetCdSpeed},
      {op::kReadCd, 12, true, true, &VirtualDriveImpl::ReadCd},
      {op::kVendorReadCdDa, 12, true, true, &VirtualDriveImpl::VendorReadCdda},
  };
  return table;
}

// Refusals made before commands_ is raised come back as system errors, take no drive time and are
// not journaled. From there on osOk is true, and a command's failure travels as SCSI status and
// sense instead.
platform::PassThroughResult VirtualDriveImpl::PassThrough(const platform::PassThroughRequest& request) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  platform::PassThroughResult result;
  const uint32_t vanishAfter = model_.events.vanishAfterCommands;
  // With a limit of 3, three commands are answered and the fourth finds the drive gone. ReadOsToc
  // raises the same count.
  if (vanished_ || (vanishAfter > 0 && commands_ >= vanishAfter)) {
    vanished_ = true;
    result.osError = ENODEV;
    result.failure = platform::DeviceFailure::Removed;
    return result;
  }
  if (request.cdb.empty() || request.cdb.size() > 16) {
    result.osError = EINVAL;
    result.failure = platform::DeviceFailure::Rejected;
    return result;
  }
  // The system's path to the drive refuses a transfer above its limit; the drive never sees it.
  const uint32_t maxTransfer = model_.drive.maxTransferBytes;
  // A buffer exactly at the limit passes, and a limit of 0 means none.
  if (maxTransfer > 0 && request.direction != platform::DataDirection::None &&
      request.buffer.size() > maxTransfer) {
    result.osError = EINVAL;
    return result;
  }
  ++commands_;
  result.osOk = true;
  commandStartNs_ = timing_.NowNs();

  Command c;
  c.cdb = request.cdb;
  if (request.direction == platform::DataDirection::FromDevice) c.out = request.buffer;
  const uint8_t opcode = request.cdb[0];
  c.entry.opcode = opcode;
  // This is the speed before the handler runs; SetCdSpeed overwrites it with the one it sets.
  c.entry.speedKBs = CurrentSpeedKBs();
  c.durationNs = kCommandOverheadNs;

  const auto& table = Handlers();
  const auto it = std::find_if(table.begin(), table.end(),
                               [opcode](const HandlerEntry& h) { return h.opcode == opcode; });
  // The order of these checks decides which error wins. An unknown or rejected opcode, or a short
  // CDB, fails without using up a pending unit attention. TEST UNIT READY goes to its handler
  // before the shared checks because it must count polls while no disc is loaded. For the others a
  // medium change is reported ahead of a missing disc.
  if (it == table.end() || RejectedOpcode(opcode) ||
      (opcode == mmc::opcode::kVendorReadCdDa && !model_.drive.vendorRead)) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidOpcode);
  } else if (request.cdb.size() < it->cdbBytes) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
  } else if (opcode == mmc::opcode::kTestUnitReady) {
    TestUnitReady(c);  // counts the polls of a disc that is inserted later
  } else if (it->reportsUnitAttention && unitAttention_) {
    // Cleared as it is reported, so one medium change fails one command and not its repeat.
    unitAttention_ = false;
    c.Fail(mmc::SenseKey::UnitAttention, mmc::asc::kMediumChanged);
  } else if (it->needsDisc && !discLoaded_) {
    c.Fail(mmc::SenseKey::NotReady, mmc::asc::kMediumNotPresent);
  } else {
    (this->*(it->handler))(c);
  }

  if (c.check) {
    result.scsiStatus = 2;
    // Fixed-format sense: 0x70 marks a current error, and the top bit says that bytes 3 to 6 hold
    // valid information, most significant byte first. An info of 0x00012345 gives 0xF0 in byte 0
    // and 00 01 23 45 in those bytes.
    result.sense[0] = static_cast<uint8_t>(0x70 | (c.infoValid ? 0x80 : 0));
    result.sense[2] = static_cast<uint8_t>(c.key);
    result.sense[3] = static_cast<uint8_t>(c.info >> 24);
    result.sense[4] = static_cast<uint8_t>(c.info >> 16);
    result.sense[5] = static_cast<uint8_t>(c.info >> 8);
    result.sense[6] = static_cast<uint8_t>(c.info);
    result.sense[7] = 10;  // additional sense length
    result.sense[12] = c.code.asc;
    result.sense[13] = c.code.ascq;
    result.senseLength = 18;
    c.entry.senseKey = static_cast<uint8_t>(c.key);
    c.entry.asc = c.code.asc;
    c.entry.ascq = c.code.ascq;
  }
  // A nonzero count means the handler has already accounted for its output. Otherwise the answer
  // waits in c.data and is cut to the caller's buffer: 18 bytes for a buffer of 8 transfer 8.
  if (c.written == 0) {
    const size_t n = std::min(c.data.size(), c.out.size());
    std::copy_n(c.data.begin(), n, c.out.begin());
    c.written = n;
  }
  result.transferred = static_cast<uint32_t>(c.written);
  // Time passes before the entry is recorded, as a journal time is that of the command's end. The
  // mutex is still held, so in real time other callers wait until the command is over.
  timing_.Spend(c.durationNs);
  Record(c.entry);
  return result;
}

// The check is a real TEST UNIT READY, so it counts as a command, advances a pending disc
// insertion and uses up a unit attention when it reports one.
platform::CheckVerifyResult VirtualDriveImpl::CheckVerify() {
  const uint8_t cdb[6] = {mmc::opcode::kTestUnitReady, 0, 0, 0, 0, 0};
  const platform::PassThroughResult r =
      PassThrough({std::span<const uint8_t>(cdb, 6), {}, platform::DataDirection::None});
  if (!r.osOk) return platform::CheckVerifyResult::OtherError;
  if (r.scsiStatus == 0) return platform::CheckVerifyResult::Ready;
  const uint8_t key = r.sense[2] & 0x0F;
  if (key == static_cast<uint8_t>(mmc::SenseKey::UnitAttention))
    return platform::CheckVerifyResult::MediumChanged;
  if (key == static_cast<uint8_t>(mmc::SenseKey::NotReady)) return platform::CheckVerifyResult::NotReady;
  return platform::CheckVerifyResult::OtherError;
}

// Does not go through the handler table, so rejectedOpcodes has no effect here, yet the call is
// counted, timed and journaled as a READ TOC. A vanished drive leaves toc untouched; otherwise it
// is zeroed first, so a short table ends in zeros.
bool VirtualDriveImpl::ReadOsToc(std::array<uint8_t, 804>& toc) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint32_t vanishAfter = model_.events.vanishAfterCommands;
  if (vanished_ || (vanishAfter > 0 && commands_ >= vanishAfter)) {
    vanished_ = true;
    return false;
  }
  ++commands_;
  JournalEntry entry;
  entry.opcode = mmc::opcode::kReadToc;
  entry.speedKBs = CurrentSpeedKBs();
  toc.fill(0);
  // The operating system clears a pending unit attention itself before it reads the TOC.
  unitAttention_ = false;
  bool ok = discLoaded_;
  if (ok) {
    const std::vector<uint8_t> data = TocFormat0(false, 0, ok);
    std::copy_n(data.begin(), std::min(data.size(), toc.size()), toc.begin());
  } else {
    entry.senseKey = static_cast<uint8_t>(mmc::SenseKey::NotReady);
    entry.asc = mmc::asc::kMediumNotPresent.asc;
    entry.ascq = mmc::asc::kMediumNotPresent.ascq;
  }
  timing_.Spend(kCommandOverheadNs);
  Record(entry);
  return ok;
}

// Sends no command, so it neither raises the count nor uses up a unit attention. The blank is
// added only when both names have text.
std::string VirtualDriveImpl::ProductName() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint32_t vanishAfter = model_.events.vanishAfterCommands;
  if (vanished_ || (vanishAfter > 0 && commands_ >= vanishAfter)) return {};
  const std::string vendor = Trimmed(model_.drive.vendor);
  const std::string product = Trimmed(model_.drive.product);
  if (vendor.empty()) return product;
  if (product.empty()) return vendor;
  return vendor + " " + product;
}

// PassThrough clears the unit attention it reports, so the repeated call can reach StartStopUnit.
// Prevented removal gives another sense key, which ends in false without a repeat.
bool VirtualDriveImpl::Eject() {
  const uint8_t cdb[6] = {mmc::opcode::kStartStopUnit, 0, 0, 0, 0x02, 0};
  const platform::PassThroughResult r =
      PassThrough({std::span<const uint8_t>(cdb, 6), {}, platform::DataDirection::None});
  // A pending unit attention is consumed by the OS, which then repeats the request.
  if (r.osOk && r.scsiStatus == 2 &&
      (r.sense[2] & 0x0F) == static_cast<uint8_t>(mmc::SenseKey::UnitAttention))
    return Eject();
  return r.osOk && r.scsiStatus == 0;
}

}  // namespace kestrune::emu
