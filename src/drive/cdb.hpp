// Command descriptor blocks, one named builder per MMC command, written as bytes.
//
// Every feature builds its commands here; no CDB is indexed by hand anywhere else.
#pragma once

#include <array>
#include <cstdint>

#include "drive/bytes.hpp"
#include "mmc/operations.hpp"

namespace kestrune::drive {

using Cdb6 = std::array<uint8_t, 6>;
using Cdb10 = std::array<uint8_t, 10>;
using Cdb12 = std::array<uint8_t, 12>;

namespace opcode = mmc::opcode;

// READ CD byte 1, bits 4-2: the sector type the drive must find.
enum class ExpectedType : uint8_t { Any = 0x00, CdDa = 0x04, Mode1 = 0x08, Mode2 = 0x0C };

// READ CD byte 9 without the C2 bits: which parts of the main channel are returned.
enum class MainChannel : uint8_t {
  None = 0x00,
  UserData = 0x10,  // user data only
  Full = 0xF8,      // sync, all headers, user data, EDC/ECC (for CD-DA: the 2352 audio bytes)
};

// READ CD byte 9, bits 2-1: the C2 error information appended after the main channel.
enum class C2Field : uint8_t {
  None = 0x00,
  Pointers = 0x02,  // 294 bytes, one bit per main channel byte
  Block = 0x04,     // 294 pointer bytes, the block error byte and a pad byte (296)
};

// READ CD byte 10: the subchannel appended after the C2 field.
enum class SubChannel : uint8_t {
  None = 0x00,
  Raw = 0x01,         // 96 bytes of raw interleaved P-W
  FormattedQ = 0x02,  // 16 bytes of de-interleaved Q
  Rw = 0x04,          // 96 bytes of de-interleaved, corrected R-W
};

inline constexpr uint32_t kAudioSectorBytes = 2352;
inline constexpr uint32_t kC2PointerBytes = 294;
inline constexpr uint32_t kC2BlockBytes = 296;
inline constexpr uint32_t kRawSubchannelBytes = 96;
inline constexpr uint32_t kFormattedQBytes = 16;

inline constexpr uint32_t C2FieldBytes(C2Field c2) {
  return c2 == C2Field::Block ? kC2BlockBytes : c2 == C2Field::Pointers ? kC2PointerBytes : 0;
}
inline constexpr uint32_t SubChannelBytes(SubChannel sub) {
  return sub == SubChannel::FormattedQ ? kFormattedQBytes : sub == SubChannel::None ? 0 : kRawSubchannelBytes;
}
// Bytes per sector of a CD-DA READ CD with the full main channel: audio, then C2, then subchannel.
inline constexpr uint32_t ReadCdStride(C2Field c2, SubChannel sub) {
  return kAudioSectorBytes + C2FieldBytes(c2) + SubChannelBytes(sub);
}

inline constexpr uint8_t ReadCdSelection(MainChannel main, C2Field c2) {
  return static_cast<uint8_t>(static_cast<uint8_t>(main) | static_cast<uint8_t>(c2));
}

// READ CD (0xBE). A negative LBA (lead-in overread) goes out as its two's complement; the transfer
// length is 24 bits.
inline Cdb12 ReadCdCdb(int32_t lba, uint32_t count, ExpectedType type, uint8_t selection, SubChannel sub) {
  Cdb12 c{};
  c[0] = opcode::kReadCd;
  c[1] = static_cast<uint8_t>(type);
  PutBe32(c, 2, static_cast<uint32_t>(lba));
  PutBe24(c, 6, count & 0xFFFFFFu);
  c[9] = selection;
  c[10] = static_cast<uint8_t>(sub);
  return c;
}
inline Cdb12 ReadCdCdb(int32_t lba, uint32_t count, ExpectedType type, MainChannel main, C2Field c2,
                       SubChannel sub) {
  return ReadCdCdb(lba, count, type, ReadCdSelection(main, c2), sub);
}

// READ TOC/PMA/ATIP (0x43). format: 0 TOC, 1 session information, 2 full TOC, 5 CD-TEXT.
namespace toc_format {
inline constexpr uint8_t kToc = 0x00;
inline constexpr uint8_t kSessionInfo = 0x01;
inline constexpr uint8_t kFullToc = 0x02;
inline constexpr uint8_t kCdText = 0x05;
}  // namespace toc_format
inline constexpr uint8_t kLeadOutTrack = 0xAA;

inline Cdb10 ReadTocCdb(uint8_t format, uint8_t track, uint16_t allocation, bool msf = false) {
  Cdb10 c{};
  c[0] = opcode::kReadToc;
  c[1] = msf ? 0x02 : 0x00;
  c[2] = format & 0x0F;
  c[6] = track;
  PutBe16(c, 7, allocation);
  return c;
}

// SET CD SPEED (0xBB); speeds in kB/s, 0xFFFF = maximum.
inline Cdb12 SetCdSpeedCdb(uint16_t readKBs, uint16_t writeKBs = 0xFFFF) {
  Cdb12 c{};
  c[0] = opcode::kSetCdSpeed;
  PutBe16(c, 2, readKBs);
  PutBe16(c, 4, writeKBs);
  return c;
}

// SEEK(10) (0x2B).
inline Cdb10 SeekCdb(uint32_t lba) {
  Cdb10 c{};
  c[0] = opcode::kSeek10;
  PutBe32(c, 2, lba);
  return c;
}

// INQUIRY (0x12); evpd with a vital product data page (0x80 = unit serial number).
inline constexpr uint8_t kVpdUnitSerialNumber = 0x80;
inline Cdb6 InquiryCdb(uint16_t allocation, bool evpd = false, uint8_t page = 0) {
  Cdb6 c{};
  c[0] = opcode::kInquiry;
  c[1] = evpd ? 0x01 : 0x00;
  c[2] = evpd ? page : 0;
  PutBe16(c, 3, allocation);
  return c;
}

// MODE SENSE (0x5A / 0x1A). Page 0x2A is the CD/DVD capabilities and mechanical status page.
inline constexpr uint8_t kCapabilitiesPage = 0x2A;
enum class PageControl : uint8_t { Current = 0, Changeable = 1, Default = 2, Saved = 3 };
inline constexpr uint8_t kModeSenseDisableBlockDescriptors = 0x08;

inline Cdb10 ModeSense10Cdb(uint8_t page, uint16_t allocation, PageControl pc = PageControl::Current,
                            bool disableBlockDescriptors = false) {
  Cdb10 c{};
  c[0] = opcode::kModeSense10;
  c[1] = disableBlockDescriptors ? kModeSenseDisableBlockDescriptors : 0x00;
  c[2] = static_cast<uint8_t>((static_cast<uint8_t>(pc) << 6) | (page & 0x3F));
  PutBe16(c, 7, allocation);
  return c;
}
inline Cdb6 ModeSense6Cdb(uint8_t page, uint8_t allocation, PageControl pc = PageControl::Current) {
  Cdb6 c{};
  c[0] = opcode::kModeSense6;
  c[2] = static_cast<uint8_t>((static_cast<uint8_t>(pc) << 6) | (page & 0x3F));
  c[4] = allocation;
  return c;
}

// GET CONFIGURATION (0x46). RT 2: only the named feature.
namespace requested_type {
inline constexpr uint8_t kAll = 0x00;
inline constexpr uint8_t kCurrent = 0x01;
inline constexpr uint8_t kOne = 0x02;
}  // namespace requested_type
namespace feature {
inline constexpr uint16_t kCore = 0x0001;
inline constexpr uint16_t kCdRead = 0x001E;
inline constexpr uint16_t kCdTrackAtOnce = 0x002D;
inline constexpr uint16_t kCdMastering = 0x002E;  // SAO/DAO
inline constexpr uint16_t kBdRead = 0x0040;
inline constexpr uint16_t kBdWrite = 0x0041;
inline constexpr uint16_t kBufferUnderrunProtection = 0x0107;
}  // namespace feature

inline Cdb10 GetConfigurationCdb(uint8_t requestedType, uint16_t startingFeature, uint16_t allocation) {
  Cdb10 c{};
  c[0] = opcode::kGetConfiguration;
  c[1] = requestedType & 0x03;
  PutBe16(c, 2, startingFeature);
  PutBe16(c, 7, allocation);
  return c;
}

// GET PERFORMANCE (0xAC). type 0x03: write speed descriptors.
inline constexpr uint8_t kPerformanceWriteSpeed = 0x03;
inline Cdb12 GetPerformanceCdb(uint8_t dataType, uint32_t startLba, uint16_t maxDescriptors, uint8_t type) {
  Cdb12 c{};
  c[0] = opcode::kGetPerformance;
  c[1] = dataType;
  PutBe32(c, 2, startLba);
  PutBe16(c, 8, maxDescriptors);
  c[10] = type;
  return c;
}

// READ SUB-CHANNEL (0x42). format 1: current position, 2: media catalogue number, 3: ISRC.
namespace subchannel_format {
inline constexpr uint8_t kCurrentPosition = 0x01;
inline constexpr uint8_t kMcn = 0x02;
inline constexpr uint8_t kIsrc = 0x03;
}  // namespace subchannel_format
inline Cdb10 ReadSubChannelCdb(uint8_t format, uint8_t track, uint16_t allocation, bool msf = true,
                               bool subQ = true) {
  Cdb10 c{};
  c[0] = opcode::kReadSubChannel;
  c[1] = msf ? 0x02 : 0x00;
  c[2] = subQ ? 0x40 : 0x00;
  c[3] = format;
  c[6] = track;
  PutBe16(c, 7, allocation);
  return c;
}

// Plextor READ CD-DA (0xD8): 24-bit transfer length in bytes 6-8, byte 9 the data selection
// (0x02: audio followed by its C2 bytes).
inline constexpr uint8_t kVendorReadAudioC2 = 0x02;
inline Cdb12 VendorReadCdDaCdb(int32_t lba, uint32_t count, uint8_t selection = kVendorReadAudioC2) {
  Cdb12 c{};
  c[0] = opcode::kVendorReadCdDa;
  PutBe32(c, 2, static_cast<uint32_t>(lba));
  PutBe24(c, 6, count & 0xFFFFFFu);
  c[9] = selection;
  return c;
}

// START STOP UNIT (0x1B): loadEject with start false opens the tray.
inline Cdb6 StartStopUnitCdb(bool start, bool loadEject) {
  Cdb6 c{};
  c[0] = opcode::kStartStopUnit;
  c[4] = static_cast<uint8_t>((loadEject ? 0x02 : 0x00) | (start ? 0x01 : 0x00));
  return c;
}

inline Cdb6 TestUnitReadyCdb() {
  return Cdb6{};
}

}  // namespace kestrune::drive
