#include "cdrom_ioctls.hpp"

#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kestrune::vdrive {

namespace {

using platform::DataDirection;
using platform::Device;
using platform::PassThroughResult;

// The CDB length of an operation code by its group, as the SCSI layer takes it.
size_t CdbLength(uint8_t opcode) {
  switch (opcode >> 5) {
    case 0:
      return 6;
    case 4:
      return 16;
    case 5:
      return 12;
    default:
      return 10;
  }
}

// One command with data from the drive; false when it failed (at the OS level or with CHECK
// CONDITION), with the sense in `result`.
bool Command(Device& device, std::span<const uint8_t> cdb, std::span<uint8_t> data, PassThroughResult& result,
             DataDirection direction = DataDirection::FromDevice) {
  result = device.PassThrough({cdb, data, data.empty() ? DataDirection::None : direction});
  return result.osOk && result.scsiStatus == 0;
}

bool Command(Device& device, std::span<const uint8_t> cdb, std::span<uint8_t> data) {
  PassThroughResult ignored;
  return Command(device, cdb, data, ignored);
}

uint32_t Be32(const uint8_t* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// The TOC in LBA form: its header and the descriptor of `track` (0xAA: the lead-out).
bool TocDescriptor(Device& device, uint8_t track, bool msf, std::array<uint8_t, 12>& answer) {
  const uint8_t cdb[10] = {0x43, static_cast<uint8_t>(msf ? 0x02 : 0x00), 0, 0, 0, 0, track, 0, 12, 0};
  answer.fill(0);
  return Command(device, cdb, answer);
}

void PutAddress(cdrom_addr& address, uint8_t format, const uint8_t* bytes) {
  if (format == CDROM_MSF) {
    address.msf.minute = bytes[1];
    address.msf.second = bytes[2];
    address.msf.frame = bytes[3];
  } else {
    address.lba = static_cast<int>(Be32(bytes));
  }
}

int ReadTocHeader(Device& device, cdrom_tochdr* header) {
  std::array<uint8_t, 12> answer;
  if (!TocDescriptor(device, 1, false, answer)) return EIO;
  header->cdth_trk0 = answer[2];
  header->cdth_trk1 = answer[3];
  return 0;
}

int ReadTocEntry(Device& device, cdrom_tocentry* entry) {
  const uint8_t format = entry->cdte_format;
  if (format != CDROM_LBA && format != CDROM_MSF) return EINVAL;
  std::array<uint8_t, 12> answer;
  if (!TocDescriptor(device, entry->cdte_track, format == CDROM_MSF, answer)) return EIO;
  // The drive answers with the first track at or after the one asked for: only an exact match
  // is that track's entry.
  if (answer[6] != entry->cdte_track) return EINVAL;
  entry->cdte_adr = answer[5] >> 4;
  entry->cdte_ctrl = answer[5] & 0x0F;
  PutAddress(entry->cdte_addr, format, answer.data() + 8);
  entry->cdte_datamode = (entry->cdte_ctrl & CDROM_DATA_TRACK) != 0 ? 1 : 0;
  return 0;
}

// The first track of the last session (READ TOC format 1), as the sr driver answers it.
int MultiSession(Device& device, cdrom_multisession* session) {
  const uint8_t format = session->addr_format;
  if (format != CDROM_LBA && format != CDROM_MSF) return EINVAL;
  const uint8_t cdb[10] = {0x43, static_cast<uint8_t>(format == CDROM_MSF ? 0x02 : 0x00), 0x01, 0, 0, 0, 0, 0, 12, 0};
  std::array<uint8_t, 12> answer{};
  if (!Command(device, cdb, answer)) return EIO;
  const bool several = answer[3] > answer[2];  // last complete session above the first
  session->xa_flag = several ? 1 : 0;
  if (several) {
    PutAddress(session->addr, format, answer.data() + 8);
  } else if (format == CDROM_MSF) {
    session->addr.msf = {0, 2, 0};
  } else {
    session->addr.lba = 0;
  }
  return 0;
}

// READ SUB-CHANNEL with the Q data of `format` (1 position, 2 MCN).
bool SubChannel(Device& device, uint8_t format, bool msf, std::array<uint8_t, 24>& answer) {
  const uint8_t cdb[10] = {0x42, static_cast<uint8_t>(msf ? 0x02 : 0x00), 0x40, format, 0, 0, 0, 0, 24, 0};
  answer.fill(0);
  return Command(device, cdb, answer);
}

int GetMcn(Device& device, cdrom_mcn* mcn) {
  std::array<uint8_t, 24> answer;
  if (!SubChannel(device, 2, false, answer)) return EIO;
  std::memset(mcn->medium_catalog_number, 0, sizeof mcn->medium_catalog_number);
  if ((answer[8] & 0x80) != 0) std::memcpy(mcn->medium_catalog_number, answer.data() + 9, 13);
  return 0;
}

int ReadSubChannel(Device& device, cdrom_subchnl* q) {
  const uint8_t format = q->cdsc_format;
  if (format != CDROM_LBA && format != CDROM_MSF) return EINVAL;
  std::array<uint8_t, 24> answer;
  if (!SubChannel(device, 1, format == CDROM_MSF, answer)) return EIO;
  q->cdsc_audiostatus = answer[1];
  q->cdsc_adr = answer[5] >> 4;
  q->cdsc_ctrl = answer[5] & 0x0F;
  q->cdsc_trk = answer[6];
  q->cdsc_ind = answer[7];
  PutAddress(q->cdsc_absaddr, format, answer.data() + 8);
  PutAddress(q->cdsc_reladdr, format, answer.data() + 12);
  return 0;
}

bool Ready(Device& device) {
  const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
  return Command(device, cdb, {});
}

// What the cdrom layer makes of the TOC: audio, data, mixed, or no disc.
int DiscStatus(Device& device) {
  if (!Ready(device)) return CDS_NO_DISC;
  std::array<uint8_t, 4 + 8 * 100> toc{};
  const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 1, static_cast<uint8_t>(toc.size() >> 8),
                           static_cast<uint8_t>(toc.size()), 0};
  if (!Command(device, cdb, toc)) return CDS_NO_INFO;
  const size_t length = std::min<size_t>(toc.size(), 2u + (size_t{toc[0]} << 8 | toc[1]));
  int audio = 0;
  int data = 0;
  for (size_t at = 4; at + 8 <= length; at += 8) {
    if (toc[at + 2] == 0xAA) continue;
    ((toc[at + 1] & CDROM_DATA_TRACK) != 0 ? data : audio)++;
  }
  if (audio > 0 && data > 0) return CDS_MIXED;
  if (data > 0) return CDS_DATA_1;
  return audio > 0 ? CDS_AUDIO : CDS_NO_INFO;
}

// The generic packet of CDROM_SEND_PACKET, answered as the sr driver does: -EIO when the
// command fails, with its sense copied out.
int SendPacket(Device& device, cdrom_generic_command* packet) {
  const size_t cdbLength = CdbLength(packet->cmd[0]);
  DataDirection direction = DataDirection::None;
  if (packet->buflen > 0) {
    if (packet->data_direction == CGC_DATA_WRITE) {
      direction = DataDirection::ToDevice;
    } else if (packet->data_direction == CGC_DATA_READ || packet->data_direction == CGC_DATA_UNKNOWN) {
      direction = DataDirection::FromDevice;
    } else {
      return EINVAL;
    }
    if (packet->buffer == nullptr) return EFAULT;
  }
  const std::span<uint8_t> data(packet->buffer, direction == DataDirection::None ? 0 : packet->buflen);
  PassThroughResult result;
  const bool ok = Command(device, std::span<const uint8_t>(packet->cmd, cdbLength), data, result, direction);
  if (!result.osOk) return result.osError != 0 ? result.osError : EIO;
  packet->stat = result.scsiStatus;
  if (packet->sense != nullptr) {
    std::memset(packet->sense, 0, sizeof(request_sense));
    std::memcpy(packet->sense, result.sense.data(), std::min<size_t>(result.senseLength, sizeof(request_sense)));
  }
  return ok ? 0 : EIO;
}

int SelectSpeed(Device& device, intptr_t speedX) {
  if (speedX < 0) return EINVAL;
  // 0: the fastest; otherwise kB/s at 176.4 kB/s per "x", as the sr driver rounds it.
  const uint32_t kbs = speedX == 0 ? 0xFFFF : std::min<uint32_t>(0xFFFF, static_cast<uint32_t>(speedX) * 177);
  const uint8_t cdb[12] = {0xBB, 0, static_cast<uint8_t>(kbs >> 8), static_cast<uint8_t>(kbs), 0xFF, 0xFF, 0, 0, 0,
                           0, 0, 0};
  return Command(device, cdb, {}) ? 0 : EIO;
}

template <typename T>
T* As(void* argument) {
  return static_cast<T*>(argument);
}

}  // namespace

bool AnswerCdromIoctl(Device& device, unsigned long request, void* argument, int& result) {
  const auto done = [&](int error) {
    result = error == 0 ? 0 : (errno = error, -1);
    return true;
  };
  const auto needs = [&](auto answer) { return argument == nullptr ? done(EFAULT) : done(answer()); };
  switch (request) {
    case CDROM_SEND_PACKET:
      return needs([&] { return SendPacket(device, As<cdrom_generic_command>(argument)); });
    case CDROMREADTOCHDR:
      return needs([&] { return ReadTocHeader(device, As<cdrom_tochdr>(argument)); });
    case CDROMREADTOCENTRY:
      return needs([&] { return ReadTocEntry(device, As<cdrom_tocentry>(argument)); });
    case CDROMMULTISESSION:
      return needs([&] { return MultiSession(device, As<cdrom_multisession>(argument)); });
    case CDROM_GET_MCN:
      return needs([&] { return GetMcn(device, As<cdrom_mcn>(argument)); });
    case CDROMSUBCHNL:
      return needs([&] { return ReadSubChannel(device, As<cdrom_subchnl>(argument)); });
    case CDROM_SELECT_SPEED:
      return done(SelectSpeed(device, reinterpret_cast<intptr_t>(argument)));
    case CDROM_DISC_STATUS:
      result = DiscStatus(device);
      return true;
    case CDROM_DRIVE_STATUS:
      result = Ready(device) ? CDS_DISC_OK : CDS_NO_DISC;
      return true;
    case CDROM_GET_CAPABILITY:
      result = CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN |
               CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_DRIVE_STATUS | CDC_GENERIC_PACKET | CDC_CD_R | CDC_CD_RW;
      return true;
    case CDROM_MEDIA_CHANGED:
    case CDROM_LOCKDOOR:
    case CDROM_CLEAR_OPTIONS:
    case CDROM_SET_OPTIONS:
      result = 0;
      return true;
    case SCSI_IOCTL_GET_IDLUN:
      // host 1, channel 0, id 0, lun 0: one drive on its own host, as on an AHCI port
      return needs([&] {
        const int idLun[2] = {1 << 24, 1};
        std::memcpy(argument, idLun, sizeof idLun);
        return 0;
      });
    case SCSI_IOCTL_GET_BUS_NUMBER:
      return needs([&] {
        const int bus = 1;
        std::memcpy(argument, &bus, sizeof bus);
        return 0;
      });
    default:
      return false;
  }
}

}  // namespace kestrune::vdrive
