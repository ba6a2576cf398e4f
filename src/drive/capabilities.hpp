// What the drive can do for accurate audio extraction, asked with INQUIRY, MODE SENSE page 2Ah,
// GET CONFIGURATION, GET PERFORMANCE and test reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drive/scsi_drive.hpp"

namespace kestrune::drive {

struct DriveCapabilities {
  std::string vendor;        // INQUIRY bytes 8-15
  std::string product;       // INQUIRY bytes 16-31
  std::string revision;      // INQUIRY bytes 32-35
  std::string serialNumber;  // VPD page 80h

  bool c2ErrorReporting = false;
  bool accurateStream = false;
  bool cdTextReading = false;
  bool rawRead = false;
  bool overreadLeadIn = false;
  bool overreadLeadOut = false;
  bool rawSubchannel = false;
  bool qChannelDeinterleaved = false;
  bool cdDaExtraction = false;
  bool multiSession = false;
  bool digitalAudioPlay = false;
  bool compositeOutput = false;
  bool separateVolume = false;
  bool separateMute = false;
  bool eject = false;
  bool lockMedia = false;
  bool discChanger = false;
  int32_t loadingMechanism = 0;  // 0 caddy, 1 tray, 2 pop-up, 3 changer, 5 slot

  uint32_t maxReadSpeed = 0;  // kB/s
  int32_t maxWriteSpeed = 0;  // kB/s
  uint32_t currentReadSpeed = 0;
  uint32_t currentWriteSpeed = 0;
  uint32_t bufferSize = 0;            // KB
  std::vector<uint32_t> readSpeeds;   // kB/s obtained by the speed probe, ascending, unique
  std::vector<uint32_t> writeSpeeds;  // kB/s, ascending, unique

  bool readsCdR = false;
  bool readsCdRw = false;
  bool readsDvd = false;
  bool readsBd = false;
  bool writesCdR = false;
  bool writesCdRw = false;
  bool writesDvd = false;
  bool writesDvdRam = false;
  bool writesBd = false;
  bool testWrite = false;
  bool bufferUnderrunProtection = false;
  bool writesTao = false;
  bool writesSaoDao = false;

  bool discPresent = false;
  // The audio sectors C2 reporting and the raw read were tried at, in order (AudioProbeSectors).
  std::vector<uint32_t> testSectors;
};

// Fills caps (reset first). False only when INQUIRY fails. Changes the read speed during the probe
// and restores it; sets drive.c2Mode through DetectC2Mode. Diagnostic lines go to the debug output.
[[nodiscard]] bool DetectDriveCapabilities(ScsiDrive& drive, DriveCapabilities& caps);

// ---- Parsers of the drive's answers (each trusts nothing beyond the bytes given) ----

// The mode page `pageCode` in a MODE SENSE response: skips the mode parameter header (8 bytes
// for MODE SENSE(10), 4 for MODE SENSE(6)) and the block descriptors it announces, then walks the
// pages and returns the first with that code that lies wholly within the response.
std::optional<std::span<const uint8_t>> FindModePage(std::span<const uint8_t> response, bool tenByteHeader,
                                                     uint8_t pageCode);

// Fills the page 2Ah fields of caps from a MODE SENSE response; true when the page was found.
// Write speeds from the descriptors are appended to writeSpeeds and raise maxWriteSpeed.
bool ParseModePage2A(std::span<const uint8_t> response, bool tenByteHeader, DriveCapabilities& caps);

// One feature of a GET CONFIGURATION response (RT 2).
struct FeatureAnswer {
  bool present = false;           // data length > 11 and the descriptor names the feature
  uint16_t currentProfile = 0;    // header bytes 6-7
  std::span<const uint8_t> data;  // the feature's additional data (after its 4-byte header)
};
FeatureAnswer ParseFeature(std::span<const uint8_t> response, uint16_t featureCode);

// The current read speed of a short MODE SENSE(10) page 2Ah answer (speed probe); nullopt when the
// page is not where the header says or the speed is 0.
std::optional<uint32_t> ParseProbeReadSpeed(std::span<const uint8_t> response);

// Write speeds (kB/s, non-zero) of a GET PERFORMANCE type 03h answer; `flags` gets byte 0 of each
// descriptor read, in order, zero speeds included.
struct PerformanceDescriptor {
  uint8_t flags = 0;
  uint32_t writeSpeed = 0;
};
struct PerformanceAnswer {
  uint32_t dataLength = 0;
  std::vector<PerformanceDescriptor> descriptors;
};
PerformanceAnswer ParseWriteSpeedPerformance(std::span<const uint8_t> response);

// Unit serial number of an INQUIRY VPD page 80h answer, trailing blanks removed; empty when absent.
std::string ParseSerialNumberPage(std::span<const uint8_t> response);

}  // namespace kestrune::drive
