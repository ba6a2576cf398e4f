/*
 * Sends command descriptor blocks to an optical drive through the platform handle and turns each
 * answer into a CommandResult holding OS outcome, SCSI status, byte count and decoded sense. The
 * inquiry, speed and length-prefixed reads all go through SendCommandWithSense, which needs an
 * open handle and otherwise reports the command as not sent. Opening and closing also reset the
 * cache distance and C2 rejection learned about a drive, so neither carries over to the next one.
 */
#include "drive/scsi_drive.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "drive/cdb.hpp"
#include "mmc/sense.hpp"
#include "platform/drive_list.hpp"
#include "platform/printable_text.hpp"

namespace kestrune::drive {

// Reads past the end of the sense data yield 0, so truncated sense gives zero fields instead of an
// out-of-bounds access. Any response code other than 72h or 73h is decoded as fixed format;
// SendCommandWithSense lets only 70h-73h through.
SenseFields ParseSense(std::span<const uint8_t> sense) {
  SenseFields f;
  if (sense.empty()) return f;
  const uint8_t responseCode = sense[0] & 0x7F;
  auto at = [&](size_t i) -> uint8_t { return i < sense.size() ? sense[i] : 0; };
  if (responseCode == 0x72 || responseCode == 0x73) {  // descriptor format
    f.senseKey = at(1) & 0x0F;
    f.asc = at(2);
    f.ascq = at(3);
    // Descriptors follow the 8-byte header; type 00h is the information descriptor.
    for (size_t d = 8; d + 12 <= sense.size(); d += 2 + size_t{at(d + 1)}) {
      // The skip still runs the loop step of 2 header bytes plus the descriptor's own length byte:
      // a descriptor at 8 with length 6 leads to the next at 16.
      if (at(d) != 0x00) continue;
      f.informationValid = (at(d + 2) & 0x80) != 0;
      // The information field is 8 bytes, at d+4 to d+11; only the low four are kept, enough for a
      // 32-bit block address.
      f.information =
          uint32_t{at(d + 8)} << 24 | uint32_t{at(d + 9)} << 16 | uint32_t{at(d + 10)} << 8 | at(d + 11);
      break;
    }
  } else {
    f.senseKey = at(2) & 0x0F;
    f.asc = at(12);
    f.ascq = at(13);
    // The information occupies bytes 3-6, so at least 7 bytes must have arrived before the valid
    // bit counts.
    f.informationValid = (sense[0] & 0x80) != 0 && sense.size() >= 7;
    f.information = uint32_t{at(3)} << 24 | uint32_t{at(4)} << 16 | uint32_t{at(5)} << 8 | at(6);
  }
  return f;
}

bool OpenDrive(ScsiDrive& drive, char key) {
  drive.cacheDefeatDistance = 0;  // another drive may sit behind the key now
  drive.c2Rejected = false;
  drive.handle = platform::OpenDriveByKey(key, false);
  return drive.handle != nullptr;
}

bool MediumPresent(ScsiDrive& drive) {
  return CheckMedium(drive) == platform::CheckVerifyResult::Ready;
}

platform::CheckVerifyResult CheckMedium(ScsiDrive& drive) {
  return drive.handle ? drive.handle->CheckVerify() : platform::CheckVerifyResult::OtherError;
}

void CloseDrive(ScsiDrive& drive) {
  drive.handle.reset();
  drive.cacheDefeatDistance = 0;
  drive.c2Rejected = false;
}

// The speed must be restored before CloseDrive, since the command needs the handle.
void ReleaseDrive(ScsiDrive& drive) {
  // A speed chosen for a copy or left by an interrupted test would stay with the drive for the
  // next program that uses it.
  if (drive.handle && drive.readSpeed != kMaxReadSpeed) SetReadSpeed(drive, kMaxReadSpeed);
  CloseDrive(drive);
}

CommandResult SendCommandWithSense(ScsiDrive& drive, std::span<const uint8_t> cdb, std::span<uint8_t> buffer,
                                   DataDirection direction, uint32_t required) {
  CommandResult r;
  r.required = required;
  if (!drive.handle) return r;
  platform::PassThroughRequest request;
  request.cdb = cdb;
  request.buffer = buffer;
  // A command without a buffer has no data phase, whatever direction the caller passed.
  request.direction = buffer.empty() ? DataDirection::None : direction;
  const platform::PassThroughResult answer = drive.handle->PassThrough(request);
  r.sent = true;
  r.osOk = answer.osOk;
  r.osError = answer.osError;
  r.osFailure = answer.failure;
  // Status, byte count and sense keep their defaults here, because the OS did not complete the
  // request.
  if (!answer.osOk) return r;
  r.status = answer.scsiStatus;
  // Never trust a reported count beyond the buffer that was offered.
  r.transferred = std::min<uint32_t>(answer.transferred, static_cast<uint32_t>(buffer.size()));
  const size_t senseLength = std::min<size_t>(answer.senseLength, answer.sense.size());
  if (senseLength > 0) {
    // Bit 7 is the fixed format's valid flag, not part of the code: F0h becomes 70h.
    const uint8_t code = answer.sense[0] & 0x7F;
    r.senseValid = code >= 0x70 && code <= 0x73;
    if (r.senseValid) {
      const SenseFields f = ParseSense(std::span<const uint8_t>(answer.sense.data(), senseLength));
      r.senseKey = f.senseKey;
      r.asc = f.asc;
      r.ascq = f.ascq;
      r.informationValid = f.informationValid;
      r.information = f.information;
    }
  }
  return r;
}

bool SendCommand(ScsiDrive& drive, std::span<const uint8_t> cdb, std::span<uint8_t> buffer,
                 DataDirection direction) {
  return SendCommandWithSense(drive, cdb, buffer, direction).Succeeded();
}

// Asks twice: first for the header alone to learn the answer's length, then for the whole answer.
// out stays empty on failure, while result holds the outcome of the last command sent.
bool ReadLengthPrefixed(ScsiDrive& drive, const CdbForAllocation& makeCdb, uint16_t headerBytes,
                        uint8_t lengthFieldBytes, uint16_t maxBytes, std::vector<uint8_t>& out,
                        CommandResult* result) {
  out.clear();
  if (lengthFieldBytes != 2 && lengthFieldBytes != 4) return false;
  // The header must cover the length field, or decoding it would read past the buffer.
  headerBytes = std::max<uint16_t>(headerBytes, lengthFieldBytes);
  std::vector<uint8_t> header(headerBytes, 0);
  const std::vector<uint8_t> first = makeCdb(headerBytes);
  CommandResult r = SendCommandWithSense(drive, first, header, DataDirection::FromDevice, lengthFieldBytes);
  if (result) *result = r;
  if (!r.Succeeded()) return false;
  const uint64_t length = lengthFieldBytes == 2 ? GetBe16(header, 0) : GetBe32(header, 0);
  // The length field does not count itself: a 2-byte field holding 18 means 20 bytes in total. The
  // 64-bit sum cannot wrap for a length near FFFFFFFFh, and the cap at maxBytes keeps the later
  // cast to 16 bits lossless.
  const uint64_t total = std::min<uint64_t>(length + lengthFieldBytes, maxBytes);
  // Nothing follows the length field, or maxBytes leaves no room for more, so the first answer is
  // already the result.
  if (total <= lengthFieldBytes) {
    out.assign(header.begin(), header.begin() + std::min<size_t>(r.transferred, header.size()));
    return true;
  }
  std::vector<uint8_t> whole(static_cast<size_t>(total), 0);
  const std::vector<uint8_t> second = makeCdb(static_cast<uint16_t>(total));
  r = SendCommandWithSense(drive, second, whole, DataDirection::FromDevice, lengthFieldBytes);
  if (result) *result = r;
  if (!r.Succeeded()) return false;
  // The drive may send less than it announced; callers must go by out.size(), not by the length
  // field inside.
  whole.resize(r.transferred);
  out = std::move(whole);
  return true;
}

void SetReadSpeed(ScsiDrive& drive, uint16_t kbPerSecond) {
  // Records the speed requested, not one confirmed: it is stored before sending and the command's
  // outcome is ignored. ReleaseDrive relies on it to decide whether a reset is needed.
  drive.readSpeed = kbPerSecond;
  const Cdb12 cdb = SetCdSpeedCdb(kbPerSecond);
  (void)SendCommand(drive, cdb, {}, DataDirection::None);
}

std::string TrimInquiryText(std::span<const uint8_t> field) {
  return platform::InquiryText(field);
}

bool ReadInquiry(ScsiDrive& drive, std::string& vendor, std::string& product) {
  std::string revision;
  return ReadInquiry(drive, vendor, product, revision);
}

bool ReadInquiry(ScsiDrive& drive, std::string& vendor, std::string& product, std::string& revision) {
  std::array<uint8_t, 96> answer{};
  const Cdb6 cdb = InquiryCdb(sizeof answer);
  const CommandResult r = SendCommandWithSense(drive, cdb, answer, DataDirection::FromDevice);
  if (!r.Succeeded()) return false;
  // Bytes the drive did not send stay zero and trim away.
  const std::span<const uint8_t> bytes(answer);
  vendor = TrimInquiryText(bytes.subspan(8, 8));
  product = TrimInquiryText(bytes.subspan(16, 16));
  revision = TrimInquiryText(bytes.subspan(32, 4));
  return true;
}

bool IsPlextorVendor(const std::string& vendor) {
  return vendor.size() >= 7 && vendor.find("PLEXTOR") != std::string::npos;
}

std::string SenseKeyName(uint8_t senseKey) {
  return mmc::SenseKeyName(static_cast<mmc::SenseKey>(senseKey));
}

std::string DescribeAscAscq(uint8_t asc, uint8_t ascq) {
  return mmc::DescribeAscAscq({asc, ascq});
}

}  // namespace kestrune::drive
