#include "platform/posix/sg_device.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "mmc/operations.hpp"
#include "platform/drive_list.hpp"
#include "platform/printable_text.hpp"

namespace kestrune::platform {

namespace posix {

namespace {

// Linux host and driver status codes (scsi.h lost them from user space).
constexpr uint16_t kDidTimeOut = 0x03;
// Keeps the low four bits of the driver status, so 0x18 compares as 0x08.
constexpr uint16_t kDriverMask = 0x0F;
constexpr uint16_t kDriverSense = 0x08;
constexpr uint16_t kDriverTimeout = 0x06;

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kSenseKeyNotReady = 0x02;
constexpr uint8_t kSenseKeyUnitAttention = 0x06;
constexpr uint8_t kAscMediumMayHaveChanged = 0x28;

constexpr size_t kMaxCdbBytes = 16;
constexpr uint32_t kInquiryBytes = 96;

}  // namespace

// Moves key, ASC and ASCQ from bytes 1 to 3 to bytes 2, 12 and 13. Sense starting 72 06 28 00
// becomes 70 in byte 0, 06 in byte 2, 28 in byte 12 and 00 in byte 13. Other descriptor data is
// dropped.
void NormaliseSense(PassThroughResult& result) {
  const uint8_t code = result.sense[0] & 0x7F;
  if (result.senseLength < 4 || (code != 0x72 && code != 0x73)) return;
  // The three values must be read before the fill, which wipes the bytes they come from.
  const uint8_t key = result.sense[1] & 0x0F;
  const uint8_t asc = result.sense[2];
  const uint8_t ascq = result.sense[3];
  result.sense.fill(0);
  // Keeps the difference between current (70h) and deferred (71h) errors.
  result.sense[0] = code == 0x72 ? 0x70 : 0x71;
  result.sense[2] = key;
  result.sense[7] = 10;  // additional sense length of the 18-byte fixed form
  result.sense[12] = asc;
  result.sense[13] = ascq;
  result.senseLength = 18;
}

PassThroughResult ResultFromSgHeader(int ioctlResult, int savedErrno, const sg_io_hdr_t& header,
                                     const uint8_t* sense, uint32_t requestedBytes) {
  PassThroughResult result;
  if (ioctlResult != 0) {
    result.osError = savedErrno != 0 ? savedErrno : EIO;
    result.failure = ClassifyErrno(result.osError);
    return result;
  }
  // The transport failed (no answer from the device, a time-out, an adapter error): the SCSI
  // status is not the drive's. DRIVER_SENSE alone only says that sense data arrived.
  const uint16_t driver = header.driver_status & kDriverMask;
  if (header.host_status != 0 || (driver != 0 && driver != kDriverSense)) {
    result.osError = (header.host_status == kDidTimeOut || driver == kDriverTimeout) ? ETIMEDOUT : EIO;
    result.failure = ClassifyErrno(result.osError);
    return result;
  }
  result.osOk = true;
  result.scsiStatus = header.status;
  result.senseLength = std::min<uint8_t>(header.sb_len_wr, kSenseBytes);
  if (sense != nullptr && result.senseLength > 0) std::memcpy(result.sense.data(), sense, result.senseLength);
  NormaliseSense(result);
  const int64_t moved = int64_t{requestedBytes} - int64_t{header.resid};
  result.transferred = static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, requestedBytes));
  return result;
}

DeviceOpenError OpenErrorOf(int error) {
  if (error == EACCES || error == EPERM) return DeviceOpenError::AccessDenied;
  return error == EBUSY ? DeviceOpenError::InUse : DeviceOpenError::Other;
}

// Only CHECK CONDITION with enough sense gives a finer answer. Key 06 with ASC 28 is
// MediumChanged, while key 06 with another ASC, such as 29, is OtherError.
CheckVerifyResult CheckVerifyFromResult(const PassThroughResult& result) {
  if (!result.osOk) return CheckVerifyResult::OtherError;
  if (result.scsiStatus == kStatusGood) return CheckVerifyResult::Ready;
  if (result.scsiStatus == kStatusCheckCondition && result.senseLength >= 3) {
    const uint8_t key = result.sense[2] & 0x0F;
    if (key == kSenseKeyNotReady) return CheckVerifyResult::NotReady;
    // Byte 12 counts only if at least 13 sense bytes arrived.
    if (key == kSenseKeyUnitAttention && result.senseLength >= 13 &&
        result.sense[12] == kAscMediumMayHaveChanged) {
      return CheckVerifyResult::MediumChanged;
    }
  }
  return CheckVerifyResult::OtherError;
}

}  // namespace posix

namespace {

bool Succeeded(const PassThroughResult& result) {
  if (!result.osOk) return false;
  if (result.scsiStatus == 0) return true;
  // CHECK CONDITION with NO SENSE or RECOVERED ERROR: the command did its work.
  return result.scsiStatus == 2 && result.senseLength >= 3 && (result.sense[2] & 0x0F) <= 1;
}

// What the kernel lets one SG_IO command of this device move: the queue's largest request and the
// reserved buffer, asked once at open.
uint32_t AskTransferLimit(int fd) {
  unsigned short blockSectors = 0;  // BLKSECTGET answers in an unsigned short
  const int64_t sectors = ioctl(fd, BLKSECTGET, &blockSectors) == 0 ? int64_t{blockSectors} : -1;
  int reserved = 0;
  const int64_t reservedBytes = ioctl(fd, SG_GET_RESERVED_SIZE, &reserved) == 0 ? int64_t{reserved} : -1;
  return TransferLimitOfSgDevice(sectors, reservedBytes);
}

class SgDevice final : public Device {
 public:
  explicit SgDevice(int fd) : fd_(fd), maxTransferBytes_(AskTransferLimit(fd)) {}
  ~SgDevice() override { close(fd_); }
  SgDevice(const SgDevice&) = delete;
  SgDevice& operator=(const SgDevice&) = delete;

  PassThroughResult PassThrough(const PassThroughRequest& request) override {
    PassThroughResult refused;
    if (request.cdb.empty() || request.cdb.size() > posix::kMaxCdbBytes || request.buffer.size() > UINT_MAX) {
      refused.osError = EINVAL;
      refused.failure = DeviceFailure::Rejected;
      return refused;
    }
    const bool hasData = request.direction != DataDirection::None && !request.buffer.empty();
    uint8_t cdb[posix::kMaxCdbBytes] = {};
    std::copy(request.cdb.begin(), request.cdb.end(), cdb);
    uint8_t sense[kSenseBytes] = {};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.cmd_len = static_cast<unsigned char>(request.cdb.size());
    header.cmdp = cdb;
    header.mx_sb_len = kSenseBytes;
    header.sbp = sense;
    header.dxfer_direction = !hasData                                       ? SG_DXFER_NONE
                             : request.direction == DataDirection::ToDevice ? SG_DXFER_TO_DEV
                                                                            : SG_DXFER_FROM_DEV;
    header.dxfer_len = hasData ? static_cast<unsigned int>(request.buffer.size()) : 0;
    header.dxferp = hasData ? request.buffer.data() : nullptr;
    const uint32_t seconds =
        request.timeoutSeconds != 0 ? request.timeoutSeconds : kDefaultCommandTimeoutSeconds;
    header.timeout = seconds > UINT_MAX / 1000 ? UINT_MAX : seconds * 1000;
    const int status = ioctl(fd_, SG_IO, &header);
    const int savedErrno = status != 0 ? errno : 0;
    return posix::ResultFromSgHeader(status, savedErrno, header, sense, header.dxfer_len);
  }

  CheckVerifyResult CheckVerify() override {
    const uint8_t cdb[6] = {mmc::opcode::kTestUnitReady, 0, 0, 0, 0, 0};
    return posix::CheckVerifyFromResult(Send(cdb, {}, DataDirection::None));
  }

  // On failure toc is all zeros, not whatever a partial transfer left in it.
  bool ReadOsToc(std::array<uint8_t, 804>& toc) override {
    toc.fill(0);
    // Format 0 (track descriptors), LBA addresses (MSF bit clear), from the first track.
    const uint16_t allocation = static_cast<uint16_t>(toc.size());
    // The allocation length goes high byte first into bytes 7 and 8: 804 is 0x0324, so 03 and 24.
    const uint8_t cdb[10] = {mmc::opcode::kReadToc,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             static_cast<uint8_t>(allocation >> 8),
                             static_cast<uint8_t>(allocation & 0xFF),
                             0};
    const PassThroughResult result = Send(cdb, toc, DataDirection::FromDevice);
    // Fewer than 4 bytes do not even fill the TOC header, so nothing in the answer could be used.
    if (!Succeeded(result) || result.transferred < 4) {
      toc.fill(0);
      return false;
    }
    // Bytes the drive did not send stay zero, so a short answer cannot pass for descriptors.
    std::fill(toc.begin() + result.transferred, toc.end(), uint8_t{0});
    return true;
  }

  // Joins the vendor (inquiry bytes 8 to 15) and product (bytes 16 to 31) with a space, or returns
  // the one that is not empty. A failed command, or an answer too short to hold the vendor, gives
  // an empty string.
  std::string ProductName() override {
    std::array<uint8_t, posix::kInquiryBytes> inquiry{};
    const uint8_t cdb[6] = {mmc::opcode::kInquiry, 0, 0, 0, static_cast<uint8_t>(inquiry.size()), 0};
    const PassThroughResult result = Send(cdb, inquiry, DataDirection::FromDevice);
    if (!Succeeded(result) || result.transferred < 16) return "";
    // A reply of 16 to 31 bytes cuts the product field short; the rest is zeroed before it is read
    // as text.
    std::fill(inquiry.begin() + result.transferred, inquiry.end(), uint8_t{0});
    const std::string vendor = InquiryText(std::span<const uint8_t>(inquiry).subspan(8, 8));
    const std::string product = InquiryText(std::span<const uint8_t>(inquiry).subspan(16, 16));
    if (vendor.empty()) return product;
    if (product.empty()) return vendor;
    return vendor + " " + product;
  }

  uint32_t MaxTransferBytes() override { return maxTransferBytes_; }

  bool Eject() override {
    // A drive locked by an earlier PREVENT MEDIUM REMOVAL refuses to open its tray.
    const uint8_t allow[6] = {mmc::opcode::kPreventAllowMediumRemoval, 0, 0, 0, 0, 0};
    (void)Send(allow, {}, DataDirection::None);
    const uint8_t eject[6] = {mmc::opcode::kStartStopUnit, 0, 0, 0, 0x02 /* LoEj, Start 0 */, 0};
    // Only this command decides the result; the answer to the unlock is ignored.
    return Succeeded(Send(eject, {}, DataDirection::None));
  }

 private:
  PassThroughResult Send(std::span<const uint8_t> cdb, std::span<uint8_t> buffer, DataDirection direction) {
    return PassThrough({cdb, buffer, direction, kDefaultCommandTimeoutSeconds});
  }

  int fd_;
  uint32_t maxTransferBytes_;
};

}  // namespace

std::unique_ptr<Device> OpenSgDevice(const std::string& path, bool readOnly) {
  // O_NONBLOCK: opening a drive without a disc must not wait for one. The command handle is the
  // drive's exclusive use (O_EXCL on a block device): two programs reading one disc at once would
  // spoil each other's reads, speeds and cache defeat. A probe handle shares the drive.
  const int exclusive = readOnly ? 0 : O_EXCL;
  int fd = open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | exclusive | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && !readOnly && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = open(path.c_str(), O_RDONLY | exclusive | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    const int openErrno = errno;
    NoteDeviceOpenError(posix::OpenErrorOf(openErrno), ClassifyErrno(openErrno), openErrno);
    return nullptr;
  }
  return std::make_unique<SgDevice>(fd);
}

}  // namespace kestrune::platform
