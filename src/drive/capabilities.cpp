/*
 * Finds out what a drive can do, partly by asking it and partly by trying it out.
 * DetectDriveCapabilities sends its queries through Receive, hands the answers to parsers that
 * stay within the bytes received, and gathers the results in one DriveCapabilities. Later steps
 * build on earlier ones: feature queries fill in what is still unset, the speed lists are sorted
 * after their sources have added to them, and the read trials need the test sectors. Only a failed
 * INQUIRY makes the detection fail; other refusals leave defaults or lead to a fallback.
 */
#include "drive/capabilities.hpp"

#include <algorithm>
#include <array>

#include "drive/audio_probe.hpp"
#include "drive/bytes.hpp"
#include "drive/cdb.hpp"
#include "drive/sector_read.hpp"
#include "platform/debug.hpp"

namespace kestrune::drive {

namespace {

constexpr uint16_t kInquiryBytes = 96;
constexpr uint16_t kSerialPageBytes = 64;
constexpr uint16_t kModeSenseBytes = 255;
constexpr uint16_t kProbeModeSenseBytes = 64;
constexpr uint16_t kFeatureBytes = 64;
constexpr uint16_t kPerformanceBytes = 520;
constexpr uint16_t kPerformanceMaxDescriptors = 0x0208;
constexpr uint8_t kPerformanceDataType = 0x04;
// An 8-byte header and 32 descriptors of 16 bytes make the 520 bytes of kPerformanceBytes.
constexpr size_t kMaxPerformanceDescriptors = 32;
constexpr uint32_t kLeadOutWhenUnknown = 400000;
constexpr int32_t kLeadInOverreadLba = -150;
constexpr int kProbeMultipliers[] = {1, 2, 4, 8, 10, 12, 16, 20, 24, 32, 40, 48, 52};

bool Bit(uint8_t byte, int bit) {
  return (byte >> bit) & 1;
}

// Sorting comes first because std::unique drops equal neighbours only; it also puts the highest
// speed last, which the fallback for the maximum write speed relies on.
void SortUnique(std::vector<uint32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Gives the command a zeroed buffer of the exact size, so a reused one carries no bytes from the
// answer before. Spans into that earlier answer must not be used afterwards.
CommandResult Receive(ScsiDrive& drive, std::span<const uint8_t> cdb, std::vector<uint8_t>& buffer,
                      size_t bytes, uint32_t required = 0) {
  buffer.assign(bytes, 0);
  return SendCommandWithSense(drive, cdb, buffer, DataDirection::FromDevice, required);
}

// commandOk tells a refused command from a missing feature. The answer's data is cut from buffer,
// so the caller owns the buffer and reads the data before the next request.
FeatureAnswer QueryFeature(ScsiDrive& drive, uint16_t code, std::vector<uint8_t>& buffer, bool& commandOk) {
  const Cdb10 cdb = GetConfigurationCdb(requested_type::kOne, code, kFeatureBytes);
  const CommandResult r = Receive(drive, cdb, buffer, kFeatureBytes);
  commandOk = r.Succeeded();
  if (!commandOk) return FeatureAnswer{};
  return ParseFeature(ReceivedBytes(buffer, r), code);
}

bool FeaturePresent(ScsiDrive& drive, uint16_t code) {
  std::vector<uint8_t> buffer;
  bool ok = false;
  return QueryFeature(drive, code, buffer, ok).present;
}

bool ReadOneSector(ScsiDrive& drive, int32_t lba, uint8_t selection) {
  std::vector<uint8_t> buffer;
  const Cdb12 cdb = ReadCdCdb(lba, 1, ExpectedType::CdDa, selection, SubChannel::None);
  return Receive(drive, cdb, buffer, kAudioSectorBytes, kAudioSectorBytes).Succeeded();
}

// Requests each speed in turn and reads the mode page back, recording the speed the drive then
// reports instead of the one requested. Several requests may end at the same speed, so the list
// can hold duplicates until SortUnique runs.
void ProbeReadSpeeds(ScsiDrive& drive, DriveCapabilities& caps) {
  const uint16_t remembered = drive.readSpeed;
  std::vector<uint8_t> buffer;
  for (int n : kProbeMultipliers) {
    const uint16_t requested = static_cast<uint16_t>(n * kKBPerX);
    const Cdb12 speed = SetCdSpeedCdb(requested);
    (void)SendCommand(drive, speed, {}, DataDirection::None);  // the page below tells what was obtained
    const Cdb10 sense = ModeSense10Cdb(kCapabilitiesPage, kProbeModeSenseBytes);
    const CommandResult r = Receive(drive, sense, buffer, kProbeModeSenseBytes);
    if (!r.Succeeded()) continue;
    const std::optional<uint32_t> actual = ParseProbeReadSpeed(ReceivedBytes(buffer, r));
    if (!actual) continue;
    caps.readSpeeds.push_back(*actual);
    platform::DebugPrintf("  Probe %dx: requested=%d, actual=%d kB/s\n", n, static_cast<int>(requested),
                          static_cast<int>(*actual));
  }
  // The drive would otherwise stay at the last speed it accepted above.
  SetReadSpeed(drive, remembered);
}

void ReadPerformanceWriteSpeeds(ScsiDrive& drive, DriveCapabilities& caps) {
  std::vector<uint8_t> buffer;
  const Cdb12 cdb =
      GetPerformanceCdb(kPerformanceDataType, 0, kPerformanceMaxDescriptors, kPerformanceWriteSpeed);
  const CommandResult r = Receive(drive, cdb, buffer, kPerformanceBytes);
  if (!r.Succeeded()) return;
  const PerformanceAnswer answer = ParseWriteSpeedPerformance(ReceivedBytes(buffer, r));
  // Signed, so a data length below 4 does not wrap: 0 gives -4 / 16, which is 0. It serves the
  // debug line; the loop runs over the descriptors actually parsed.
  const int64_t descriptorsSaid = (static_cast<int64_t>(answer.dataLength) - 4) / 16;
  platform::DebugPrintf("Write speeds: dataLen=%u numDesc=%lld\n", answer.dataLength,
                        static_cast<long long>(descriptorsSaid));
  for (size_t i = 0; i < answer.descriptors.size(); ++i) {
    const PerformanceDescriptor& d = answer.descriptors[i];
    platform::DebugPrintf("  Descriptor[%d]: flags=0x%02X, speed=%d kB/s\n", static_cast<int>(i), d.flags,
                          static_cast<int>(d.writeSpeed));
    if (d.writeSpeed != 0) caps.writeSpeeds.push_back(d.writeSpeed);
  }
}

// Three sources in turn: bit 0 of the CD Read feature's first data byte, a trial read of the
// CD-TEXT header when a disc is present, and the vendor. A later source can turn the answer to
// true, but not back to false.
void DetectCdTextReading(ScsiDrive& drive, DriveCapabilities& caps) {
  std::vector<uint8_t> buffer;
  bool ok = false;
  const FeatureAnswer cdRead = QueryFeature(drive, feature::kCdRead, buffer, ok);
  if (cdRead.present && !cdRead.data.empty()) caps.cdTextReading = Bit(cdRead.data[0], 0);
  if (!caps.cdTextReading && caps.discPresent) {
    // Only an explicit ILLEGAL REQUEST says the drive cannot read CD-TEXT; a disc without any
    // answers otherwise.
    const Cdb10 cdb = ReadTocCdb(toc_format::kCdText, 0, 4);
    const CommandResult r = Receive(drive, cdb, buffer, 4);
    caps.cdTextReading = !(r.senseValid && r.senseKey == 5);
  }
  if (!caps.cdTextReading && IsPlextorVendor(caps.vendor)) caps.cdTextReading = true;
}

}  // namespace

// Skips the header and the block descriptors, then steps from page to page by each page's own
// length. A page that runs past the answer ends the search, so a returned span holds the whole
// page.
std::optional<std::span<const uint8_t>> FindModePage(std::span<const uint8_t> response, bool tenByteHeader,
                                                     uint8_t pageCode) {
  const size_t headerBytes = tenByteHeader ? 8 : 4;
  if (response.size() < headerBytes) return std::nullopt;
  // The mode data length does not count itself; the answer ends where it says (or where the
  // transfer ended, if sooner).
  // An implausibly short length (some drives leave it 0) is ignored rather than trusted.
  const size_t said = tenByteHeader ? size_t{GetBe16(response, 0)} + 2 : size_t{response[0]} + 1;
  // With a ten-byte header the announced total has to reach 8 + 2 = 10, room for a page's two
  // leading bytes; below that the received size stands.
  if (said >= headerBytes + 2) response = response.first(std::min(said, response.size()));
  const size_t blockDescriptors =
      tenByteHeader ? GetBe16(response, 6) : (response.size() > 3 ? response[3] : 0);
  size_t pos = headerBytes + blockDescriptors;
  while (pos + 2 <= response.size()) {
    const size_t pageBytes = size_t{response[pos + 1]} + 2;
    if (pos + pageBytes > response.size()) break;
    if ((response[pos] & 0x3F) == pageCode) return response.subspan(pos, pageBytes);
    pos += pageBytes;
  }
  return std::nullopt;
}

// Fills the fields group by group as far as the page's length reaches; those beyond it keep what
// caps held. False means that the page was not found, not that it was short.
bool ParseModePage2A(std::span<const uint8_t> response, bool tenByteHeader, DriveCapabilities& caps) {
  const auto found = FindModePage(response, tenByteHeader, kCapabilitiesPage);
  if (!found) return false;
  const std::span<const uint8_t> p = *found;
  const size_t length = p[1];
  if (length > 3) {
    caps.readsCdR = Bit(p[2], 0);
    caps.readsCdRw = Bit(p[2], 1);
    caps.readsDvd = Bit(p[2], 3);
    caps.writesCdR = Bit(p[3], 0);
    caps.writesCdRw = Bit(p[3], 1);
    caps.testWrite = Bit(p[3], 2);
    caps.writesDvd = Bit(p[3], 4);
    caps.writesDvdRam = Bit(p[3], 5);
  }
  if (length > 4) {
    caps.digitalAudioPlay = Bit(p[4], 0);
    caps.compositeOutput = Bit(p[4], 1);
    caps.multiSession = Bit(p[4], 6);
    caps.bufferUnderrunProtection = Bit(p[4], 7);
  }
  if (length > 5) {
    caps.cdDaExtraction = Bit(p[5], 0);
    caps.accurateStream = Bit(p[5], 1);
    caps.rawSubchannel = Bit(p[5], 2);
    caps.qChannelDeinterleaved = Bit(p[5], 3);
  }
  if (length > 6) {
    caps.lockMedia = Bit(p[6], 0);
    caps.eject = Bit(p[6], 3);
    caps.discChanger = Bit(p[6], 4);
    caps.loadingMechanism = p[6] >> 5;
  }
  if (length > 7) {
    caps.separateVolume = Bit(p[7], 0);
    caps.separateMute = Bit(p[7], 1);
  }
  if (length > 14) {
    caps.maxReadSpeed = GetBe16(p, 8);
    caps.bufferSize = GetBe16(p, 12);
    caps.currentReadSpeed = GetBe16(p, 14);
    platform::DebugPrintf("Mode Page 2A: maxReadSpeedKB=%d, currentReadSpeedKB=%d\n",
                          static_cast<int>(caps.maxReadSpeed), static_cast<int>(caps.currentReadSpeed));
  }
  if (length > 28) {
    caps.currentWriteSpeed = GetBe16(p, 28);
    platform::DebugPrintf("Mode Page 2A: currentWriteSpeedKB=%d\n", static_cast<int>(caps.currentWriteSpeed));
    // The count at bytes 30 and 31 is read once the page is known to hold them. Descriptors of 4
    // bytes follow from byte 32, each with its speed in the last two.
    if (p.size() >= 32) {
      const int count = GetBe16(p, 30);
      platform::DebugPrintf("Mode Page 2A: wsdTotalLen=%d, numWsd=%d\n", 4 * count, count);
      for (int i = 0; i < count; ++i) {
        const size_t at = 32 + 4 * static_cast<size_t>(i);
        if (at + 4 > p.size()) break;  // descriptors beyond the page are not there
        const uint16_t speed = GetBe16(p, at + 2);
        if (speed == 0) continue;
        platform::DebugPrintf("  Mode Page 2A WSD[%d]: speed=%d\n", i, static_cast<int>(speed));
        caps.writeSpeeds.push_back(speed);
        caps.maxWriteSpeed = std::max<int32_t>(caps.maxWriteSpeed, speed);
      }
    }
  }
  return true;
}

// Reads the first feature descriptor behind the 8-byte header. The current profile is filled in
// even when the feature is not present, and the core query in DetectDriveCapabilities uses it
// without looking at present.
FeatureAnswer ParseFeature(std::span<const uint8_t> response, uint16_t featureCode) {
  FeatureAnswer a;
  if (response.size() < 8) return a;
  a.currentProfile = GetBe16(response, 6);
  const uint32_t dataLength = GetBe32(response, 0);
  // The length leaves out its own four bytes: 12 gives an end of 16 and so room for 4 bytes of
  // feature data.
  const size_t end = std::min<uint64_t>(uint64_t{dataLength} + 4, response.size());
  if (dataLength <= 11 || end < 12 || GetBe16(response, 8) != featureCode) return a;
  a.present = true;
  const size_t additional = response[11];
  a.data = response.subspan(12, std::min<size_t>(additional, end - 12));
  return a;
}

std::optional<uint32_t> ParseProbeReadSpeed(std::span<const uint8_t> response) {
  if (response.size() < 8) return std::nullopt;
  const size_t blockDescriptors = GetBe16(response, 6);
  // At the limit of 36 the page starts at byte 44 and the 16 bytes needed end at 60, inside the 64
  // requested.
  if (blockDescriptors > 36) return std::nullopt;
  const size_t page = 8 + blockDescriptors;
  if (page + 16 > response.size() || (response[page] & 0x3F) != kCapabilitiesPage) return std::nullopt;
  const uint32_t speed = GetBe16(response, page + 14);
  if (speed == 0) return std::nullopt;
  return speed;
}

PerformanceAnswer ParseWriteSpeedPerformance(std::span<const uint8_t> response) {
  PerformanceAnswer a;
  if (response.size() < 8) return a;
  a.dataLength = GetBe32(response, 0);
  // The count is bounded by what is announced, what arrived and the limit. An announced 36 gives
  // (36 - 4) / 16 = 2 descriptors, and a length below 4 gives none.
  const uint64_t said = a.dataLength >= 4 ? (uint64_t{a.dataLength} - 4) / 16 : 0;
  const uint64_t held = (response.size() - 8) / 16;
  const size_t count = static_cast<size_t>(std::min<uint64_t>({said, held, kMaxPerformanceDescriptors}));
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 8 + 16 * i;
    a.descriptors.push_back({response[at], GetBe32(response, at + 12)});
  }
  return a;
}

// Empty unless this is the serial number page and its 1 to 59 characters have all arrived; 4 + 59
// = 63 fits the 64 bytes requested.
std::string ParseSerialNumberPage(std::span<const uint8_t> response) {
  if (response.size() < 4 || response[1] != kVpdUnitSerialNumber) return {};
  const size_t length = response[3];
  if (length < 1 || length > 59 || 4 + length > response.size()) return {};
  return TrimInquiryText(response.subspan(4, length));
}

bool DetectDriveCapabilities(ScsiDrive& drive, DriveCapabilities& caps) {
  caps = DriveCapabilities{};
  std::vector<uint8_t> buffer;

  const Cdb6 inquiry = InquiryCdb(kInquiryBytes);
  CommandResult r = Receive(drive, inquiry, buffer, kInquiryBytes);
  if (!r.Succeeded()) return false;
  {
    const std::span<const uint8_t> b(buffer);  // zero beyond what was sent: trims away
    caps.vendor = TrimInquiryText(b.subspan(8, 8));
    caps.product = TrimInquiryText(b.subspan(16, 16));
    caps.revision = TrimInquiryText(b.subspan(32, 4));
  }

  const Cdb6 serial = InquiryCdb(kSerialPageBytes, true, kVpdUnitSerialNumber);
  r = Receive(drive, serial, buffer, kSerialPageBytes);
  if (r.Succeeded()) caps.serialNumber = ParseSerialNumberPage(ReceivedBytes(buffer, r));

  const Cdb10 sense10 = ModeSense10Cdb(kCapabilitiesPage, kModeSenseBytes);
  r = Receive(drive, sense10, buffer, kModeSenseBytes);
  if (r.Succeeded()) {
    (void)ParseModePage2A(ReceivedBytes(buffer, r), true, caps);
  } else {
    // Tried when the ten-byte command fails. The header is then 4 bytes instead of 8, which the
    // false below tells the parser.
    const Cdb6 sense6 = ModeSense6Cdb(kCapabilitiesPage, static_cast<uint8_t>(kModeSenseBytes));
    r = Receive(drive, sense6, buffer, kModeSenseBytes);
    if (r.Succeeded()) (void)ParseModePage2A(ReceivedBytes(buffer, r), false, caps);
  }

  caps.writesTao = FeaturePresent(drive, feature::kCdTrackAtOnce);
  caps.writesSaoDao = FeaturePresent(drive, feature::kCdMastering);
  {
    bool coreOk = false;
    const FeatureAnswer core = QueryFeature(drive, feature::kCore, buffer, coreOk);
    // Profiles 0x40 to 0x4F are the Blu-ray range, and 0x40 is the read-only disc: 0x41 sets both
    // flags, 0x40 reading alone. The feature queries below are sent for whichever flag is still
    // unset.
    if (coreOk && core.currentProfile >= 0x40 && core.currentProfile <= 0x4F) {
      caps.readsBd = true;
      caps.writesBd = core.currentProfile > 0x40;
    }
  }
  if (!caps.readsBd) caps.readsBd = FeaturePresent(drive, feature::kBdRead);
  if (!caps.writesBd) caps.writesBd = FeaturePresent(drive, feature::kBdWrite);
  if (!caps.bufferUnderrunProtection)
    caps.bufferUnderrunProtection = FeaturePresent(drive, feature::kBufferUnderrunProtection);

  ProbeReadSpeeds(drive, caps);
  ReadPerformanceWriteSpeeds(drive, caps);
  SortUnique(caps.readSpeeds);
  SortUnique(caps.writeSpeeds);
  if (caps.maxWriteSpeed == 0 && !caps.writeSpeeds.empty())
    caps.maxWriteSpeed = static_cast<int32_t>(caps.writeSpeeds.back());

  // Has to be known before DetectCdTextReading, which tries a read only with a disc present.
  caps.discPresent = MediumPresent(drive);
  // C2 and raw reads are tried at audio sectors: LBA 0 may be a data sector or a damaged one.
  caps.testSectors = AudioProbeSectors(drive);
  caps.c2ErrorReporting = DetectC2Mode(drive, caps.testSectors);
  // One readable sector is enough; the remaining ones are not tried after a success.
  caps.rawRead = std::any_of(caps.testSectors.begin(), caps.testSectors.end(), [&drive](uint32_t lba) {
    return ReadOneSector(drive, static_cast<int32_t>(lba), ReadCdSelection(MainChannel::Full, C2Field::None));
  });
  DetectCdTextReading(drive, caps);

  const uint8_t userData = ReadCdSelection(MainChannel::UserData, C2Field::None);
  caps.overreadLeadIn = ReadOneSector(drive, kLeadInOverreadLba, userData);
  uint32_t leadOut = kLeadOutWhenUnknown;
  const Cdb10 leadOutToc = ReadTocCdb(toc_format::kToc, kLeadOutTrack, 12);
  // The answer is the 4-byte header and the lead-out's descriptor, so the address is at 4 + 4 = 8.
  // When the request fails, kLeadOutWhenUnknown stays in use.
  r = Receive(drive, leadOutToc, buffer, 12, 12);
  if (r.Succeeded()) leadOut = GetBe32(buffer, 8);
  caps.overreadLeadOut = ReadOneSector(drive, static_cast<int32_t>(leadOut + 1), userData);
  return true;
}

}  // namespace kestrune::drive
