#include "drive/sector_read.hpp"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "drive/capabilities.hpp"

namespace kestrune::drive {

namespace {

constexpr uint32_t kC2ReadBytes = kAudioSectorBytes + kC2BlockBytes;      // 2648
constexpr uint32_t kC2SubReadBytes = kC2ReadBytes + kRawSubchannelBytes;  // 2744
constexpr uint8_t kSelectFull = ReadCdSelection(MainChannel::Full, C2Field::None);
constexpr uint8_t kSelectPointers = ReadCdSelection(MainChannel::Full, C2Field::Pointers);
constexpr uint8_t kSelectBlock = ReadCdSelection(MainChannel::Full, C2Field::Block);

struct Sense {
  uint8_t key = 0, asc = 0, ascq = 0;
};

void WriteSense(const Sense& s, uint8_t* senseKey, uint8_t* asc, uint8_t* ascq) {
  if (senseKey) *senseKey = s.key;
  if (asc) *asc = s.asc;
  if (ascq) *ascq = s.ascq;
}

Sense SenseOf(const CommandResult& r) {
  if (!r.sent) return {2, 0, 0};  // closed drive: NOT READY
  return {r.senseKey, r.asc, r.ascq};
}

// One sector into a fresh zero-filled buffer, so stale bytes of an earlier read are never taken
// for new data.
CommandResult SendRead(ScsiDrive& drive, std::span<const uint8_t> cdb, std::vector<uint8_t>& buffer,
                       uint32_t bytes, uint32_t required) {
  buffer.assign(bytes, 0);
  return SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice, required);
}

bool VendorRead(ScsiDrive& drive, int32_t lba, std::span<uint8_t> audio, int32_t& c2Count,
                std::span<uint8_t> c2Block, bool countBytes, Sense& sense) {
  std::vector<uint8_t> buffer;
  const Cdb12 cdb = VendorReadCdDaCdb(lba, 1);
  const CommandResult r = SendRead(drive, cdb, buffer, kC2ReadBytes, kAudioSectorBytes + kC2PointerBytes);
  sense = SenseOf(r);
  if (!r.ReadSucceeded()) return false;
  const std::span<const uint8_t> data(buffer);
  std::copy_n(data.begin(), kAudioSectorBytes, audio.begin());
  c2Count = CountC2Errors(data.subspan(kAudioSectorBytes, kC2PointerBytes), countBytes);
  if (!c2Block.empty()) std::copy_n(data.begin() + kAudioSectorBytes, kC2BlockBytes, c2Block.begin());
  return true;
}

bool SingleRead(ScsiDrive& drive, int32_t lba, std::span<uint8_t> audio, std::span<uint8_t> sub96,
                int32_t& c2Count, std::span<uint8_t> c2Block, bool countBytes, Sense& sense) {
  if (drive.c2Mode == C2Mode::Plextor)
    return VendorRead(drive, lba, audio, c2Count, c2Block, countBytes, sense);
  if (!drive.handle) {
    sense = {2, 0, 0};
    return false;
  }
  const bool withSub = !sub96.empty();
  const SubChannel sub = withSub ? SubChannel::Raw : SubChannel::None;
  const uint32_t bytes = withSub ? kC2SubReadBytes : kC2ReadBytes;
  // Drives left in None still get both attempts: some accept only the pointer form.
  std::vector<uint8_t> buffer;
  C2Field used = C2Field::None;
  bool ok = false;
  for (C2Field c2 : {C2Field::Block, C2Field::Pointers}) {
    if (c2 == C2Field::Block && drive.c2Mode == C2Mode::ErrorPointers) continue;
    const uint8_t selection = c2 == C2Field::Block ? kSelectBlock : kSelectPointers;
    const Cdb12 cdb = ReadCdCdb(lba, 1, ExpectedType::CdDa, selection, sub);
    const CommandResult r = SendRead(drive, cdb, buffer, bytes, ReadCdStride(c2, sub));
    sense = SenseOf(r);
    if (r.ReadSucceeded()) {
      used = c2;
      ok = true;
      break;
    }
  }
  if (!ok) return false;
  const std::span<const uint8_t> data(buffer);
  std::copy_n(data.begin(), kAudioSectorBytes, audio.begin());
  c2Count = CountC2Errors(data.subspan(kAudioSectorBytes, kC2PointerBytes), countBytes);
  const uint32_t c2Bytes = C2FieldBytes(used);
  if (!c2Block.empty()) {
    std::fill_n(c2Block.begin(), kC2BlockBytes, uint8_t{0});
    std::copy_n(data.begin() + kAudioSectorBytes, c2Bytes, c2Block.begin());
  }
  if (withSub) std::copy_n(data.begin() + kAudioSectorBytes + c2Bytes, kRawSubchannelBytes, sub96.begin());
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

}  // namespace

void ReadAwayFrom(ScsiDrive& drive, int32_t lba) {
  std::vector<uint8_t> scratch;
  for (const int32_t away : MultiReadAwayTargets(lba, CacheDefeatDistance(drive))) {
    // Any sector type: the far sector may lie in a data track.
    const Cdb12 cdb = ReadCdCdb(away, 1, ExpectedType::Any, kSelectFull, SubChannel::None);
    if (SendRead(drive, cdb, scratch, kAudioSectorBytes, 0).Succeeded()) return;
  }
}

int32_t CountC2Errors(std::span<const uint8_t> pointers, bool countBytes) {
  int32_t count = 0;
  for (uint8_t b : pointers) count += countBytes ? (b != 0 ? 1 : 0) : std::popcount(b);
  return count;
}

void MultiReadMerge::AddPass(std::span<const uint8_t> audio, std::span<const uint8_t> c2Block, int32_t count,
                             uint8_t passSenseKey, uint8_t passAsc, uint8_t passAscq) {
  if (passSenseKey > senseKey) {
    senseKey = passSenseKey;
    asc = passAsc;
    ascq = passAscq;
  }
  const size_t pointerBytes = std::min<size_t>(c2Block.size(), kC2PointerBytes);
  for (size_t i = 0; i < pointerBytes; ++i) c2[i] |= c2Block[i];
  if (count < bestCount && audio.size() >= kAudioSectorBytes) {
    std::copy_n(audio.begin(), kAudioSectorBytes, bestAudio.begin());
    bestCount = count;
  }
}

int32_t MultiReadMerge::MergedCount(bool countBytes) const {
  return CountC2Errors(std::span<const uint8_t>(c2.data(), kC2PointerBytes), countBytes);
}

bool DetectC2Mode(ScsiDrive& drive) {
  std::vector<uint8_t> buffer;
  std::string vendor, product;
  if (ReadInquiry(drive, vendor, product) && IsPlextorVendor(vendor)) {
    const Cdb12 cdb = VendorReadCdDaCdb(0, 1);
    if (SendRead(drive, cdb, buffer, kC2ReadBytes, kAudioSectorBytes + kC2PointerBytes).ReadSucceeded()) {
      drive.c2Mode = C2Mode::Plextor;
      return true;
    }
  }
  const struct {
    C2Field c2;
    C2Mode mode;
  } kTries[] = {{C2Field::Block, C2Mode::ErrorBlock}, {C2Field::Pointers, C2Mode::ErrorPointers}};
  for (const auto& t : kTries) {
    const Cdb12 cdb = ReadCdCdb(0, 1, ExpectedType::CdDa, MainChannel::Full, t.c2, SubChannel::None);
    if (SendRead(drive, cdb, buffer, kC2ReadBytes, ReadCdStride(t.c2, SubChannel::None)).ReadSucceeded()) {
      drive.c2Mode = t.mode;
      return true;
    }
  }
  drive.c2Mode = C2Mode::None;
  return false;
}

bool ReadAudioSector(ScsiDrive& drive, int32_t lba, std::span<uint8_t> audio, std::span<uint8_t> sub96,
                     int32_t& c2Count, std::span<uint8_t> c2Block, const ReadOptions& options,
                     uint8_t* senseKey, uint8_t* asc, uint8_t* ascq) {
  if (audio.size() < kAudioSectorBytes || (!sub96.empty() && sub96.size() < kRawSubchannelBytes) ||
      (!c2Block.empty() && c2Block.size() < kC2BlockBytes)) {
    WriteSense({5, 0x24, 0}, senseKey, asc, ascq);  // ILLEGAL REQUEST, invalid field
    return false;
  }
  if (!(options.multiRead && options.passes > 1)) {
    Sense sense;
    const bool ok = SingleRead(drive, lba, audio, sub96, c2Count, c2Block, options.countBytes, sense);
    WriteSense(sense, senseKey, asc, ascq);
    return ok;
  }

  MultiReadMerge merge;
  std::array<uint8_t, kAudioSectorBytes> passAudio{};
  std::array<uint8_t, kC2BlockBytes> passC2{};
  for (int32_t pass = 1; pass <= options.passes; ++pass) {
    if (pass > 1 && options.cacheDefeat) ReadAwayFrom(drive, lba);
    int32_t passCount = 0;
    Sense sense;
    if (!SingleRead(drive, lba, passAudio, sub96, passCount, passC2, options.countBytes, sense)) {
      WriteSense(sense, senseKey, asc, ascq);
      return false;
    }
    merge.AddPass(passAudio, passC2, passCount, sense.key, sense.asc, sense.ascq);
  }
  c2Count = merge.MergedCount(options.countBytes);
  std::copy(merge.bestAudio.begin(), merge.bestAudio.end(), audio.begin());
  if (!c2Block.empty()) std::copy(merge.c2.begin(), merge.c2.end(), c2Block.begin());
  WriteSense({merge.senseKey, merge.asc, merge.ascq}, senseKey, asc, ascq);
  return true;
}

bool ReadSectorWithSubchannel(ScsiDrive& drive, int32_t lba, std::span<uint8_t> audio,
                              std::span<uint8_t> sub96) {
  if (audio.size() < kAudioSectorBytes || sub96.size() < kRawSubchannelBytes) return false;
  std::vector<uint8_t> buffer;
  const Cdb12 cdb = ReadCdCdb(lba, 1, ExpectedType::CdDa, kSelectFull, SubChannel::Raw);
  const uint32_t bytes = ReadCdStride(C2Field::None, SubChannel::Raw);
  if (!SendRead(drive, cdb, buffer, bytes, bytes).Succeeded()) return false;
  std::copy_n(buffer.begin(), kAudioSectorBytes, audio.begin());
  std::copy_n(buffer.begin() + kAudioSectorBytes, kRawSubchannelBytes, sub96.begin());
  return true;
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

std::vector<int32_t> MultiReadAwayTargets(int32_t lba, uint32_t driveDistance) {
  const uint32_t from = lba > 0 ? static_cast<uint32_t>(lba) : 0;
  const uint32_t far = std::max(static_cast<uint32_t>(kMultiReadCacheDistance), driveDistance);
  const uint32_t candidates[] = {CacheDefeatTarget(from, 0, far), CacheDefeatTarget(from, 0, driveDistance),
                                 0};
  std::vector<int32_t> targets;
  for (const uint32_t c : candidates) {
    const auto target = static_cast<int32_t>(std::min<uint32_t>(c, INT32_MAX));
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
  }
  return targets;
}

bool DefeatCache(ScsiDrive& drive, uint32_t lba, uint32_t limit) {
  const uint32_t target = CacheDefeatTarget(lba, limit, CacheDefeatDistance(drive));
  const Cdb10 seek = SeekCdb(target);
  if (SendCommand(drive, seek, {}, DataDirection::None)) return true;
  // Some drives reject SEEK(10); a read there moves the head just as well.
  std::vector<uint8_t> scratch;
  const Cdb12 read =
      ReadCdCdb(static_cast<int32_t>(target), 1, ExpectedType::CdDa, kSelectFull, SubChannel::None);
  return SendRead(drive, read, scratch, kAudioSectorBytes, kAudioSectorBytes).Succeeded();
}

CommandResult ReadCdSectors(ScsiDrive& drive, int32_t lba, uint32_t count, std::span<uint8_t> out,
                            SubChannel sub, C2Field c2) {
  const uint64_t bytes = uint64_t{count} * ReadCdStride(c2, sub);
  if (count == 0 || count > 0xFFFFFF || bytes > out.size() || bytes > UINT32_MAX) return CommandResult{};
  const std::span<uint8_t> buffer = out.first(static_cast<size_t>(bytes));
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  const Cdb12 cdb = ReadCdCdb(lba, count, ExpectedType::CdDa, ReadCdSelection(MainChannel::Full, c2), sub);
  return SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice, static_cast<uint32_t>(bytes));
}

}  // namespace kestrune::drive
