// The pass-through request block as the driver reads it: every field at its offset (the table of
// this build's word size; the other is checked when that build compiles), the sense data read
// back, and what counts as success.
#include "platform/win32/spti_block.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace kestrune::platform::win32 {
namespace {

// Copies the value out byte by byte, so the offset needs no alignment for T and no pointer of the
// wrong type is read through. T must be trivially copyable.
template <typename T>
T At(const PassThroughBlock& block, size_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + offset, sizeof value);
  return value;
}

TEST(PassThroughBlock, EveryFieldLiesWhereTheDriverReadsIt) {
  // Ten bytes in a 16-byte field, so the loop below can check that bytes 10 to 15 are cleared.
  const std::array<uint8_t, 10> cdb = {0xBE, 0x04, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x02, 0xF8};
  std::array<uint8_t, 2 * 2448> data{};
  const struct {
    const char* name;
    DataDirection direction;
    uint8_t dataIn;
    uint32_t length;
    uint32_t timeout;
  } cases[] = {
      {"a read", DataDirection::FromDevice, SCSI_IOCTL_DATA_IN, data.size(), 60},
      {"a write", DataDirection::ToDevice, SCSI_IOCTL_DATA_OUT, data.size(), 60},
      {"no data", DataDirection::None, SCSI_IOCTL_DATA_OUT, 0, 60},
  };
  for (const auto& c : cases) {
    PassThroughRequest request;
    request.cdb = cdb;
    // The buffer is set in the "no data" case as well, so the zero length and null pointer
    // expected there must come from the direction.
    request.buffer = data;
    request.direction = c.direction;
    PassThroughBlock block;
    std::memset(&block, 0xAA, sizeof block);  // nothing may be left of an earlier command
    BuildPassThroughBlock(request, data.data(), block);
    const PassThroughLayout& l = kLayout;
    EXPECT_EQ(sizeof block, sizeof(void*) == 8 ? 88u : 76u) << c.name;
    // The length field is compared with the layout's request size, not with sizeof block, which
    // also takes in the sense bytes.
    EXPECT_EQ(At<uint16_t>(block, l.length), l.request) << c.name;
    EXPECT_EQ(At<uint8_t>(block, l.scsiStatus), 0) << c.name;
    EXPECT_EQ(At<uint8_t>(block, l.pathId), 0) << c.name;
    EXPECT_EQ(At<uint8_t>(block, l.targetId), 0) << c.name;
    EXPECT_EQ(At<uint8_t>(block, l.lun), 0) << c.name;
    EXPECT_EQ(At<uint8_t>(block, l.cdbLength), cdb.size()) << c.name;
    EXPECT_EQ(At<uint8_t>(block, l.senseInfoLength), kSenseBytes) << c.name;
    EXPECT_EQ(At<uint8_t>(block, l.dataIn), c.dataIn) << c.name;
    EXPECT_EQ(At<uint32_t>(block, l.dataTransferLength), c.length) << c.name;
    // The request sets no timeout, so the 60 expected here is its default.
    EXPECT_EQ(At<uint32_t>(block, l.timeOutValue), c.timeout) << c.name;
    EXPECT_EQ(At<void*>(block, l.dataBuffer), c.length != 0 ? data.data() : nullptr) << c.name;
    // The driver finds the sense buffer by its offset from the start of the block, not by a
    // pointer.
    EXPECT_EQ(At<uint32_t>(block, l.senseInfoOffset), l.sense) << c.name;
    std::array<uint8_t, 16> cdbField{};
    std::memcpy(cdbField.data(), reinterpret_cast<const uint8_t*>(&block) + l.cdb, cdbField.size());
    for (size_t i = 0; i < cdbField.size(); ++i) {
      EXPECT_EQ(cdbField[i], i < cdb.size() ? cdb[i] : 0) << c.name << ", CDB byte " << i;
    }
    for (size_t i = 0; i < kSenseBytes; ++i) {
      EXPECT_EQ(At<uint8_t>(block, l.sense + i), 0) << c.name << ", sense byte " << i;
    }
  }
}

TEST(PassThroughBlock, TheDriversAnswerIsReadBack) {
  PassThroughBlock block{};
  // CHECK CONDITION with MEDIUM ERROR, unrecovered read error (03/11/00).
  block.request.ScsiStatus = 2;
  block.request.SenseInfoLength = 18;
  block.request.DataTransferLength = 2352;
  // Fixed-format sense data: the key is in the low four bits of byte 2 and the additional code in
  // byte 12. Byte 13, the qualifier, stays 0 from the initialisation.
  block.sense[0] = 0x70;
  block.sense[2] = 0x03;
  block.sense[12] = 0x11;
  const PassThroughResult failed = ReadPassThroughResult(block);
  // osOk stays true although the drive reported an error. It speaks for the request itself, and
  // scsiStatus for the command.
  EXPECT_TRUE(failed.osOk);
  EXPECT_EQ(failed.scsiStatus, 2);
  EXPECT_EQ(failed.senseLength, 18);
  EXPECT_EQ(failed.sense[2] & 0x0F, 0x03);
  EXPECT_EQ(failed.sense[12], 0x11);
  EXPECT_EQ(failed.transferred, 2352u);

  block.request.ScsiStatus = 0;  // GOOD: what lies in the sense buffer is not the drive's answer
  // The block still holds 18 sense bytes from before; the status alone must bring senseLength down
  // to 0.
  const PassThroughResult good = ReadPassThroughResult(block);
  EXPECT_TRUE(good.osOk);
  EXPECT_EQ(good.scsiStatus, 0);
  EXPECT_EQ(good.senseLength, 0);

  block.request.ScsiStatus = 2;
  block.request.SenseInfoLength = 200;  // never more than the buffer holds
  EXPECT_EQ(ReadPassThroughResult(block).senseLength, kSenseBytes);
}

TEST(PassThroughBlock, DataMemoryMeetsTheAdaptersAlignment) {
  // A mask is the alignment minus one: 511 asks for a multiple of 512, and 0 accepts any address.
  for (const ULONG mask : {0ul, 1ul, 3ul, 7ul, 511ul, 4095ul}) {
    std::vector<uint8_t> storage;
    uint8_t* aligned = AlignedBuffer(storage, 2352, mask);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) & mask, 0u) << "mask " << mask;
    // The aligned start may lie up to mask bytes into the storage, and the full 2352 bytes must
    // still fit after it. With mask 511 that can take 2352 + 511 = 2863 bytes.
    EXPECT_GE(storage.data() + storage.size(), aligned + 2352) << "mask " << mask;
  }
}

}  // namespace
}  // namespace kestrune::platform::win32
