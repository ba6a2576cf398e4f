// Reading the disc: READ CD, the vendor READ CD-DA, SEEK(10); the readable area, the read offset,
// the read-ahead cache and the time each read takes.
#include "emu/drive/virtual_drive_impl.hpp"
#include "emu/model/disc_layout.hpp"
#include "emu/model/subchannel.hpp"

namespace kestrune::emu {

namespace {

constexpr uint32_t kMaxSectorsPerCommand = 65536;
constexpr uint64_t kCacheHitNs = 20'000;                // a buffered sector crosses the interface
constexpr uint64_t kUnreadableRetryNs = 1'000'000'000;  // the drive retries a bad sector before giving up

enum class Expected : uint8_t { Any = 0, CdDa = 1, Mode1 = 2, Mode2 = 3, Mode2Form1 = 4, Mode2Form2 = 5 };

bool TypeMatches(uint8_t expected, TrackType type) {
  switch (static_cast<Expected>(expected)) {
    case Expected::Any:
      return true;
    case Expected::CdDa:
      return type == TrackType::Audio;
    case Expected::Mode1:
      return type == TrackType::Mode1;
    default:
      return type == TrackType::Mode2;
  }
}

int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The main channel bytes READ CD byte 9 selects from a sector of this type.
void AppendMain(VirtualDriveImpl::Command& c, uint8_t flags, TrackType type,
                std::span<const uint8_t, 2352> s) {
  const auto part = [&](size_t from, size_t to) { c.Append(s.subspan(from, to - from)); };
  if (type == TrackType::Audio) {
    if (flags & 0x10) part(0, 2352);  // for CD-DA every byte is user data
    return;
  }
  const uint8_t headers = (flags >> 5) & 0x03;
  if (flags & 0x80) part(0, 12);
  if (headers & 0x01) part(12, 16);
  if (type == TrackType::Mode1) {
    if (flags & 0x10) part(16, 2064);
    if (flags & 0x08) part(2064, 2352);
  } else if (flags & 0x10) {
    part(16, 2352);
  }
}

// C2 bytes by READ CD's numbering: 1 the pointers, 2 the pointers with the block error byte (the OR
// of them all) and a pad byte. A sector read without damage flags nothing.
void AppendC2(VirtualDriveImpl::Command& c, uint8_t field, const SectorImage* img) {
  if (field == 0) return;
  if (img == nullptr) {
    c.AppendZeros(field == 1 ? kC2PointerBytes : kC2BlockBytes);
    return;
  }
  c.Append(img->c2);
  if (field == 2) {
    uint8_t any = 0;
    for (uint8_t b : img->c2) any |= b;
    const uint8_t tail[2] = {any, 0};
    c.Append(tail);
  }
}

// Subchannel bytes by READ CD's byte 10 numbering: 1 raw P-W, 2 formatted Q, 4 de-interleaved R-W.
void AppendSub(VirtualDriveImpl::Command& c, uint8_t selection, std::span<const uint8_t, 96> sub) {
  if (selection == 1) {
    c.Append(sub);
  } else if (selection == 2) {
    c.Append(FormattedQ(GetQ(sub)));
  } else if (selection == 4) {
    std::array<uint8_t, 96> rw{};
    for (size_t i = 0; i < 96; ++i) rw[i] = sub[i] & 0x3F;
    c.Append(rw);
  }
}

}  // namespace

uint64_t VirtualDriveImpl::HeadMoveNs(int64_t lba) {
  const uint64_t ns = TimingModel::SeekNs(head_, lba);
  if (ns == 0) return 0;
  return ns + TimingModel::SeekJitterNs(model_.drive.seekJitterMs, head_, lba, ++seeks_);
}

bool VirtualDriveImpl::Readable(int64_t lba) const {
  if (lba < kFirstReadableLba) return false;
  if (lba < 0) return model_.drive.overreadLeadIn;
  const Position where = Locate(model_.disc, lba);
  if (where.region == Region::Track) return true;
  if (!model_.drive.overreadLeadOut) return false;
  return lba < model_.disc.LeadOut() + kLeadOutFrames;  // the lead-out area, and the gaps between sessions
}

const std::array<uint8_t, 2352>& VirtualDriveImpl::TrueSectorCached(int64_t lba) const {
  for (const MemoEntry& e : memo_) {
    if (e.lba == lba) return e.bytes;
  }
  MemoEntry& slot = memo_[memoNext_];
  memoNext_ = (memoNext_ + 1) % memo_.size();
  slot.lba = lba;
  content_.Sector(lba, slot.bytes);
  return slot.bytes;
}

void VirtualDriveImpl::DeliveredMain(int64_t lba, std::span<uint8_t, 2352> out) const {
  const int32_t offset = model_.drive.readOffset;
  if (offset == 0 || content_.TypeAt(lba) != TrackType::Audio) {
    content_.Sector(lba, out);  // made where it is delivered
    return;
  }
  const int64_t firstSample = lba * kSamplesPerSector - offset;
  const int64_t source = FloorDiv(firstSample, kSamplesPerSector);
  const auto skip = static_cast<size_t>(4 * (firstSample - source * kSamplesPerSector));
  const int64_t end = model_.disc.LeadOut() + kLeadOutFrames;
  const auto available = [&](int64_t s) {
    return s >= kFirstReadableLba && s < end && content_.TypeAt(s) == TrackType::Audio;
  };
  const size_t head = kSectorBytes - skip;
  if (available(source)) {
    const auto& a = TrueSectorCached(source);
    std::copy(a.begin() + static_cast<std::ptrdiff_t>(skip), a.end(), out.begin());
  } else {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(head), uint8_t{0});
  }
  if (skip == 0) return;
  if (available(source + 1)) {
    const auto& b = TrueSectorCached(source + 1);
    std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(skip),
              out.begin() + static_cast<std::ptrdiff_t>(head));
  } else {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(head), out.end(), uint8_t{0});
  }
}

// The subchannel a read asks for, made only then; raw P-W straight into the answer.
void VirtualDriveImpl::DeliverSub(Command& c, int64_t lba, uint8_t selection,
                                  const SectorImage* image) const {
  if (selection == 0) return;
  if (image != nullptr) {
    AppendSub(c, selection, image->sub);
  } else if (selection == 1) {
    c.Produce<kSubchannelBytes>([&](std::span<uint8_t, 96> out) { content_.Subchannel(lba, out); });
  } else {
    std::array<uint8_t, kSubchannelBytes> sub;
    content_.Subchannel(lba, sub);
    AppendSub(c, selection, sub);
  }
}

void VirtualDriveImpl::PhysicalImage(int64_t lba, double speedX, SectorImage& image) {
  image.outcome = ReadOutcome::Good;
  image.c2.fill(0);
  image.slowMs = 0;
  DeliveredMain(lba, image.data);
  content_.Subchannel(lba, image.sub);
  faults_.ApplyPhysicalRead(lba, speedX, image);
}

VirtualDriveImpl::SectorRead VirtualDriveImpl::ReadSector(int64_t lba, Command& c) {
  SectorRead read;
  // Only a sector under a fault needs an image of its own: any other read gives the true content.
  const bool damaged = faults_.Affects(lba);
  if (cache_.Holds(lba)) {
    // Served from the buffer. A sector read ahead is taken from the disc when it is first asked
    // for, at the speed of the read that started the read-ahead.
    if (damaged) {
      read.image = cache_.Copy(lba);
      if (read.image == nullptr) {
        PhysicalImage(lba, cache_.SpeedX(), scratch_);
        read.image = &cache_.Keep(lba, scratch_);
      }
      read.outcome = read.image->outcome;
    }
    if (timing_.Timed()) {
      const uint64_t ready = cache_.ReadyNs(lba);
      const uint64_t now = commandStartNs_ + c.durationNs;
      if (ready > now) c.durationNs += ready - now;
    }
    c.durationNs += kCacheHitNs;
    head_ = lba + 1;
    return read;
  }
  read.physical = true;
  const double speed = SpeedX();
  uint32_t slowMs = 0;
  if (damaged) {
    PhysicalImage(lba, speed, scratch_);
    read.image = &scratch_;
    read.outcome = scratch_.outcome;
    slowMs = scratch_.slowMs;
  }
  c.durationNs += HeadMoveNs(lba) + TimingModel::SectorNs(speed) + uint64_t{slowMs} * 1'000'000;
  head_ = lba + 1;
  if (read.outcome == ReadOutcome::Unreadable) {
    c.durationNs += kUnreadableRetryNs;
    return read;
  }
  if (cache_.Sectors() == 0) return read;
  // Read ahead from here, within what the drive can read and up to the next sector it would fail on.
  int64_t last = lba + cache_.Sectors();
  if (model_.drive.overreadLeadOut) {
    last = std::min(last, model_.disc.LeadOut() + kLeadOutFrames - 1);
  } else {
    const Position where = Locate(model_.disc, lba);
    last = std::min(last, model_.disc.sessions[where.session].leadOut - 1);
  }
  if (last > lba) last = std::min(last, faults_.FirstFailing(lba + 1, last, speed) - 1);
  cache_.StartReadAhead(lba, last, speed, commandStartNs_ + c.durationNs);
  if (damaged) read.image = &cache_.Keep(lba, scratch_);
  return read;
}

// The journal keeps what a sector read asked for besides the audio, for the scans' tests.
void VirtualDriveImpl::NoteReadSelection(Command& c, uint8_t c2, uint8_t sub) {
  c.entry.c2Selection = c2;
  c.entry.subchannelSelection = sub;
}

void VirtualDriveImpl::ReadCd(Command& c) {
  const uint8_t expected = (c.cdb[1] >> 2) & 0x07;
  const auto lba = static_cast<int64_t>(static_cast<int32_t>(GetBe32(c.cdb, 2)));
  const uint32_t count = GetBe24(c.cdb, 6);
  const uint8_t flags = c.cdb[9];
  const uint8_t c2 = (flags >> 1) & 0x03;
  const uint8_t sub = c.cdb[10] & 0x07;
  const DriveProfile& p = model_.drive;
  c.entry.lba = lba;
  c.entry.count = count;
  NoteReadSelection(c, c2, sub);
  const bool c2Refused = c2 == 3 || (c2 == 1 && !p.c2Pointers) || (c2 == 2 && !p.c2Block);
  const bool subRefused = (sub != 0 && sub != 1 && sub != 2 && sub != 4) ||
                          ((sub == 1 || sub == 4) && !p.rawSubchannel) || (sub == 2 && !p.formattedQ);
  if (expected > 5 || c2Refused || subRefused || count > kMaxSectorsPerCommand) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  if (count == 0) return;
  ReadSectors(
      c, lba, count, [expected](TrackType type) { return TypeMatches(expected, type); },
      [&](int64_t at, TrackType type, const SectorRead& read) {
        if (read.image != nullptr) {
          AppendMain(c, flags, type, read.image->data);
        } else if (type == TrackType::Audio) {
          if (flags & 0x10)
            c.Produce<kSectorBytes>([&](std::span<uint8_t, 2352> out) { DeliveredMain(at, out); });
        } else {
          std::array<uint8_t, kSectorBytes> sector;
          DeliveredMain(at, sector);
          AppendMain(c, flags, type, sector);
        }
        AppendC2(c, c2, read.image);
        DeliverSub(c, at, sub, read.image);
      });
}

void VirtualDriveImpl::VendorReadCdda(Command& c) {
  const auto lba = static_cast<int64_t>(static_cast<int32_t>(GetBe32(c.cdb, 2)));
  const uint32_t count = GetBe24(c.cdb, 6);
  const uint8_t c2 = c.cdb[9];
  const uint8_t sub = c.cdb[10];
  c.entry.lba = lba;
  c.entry.count = count;
  NoteReadSelection(c, c2, sub);
  if (c2 > 2 || sub > 2 || count > kMaxSectorsPerCommand) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  // Byte 10 counts as Plextor's drives count (1 formatted Q, 2 raw P-W), the other way round from
  // READ CD.
  static constexpr uint8_t kReadCdSub[3] = {0, 2, 1};
  const uint8_t readCdSub = kReadCdSub[sub];
  ReadSectors(
      c, lba, count, [](TrackType type) { return type == TrackType::Audio; },
      [&](int64_t at, TrackType, const SectorRead& read) {
        if (read.image != nullptr) {
          c.Append(read.image->data);
        } else {
          c.Produce<kSectorBytes>([&](std::span<uint8_t, 2352> out) { DeliveredMain(at, out); });
        }
        AppendC2(c, c2, read.image);
        DeliverSub(c, at, readCdSub, read.image);
      });
}

// Both read commands: every sector must lie in the readable area and have a type the command
// accepts, else nothing is returned; an unreadable sector ends the transfer with a medium error,
// and a sector read only after retries reports the first such sector as a recovered error.
void VirtualDriveImpl::ReadSectors(Command& c, int64_t lba, uint32_t count, const TypeCheck& typeAccepted,
                                   const SectorSink& deliver) {
  for (int64_t at = lba; at < lba + count; ++at) {
    if (!Readable(at)) {
      c.FailAt(mmc::SenseKey::IllegalRequest, mmc::asc::kLbaOutOfRange, at);
      return;
    }
  }
  int64_t firstRecovered = -1;
  for (int64_t at = lba; at < lba + count; ++at) {
    const TrackType type = content_.TypeAt(at);
    if (!typeAccepted(type)) {
      c.FailAt(mmc::SenseKey::IllegalRequest, mmc::asc::kIllegalModeForTrack, at);
      return;
    }
    const SectorRead read = ReadSector(at, c);
    c.entry.physical = c.entry.physical || read.physical;
    if (read.outcome == ReadOutcome::Unreadable) {
      c.FailAt(mmc::SenseKey::MediumError, mmc::asc::kLecUncorrectable, at);
      return;
    }
    if (read.outcome == ReadOutcome::Recovered && firstRecovered < 0) firstRecovered = at;
    deliver(at, type, read);
  }
  if (firstRecovered >= 0)
    c.FailAt(mmc::SenseKey::RecoveredError, mmc::asc::kRecoveredWithRetries, firstRecovered);
}

// READ(10) reads blocks of the current block size, 2048 bytes: the user data of Mode 1 sectors.
// Audio sectors have no such blocks, so a read that touches one is refused as MMC drives refuse
// it (programs that read CD-DA with READ(10) first set a block size of 2352 with MODE SELECT,
// which this drive does not offer).
void VirtualDriveImpl::Read10(Command& c) {
  const auto lba = static_cast<int64_t>(static_cast<int32_t>(GetBe32(c.cdb, 2)));
  const uint32_t count = GetBe16(c.cdb, 7);
  c.entry.lba = lba;
  c.entry.count = count;
  if (count == 0) return;
  ReadSectors(
      c, lba, count, [](TrackType type) { return type == TrackType::Mode1; },
      [&](int64_t at, TrackType type, const SectorRead& read) {
        if (read.image != nullptr) {
          AppendMain(c, 0x10, type, read.image->data);
        } else {
          std::array<uint8_t, kSectorBytes> sector;
          DeliveredMain(at, sector);
          AppendMain(c, 0x10, type, sector);
        }
      });
}

// SEEK(10), and REZERO UNIT: a seek to LBA 0.
void VirtualDriveImpl::Seek(Command& c) {
  const auto lba = c.cdb[0] == mmc::opcode::kRezeroUnit ? 0 : static_cast<int64_t>(static_cast<int32_t>(GetBe32(c.cdb, 2)));
  c.entry.lba = lba;
  if (!Readable(lba)) {
    c.FailAt(mmc::SenseKey::IllegalRequest, mmc::asc::kLbaOutOfRange, lba);
    return;
  }
  c.durationNs += HeadMoveNs(lba);
  cache_.NoteSeek(lba);
  head_ = lba;
}

}  // namespace kestrune::emu
