#include "drive/sector_read.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "drive/audio_probe.hpp"
#include "drive/capabilities.hpp"

namespace kestrune::drive {

namespace {

constexpr uint32_t kC2ReadBytes = kAudioSectorBytes + kC2BlockBytes;  // 2648
constexpr uint32_t kSubAt = kAudioSectorBytes + kC2BlockBytes;        // subchannel in the result
constexpr uint8_t kSelectFull = ReadCdSelection(MainChannel::Full, C2Field::None);

// The drive refuses the form of the command itself, not the sector.
bool RejectsForm(const mmc::Sense& sense) {
  return sense.key == mmc::SenseKey::IllegalRequest &&
         (sense.code == mmc::asc::kInvalidFieldInCdb || sense.code == mmc::asc::kInvalidOpcode);
}

// The C2 form a C2 read goes out in; None when the drive has none.
C2Field C2FormOf(const ScsiDrive& drive) {
  if (drive.c2Rejected) return C2Field::None;
  return drive.c2Mode == C2Mode::ErrorPointers ? C2Field::Pointers : C2Field::Block;
}

void Fill(SectorReadResult& out, const CommandResult& r) {
  out.ok = r.ReadSucceeded();
  out.driveLost = !r.sent || !r.osOk;
  out.osFailure = r.osFailure;
  out.osError = r.osError;
  out.sense = SenseOf(r);
}

// One READ CD into the result's buffer, laid out as the drive sends it (audio, C2, subchannel).
CommandResult SendReadCd(ScsiDrive& drive, int32_t lba, const SectorRequest& request, C2Field c2,
                         SectorReadResult& out) {
  const SubChannel sub = request.subchannel ? SubChannel::Raw : SubChannel::None;
  const uint32_t bytes = ReadCdStride(c2, sub);
  std::fill_n(out.bytes.begin(), bytes, uint8_t{0});
  const Cdb12 cdb = ReadCdCdb(lba, 1, request.type, ReadCdSelection(MainChannel::Full, c2), sub);
  return SendCommandWithSense(drive, cdb, std::span<uint8_t>(out.bytes).first(bytes),
                              DataDirection::FromDevice, bytes);
}

// Moves what the drive sent into the result's fixed layout and counts the C2 errors.
void Arrange(SectorReadResult& out, const SectorRequest& request, C2Field c2) {
  const uint32_t c2Bytes = C2FieldBytes(c2);
  if (request.subchannel) {
    std::memmove(out.bytes.data() + kSubAt, out.bytes.data() + kAudioSectorBytes + c2Bytes,
                 kRawSubchannelBytes);
    out.hasSubchannel = true;
  }
  std::fill(out.bytes.begin() + kAudioSectorBytes + c2Bytes, out.bytes.begin() + kSubAt, uint8_t{0});
  out.hasC2 = c2 != C2Field::None;
  out.c2Count = out.hasC2 ? CountC2Errors(out.C2().first(kC2PointerBytes), request.countC2Bytes) : 0;
}

// The raw subchannel of lba into the result, for reads whose command cannot carry it.
void ReadSubchannelInto(ScsiDrive& drive, int32_t lba, const SectorRequest& request, SectorReadResult& out) {
  std::array<uint8_t, kAudioSectorBytes + kRawSubchannelBytes> buffer{};
  const Cdb12 cdb = ReadCdCdb(lba, 1, request.type, kSelectFull, SubChannel::Raw);
  const CommandResult r = SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice,
                                               static_cast<uint32_t>(buffer.size()));
  if (!r.ReadSucceeded()) {
    Fill(out, r);
    return;
  }
  std::copy_n(buffer.begin() + kAudioSectorBytes, kRawSubchannelBytes, out.bytes.begin() + kSubAt);
  out.hasSubchannel = true;
  if (r.senseKey == static_cast<uint8_t>(mmc::SenseKey::RecoveredError) &&
      out.sense.key == mmc::SenseKey::NoSense)
    out.sense = SenseOf(r);
}

// The Plextor READ CD-DA with its C2 pointers. False when the drive rejects the command form.
bool VendorRead(ScsiDrive& drive, int32_t lba, const SectorRequest& request, SectorReadResult& out) {
  std::fill_n(out.bytes.begin(), kC2ReadBytes, uint8_t{0});
  const Cdb12 cdb = VendorReadCdDaCdb(lba, 1);
  const CommandResult r =
      SendCommandWithSense(drive, cdb, std::span<uint8_t>(out.bytes).first(kC2ReadBytes),
                           DataDirection::FromDevice, kAudioSectorBytes + kC2PointerBytes);
  Fill(out, r);
  if (!out.ok) return !RejectsForm(out.sense);
  const SectorRequest withoutSub{request.type, true, false, request.countC2Bytes};
  Arrange(out, withoutSub, C2Field::Block);
  if (request.subchannel) ReadSubchannelInto(drive, lba, request, out);
  return true;
}

// The page 2Ah buffer size (KB) of a MODE SENSE answer, 0 when the page or the field is missing.
uint32_t BufferKBOf(ScsiDrive& drive, std::span<const uint8_t> cdb, bool tenByteHeader) {
  constexpr uint16_t kModeSenseBytes = 255;
  std::vector<uint8_t> buffer(kModeSenseBytes, 0);
  const CommandResult r = SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice);
  if (!r.Succeeded()) return 0;
  DriveCapabilities caps;
  return ParseModePage2A(ReceivedBytes(buffer, r), tenByteHeader, caps) ? caps.bufferSize : 0;
}

// How the C2 forms fared at one sector.
enum class C2Probe {
  Works,         // a form worked; drive.c2Mode names it
  Refused,       // the drive refused every form of the command itself
  SectorFailed,  // the sector could not be read: no answer about C2
};

C2Probe ProbeC2At(ScsiDrive& drive, int32_t lba, bool plextor) {
  std::vector<uint8_t> buffer;
  bool refused = true;
  auto tryForm = [&](std::span<const uint8_t> cdb, uint32_t required) {
    buffer.assign(kC2ReadBytes, 0);
    const CommandResult r = SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice, required);
    if (r.ReadSucceeded()) return true;
    refused = refused && RejectsForm(SenseOf(r));
    return false;
  };
  if (plextor && tryForm(VendorReadCdDaCdb(lba, 1), kAudioSectorBytes + kC2PointerBytes)) {
    drive.c2Mode = C2Mode::Plextor;
    return C2Probe::Works;
  }
  const struct {
    C2Field c2;
    C2Mode mode;
  } kTries[] = {{C2Field::Block, C2Mode::ErrorBlock}, {C2Field::Pointers, C2Mode::ErrorPointers}};
  for (const auto& t : kTries) {
    const Cdb12 cdb = ReadCdCdb(lba, 1, ExpectedType::CdDa, MainChannel::Full, t.c2, SubChannel::None);
    if (tryForm(cdb, ReadCdStride(t.c2, SubChannel::None))) {
      drive.c2Mode = t.mode;
      drive.c2Rejected = false;
      return C2Probe::Works;
    }
  }
  return refused ? C2Probe::Refused : C2Probe::SectorFailed;
}

}  // namespace

mmc::Sense SenseOf(const CommandResult& r) {
  if (!r.sent) return mmc::kNotReadySense;
  return {static_cast<mmc::SenseKey>(r.senseKey), {r.asc, r.ascq}};
}

SectorReadResult ReadSector(ScsiDrive& drive, int32_t lba, const SectorRequest& request) {
  SectorReadResult out;
  if (!drive.handle) {
    out.driveLost = true;
    out.sense = mmc::kNotReadySense;
    return out;
  }
  if (request.c2 && drive.c2Mode == C2Mode::Plextor) {
    if (VendorRead(drive, lba, request, out)) return out;
    drive.c2Mode = C2Mode::ErrorBlock;  // the vendor read is refused: READ CD forms from now on
    out = SectorReadResult{};
  }
  C2Field c2 = request.c2 ? C2FormOf(drive) : C2Field::None;
  for (;;) {
    const CommandResult r = SendReadCd(drive, lba, request, c2, out);
    Fill(out, r);
    if (out.ok) {
      if (c2 == C2Field::Block && drive.c2Mode == C2Mode::None) drive.c2Mode = C2Mode::ErrorBlock;
      Arrange(out, request, c2);
      return out;
    }
    if (c2 == C2Field::None || !RejectsForm(out.sense)) return out;
    // The drive refuses this C2 form: the next one, remembered for every later read.
    if (c2 == C2Field::Block) {
      c2 = C2Field::Pointers;
      drive.c2Mode = C2Mode::ErrorPointers;
    } else {
      c2 = C2Field::None;
      drive.c2Mode = C2Mode::None;
      drive.c2Rejected = true;
    }
  }
}

SectorReadResult MultiReadSector(ScsiDrive& drive, int32_t lba, const SectorRequest& request, int32_t passes,
                                 bool cacheDefeat) {
  SectorReadResult best = ReadSector(drive, lba, request);
  if (!best.ok) return best;
  std::array<uint8_t, kC2PointerBytes> pointers{};
  std::copy_n(best.C2().begin(), kC2PointerBytes, pointers.begin());
  mmc::Sense worst = best.sense;
  for (int32_t pass = 2; pass <= passes; ++pass) {
    if (cacheDefeat) (void)DefeatCache(drive, lba > 0 ? static_cast<uint32_t>(lba) : 0, 0);
    SectorReadResult read = ReadSector(drive, lba, request);
    if (!read.ok) return read;
    if (static_cast<uint8_t>(read.sense.key) > static_cast<uint8_t>(worst.key)) worst = read.sense;
    for (uint32_t i = 0; i < kC2PointerBytes; ++i) pointers[i] |= read.C2()[i];
    if (read.c2Count < best.c2Count) best = read;
  }
  std::copy(pointers.begin(), pointers.end(), best.bytes.begin() + kAudioSectorBytes);
  if (best.hasC2) best.c2Count = CountC2Errors(pointers, request.countC2Bytes);
  best.sense = worst;
  return best;
}

int32_t CountC2Errors(std::span<const uint8_t> pointers, bool countBytes) {
  int32_t count = 0;
  if (countBytes) {
    for (uint8_t b : pointers) count += b != 0 ? 1 : 0;
    return count;
  }
  size_t i = 0;
  for (; i + 8 <= pointers.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, pointers.data() + i, 8);
    count += std::popcount(word);
  }
  for (; i < pointers.size(); ++i) count += std::popcount(pointers[i]);
  return count;
}

bool DetectC2Mode(ScsiDrive& drive, std::span<const uint32_t> sectors) {
  std::string vendor, product;
  const bool plextor = ReadInquiry(drive, vendor, product) && IsPlextorVendor(vendor);
  for (const uint32_t lba : sectors) {
    const C2Probe answer = ProbeC2At(drive, static_cast<int32_t>(lba), plextor);
    if (answer == C2Probe::Works) return true;
    // Every form refused: that is the drive's answer, not the sector's.
    if (answer == C2Probe::Refused) break;
  }
  drive.c2Mode = C2Mode::None;
  return false;
}

bool DetectC2Mode(ScsiDrive& drive) {
  return DetectC2Mode(drive, AudioProbeSectors(drive));
}

uint32_t CacheDefeatTarget(uint32_t lba, uint32_t limit, uint32_t distance) {
  if (lba > distance) return lba - distance;
  const uint64_t ahead = uint64_t{lba} + distance;
  if (limit > 0 && ahead >= limit) return limit > distance ? limit - distance : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(ahead, UINT32_MAX));
}

uint32_t CacheDefeatDistanceForBuffer(uint32_t bufferKB) {
  if (bufferKB == 0) return kUnknownBufferCacheDefeatDistance;
  // A drive keeps up to a buffer of sectors read ahead of the last physical read, and keeps them
  // while the head stays near that range, so a target must lie more than twice the buffer from
  // the sector to be re-read. A third buffer is the margin for read-ahead beyond the size the
  // drive reports (our virtual drive's default caches 1,024 sectors behind a 2,048 KB buffer,
  // which is 892 sectors).
  const uint64_t bufferSectors = (uint64_t{bufferKB} * 1024 + kAudioSectorBytes - 1) / kAudioSectorBytes;
  const uint64_t distance = std::max<uint64_t>(kMinCacheDefeatDistance, 3 * bufferSectors);
  return static_cast<uint32_t>(std::min<uint64_t>(distance, UINT32_MAX));
}

uint32_t CacheDefeatDistance(ScsiDrive& drive) {
  if (drive.cacheDefeatDistance != 0) return drive.cacheDefeatDistance;
  if (!drive.handle) return kUnknownBufferCacheDefeatDistance;
  const Cdb10 sense10 = ModeSense10Cdb(kCapabilitiesPage, 255);
  uint32_t bufferKB = BufferKBOf(drive, sense10, true);
  if (bufferKB == 0) {
    const Cdb6 sense6 = ModeSense6Cdb(kCapabilitiesPage, 255);
    bufferKB = BufferKBOf(drive, sense6, false);
  }
  drive.cacheDefeatDistance = CacheDefeatDistanceForBuffer(bufferKB);
  return drive.cacheDefeatDistance;
}

bool DefeatCache(ScsiDrive& drive, uint32_t lba, uint32_t limit) {
  const uint32_t distance = CacheDefeatDistance(drive);
  auto readAt = [&drive](uint32_t at) {
    std::array<uint8_t, kAudioSectorBytes> scratch{};
    // Any sector type: the far sector may lie in a data track.
    const Cdb12 cdb =
        ReadCdCdb(static_cast<int32_t>(at), 1, ExpectedType::Any, kSelectFull, SubChannel::None);
    return SendCommandWithSense(drive, cdb, scratch, DataDirection::FromDevice, kAudioSectorBytes)
        .ReadSucceeded();
  };
  // A read leaves the cache when it lands outside what the drive may hold around lba: a buffer
  // ahead of it, and the read-ahead of the new position (a third of the distance each).
  const uint32_t reach = distance / 3 * 2;
  auto farEnough = [lba, reach](uint32_t at) { return at > lba ? at - lba > reach : lba - at > reach; };
  std::vector<uint32_t> targets{std::min<uint32_t>(CacheDefeatTarget(lba, limit, distance), INT32_MAX)};
  // A disc too short for the distance: its far end, or its start, whichever is far enough.
  if (limit > 0 && limit - 1 != targets.front()) targets.push_back(limit - 1);
  if (targets.front() != 0) targets.push_back(0);
  for (const uint32_t at : targets) {
    if (farEnough(at) && readAt(at)) return true;
  }
  // Nothing is far enough by the buffer the drive reports (which may be larger than its read
  // cache): the farthest sector that reads is the best there is, but not a promise.
  std::sort(targets.begin(), targets.end(), [lba](uint32_t a, uint32_t b) {
    const uint32_t da = a > lba ? a - lba : lba - a;
    const uint32_t db = b > lba ? b - lba : lba - b;
    return da > db;
  });
  for (const uint32_t at : targets) {
    if (!farEnough(at) && readAt(at)) return false;
  }
  return false;
}

uint32_t TransferLimit(const ScsiDrive& drive) {
  return drive.handle ? drive.handle->MaxTransferBytes() : 0;
}

uint32_t SectorsPerTransfer(const ScsiDrive& drive, uint32_t stride, uint32_t wanted) {
  const uint32_t limit = TransferLimit(drive);
  if (limit == 0 || stride == 0) return std::max<uint32_t>(wanted, 1);
  return std::clamp<uint32_t>(limit / stride, 1, std::max<uint32_t>(wanted, 1));
}

uint32_t BatchSectors(const ScsiDrive& drive, const SectorRequest& request) {
  const C2Field c2 = request.c2 ? C2FormOf(drive) : C2Field::None;
  const SubChannel sub = request.subchannel ? SubChannel::Raw : SubChannel::None;
  return SectorsPerTransfer(drive, ReadCdStride(c2, sub), kBatchSectors);
}

bool ReadSectorBatch(ScsiDrive& drive, int32_t lba, uint32_t count, const SectorRequest& request,
                     std::span<SectorReadResult> out, CommandResult* command) {
  if (command != nullptr) *command = CommandResult{};
  if (!drive.handle || count == 0 || count > out.size() || count > BatchSectors(drive, request)) return false;
  // The vendor read carries no subchannel and answers one sector well: those go one by one.
  if (request.c2 && drive.c2Mode == C2Mode::Plextor) return false;
  const C2Field c2 = request.c2 ? C2FormOf(drive) : C2Field::None;
  const SubChannel sub = request.subchannel ? SubChannel::Raw : SubChannel::None;
  const uint32_t stride = ReadCdStride(c2, sub);
  std::vector<uint8_t>& buffer = drive.batchBuffer;
  buffer.assign(size_t{count} * stride, 0);
  const Cdb12 cdb = ReadCdCdb(lba, count, request.type, ReadCdSelection(MainChannel::Full, c2), sub);
  const CommandResult r = SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice,
                                               static_cast<uint32_t>(buffer.size()));
  if (command != nullptr) *command = r;
  if (!r.ReadSucceeded()) return false;
  if (c2 == C2Field::Block && drive.c2Mode == C2Mode::None) drive.c2Mode = C2Mode::ErrorBlock;
  for (uint32_t k = 0; k < count; ++k) {
    SectorReadResult& one = out[k];
    one = SectorReadResult{};
    Fill(one, r);
    std::copy_n(buffer.begin() + size_t{k} * stride, stride, one.bytes.begin());
    Arrange(one, request, c2);
  }
  return true;
}

CommandResult ReadCdSectors(ScsiDrive& drive, int32_t lba, uint32_t count, std::span<uint8_t> out,
                            SubChannel sub, C2Field c2) {
  const uint32_t stride = ReadCdStride(c2, sub);
  const uint64_t bytes = uint64_t{count} * stride;
  if (count == 0 || count > 0xFFFFFF || bytes > out.size() || bytes > UINT32_MAX) return CommandResult{};
  const std::span<uint8_t> buffer = out.first(static_cast<size_t>(bytes));
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  const uint8_t selection = ReadCdSelection(MainChannel::Full, c2);
  // A transfer the system's path to the drive cannot carry fails whole: it goes in pieces.
  const uint32_t piece = SectorsPerTransfer(drive, stride, count);
  CommandResult r;
  uint32_t moved = 0;
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(piece, count - done);
    const std::span<uint8_t> part = buffer.subspan(size_t{done} * stride, size_t{n} * stride);
    const Cdb12 cdb = ReadCdCdb(lba + static_cast<int32_t>(done), n, ExpectedType::CdDa, selection, sub);
    r = SendCommandWithSense(drive, cdb, part, DataDirection::FromDevice, static_cast<uint32_t>(part.size()));
    const bool partRead = r.ReadSucceeded();
    const uint32_t partMoved = r.transferred;
    r.transferred = moved + partMoved;
    r.required = static_cast<uint32_t>(bytes);
    if (!partRead) return r;
    moved += partMoved;
    done += n;
  }
  return r;
}

}  // namespace kestrune::drive
