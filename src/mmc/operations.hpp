// MMC operation codes and their names: one vocabulary for the program's commands, the virtual
// drive that answers them and its command journal.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrune::mmc {

namespace opcode {
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRezeroUnit = 0x01;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kModeSense6 = 0x1A;
inline constexpr uint8_t kStartStopUnit = 0x1B;
inline constexpr uint8_t kPreventAllowMediumRemoval = 0x1E;
inline constexpr uint8_t kReadCapacity = 0x25;
inline constexpr uint8_t kRead10 = 0x28;
inline constexpr uint8_t kSeek10 = 0x2B;
inline constexpr uint8_t kReadSubChannel = 0x42;
inline constexpr uint8_t kReadToc = 0x43;
inline constexpr uint8_t kGetConfiguration = 0x46;
inline constexpr uint8_t kReadDiscInformation = 0x51;
inline constexpr uint8_t kModeSense10 = 0x5A;
inline constexpr uint8_t kGetPerformance = 0xAC;
inline constexpr uint8_t kSetCdSpeed = 0xBB;
inline constexpr uint8_t kReadCd = 0xBE;
inline constexpr uint8_t kVendorReadCdDa = 0xD8;  // Plextor READ CD-DA
}  // namespace opcode

struct Operation {
  uint8_t code;
  std::string_view name;  // the name MMC gives it, as a journal or a drive profile writes it
};

inline constexpr Operation kOperations[] = {
    {opcode::kTestUnitReady, "TEST UNIT READY"},
    {opcode::kRezeroUnit, "REZERO UNIT"},
    {opcode::kRequestSense, "REQUEST SENSE"},
    {opcode::kInquiry, "INQUIRY"},
    {opcode::kModeSense6, "MODE SENSE(6)"},
    {opcode::kStartStopUnit, "START STOP UNIT"},
    {opcode::kPreventAllowMediumRemoval, "PREVENT ALLOW MEDIUM REMOVAL"},
    {opcode::kReadCapacity, "READ CAPACITY"},
    {opcode::kRead10, "READ(10)"},
    {opcode::kSeek10, "SEEK(10)"},
    {opcode::kReadSubChannel, "READ SUB-CHANNEL"},
    {opcode::kReadToc, "READ TOC/PMA/ATIP"},
    {opcode::kGetConfiguration, "GET CONFIGURATION"},
    {opcode::kReadDiscInformation, "READ DISC INFORMATION"},
    {opcode::kModeSense10, "MODE SENSE(10)"},
    {opcode::kGetPerformance, "GET PERFORMANCE"},
    {opcode::kSetCdSpeed, "SET CD SPEED"},
    {opcode::kReadCd, "READ CD"},
    {opcode::kVendorReadCdDa, "READ CD-DA"},
};

// The MMC name of an operation code; "UNKNOWN" for one outside the vocabulary.
constexpr std::string_view OperationName(uint8_t code) {
  for (const Operation& op : kOperations)
    if (op.code == code) return op.name;
  return "UNKNOWN";
}

}  // namespace kestrune::mmc
