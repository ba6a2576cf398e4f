// Sense keys and additional sense codes by their SPC/MMC names, and the texts users read for
// them. Shared by the program's command channel and the virtual drive that produces them.
#pragma once

#include <cstdint>
#include <string>

namespace kestrune::mmc {

enum class SenseKey : uint8_t {
  NoSense = 0x0,
  RecoveredError = 0x1,
  NotReady = 0x2,
  MediumError = 0x3,
  HardwareError = 0x4,
  IllegalRequest = 0x5,
  UnitAttention = 0x6,
  DataProtect = 0x7,
  BlankCheck = 0x8,
  AbortedCommand = 0xB,
};

// An additional sense code with its qualifier.
struct AscAscq {
  uint8_t asc = 0;
  uint8_t ascq = 0;
  friend constexpr bool operator==(const AscAscq&, const AscAscq&) = default;
};

namespace asc {
inline constexpr AscAscq kNoAdditionalSense{0x00, 0x00};
inline constexpr AscAscq kUnrecoveredReadError{0x11, 0x00};
inline constexpr AscAscq kLecUncorrectable{0x11, 0x05};
inline constexpr AscAscq kCircUnrecovered{0x11, 0x06};
inline constexpr AscAscq kMechanicalPositioningError{0x15, 0x01};
inline constexpr AscAscq kRecoveredWithRetries{0x17, 0x01};
inline constexpr AscAscq kInvalidOpcode{0x20, 0x00};
inline constexpr AscAscq kLbaOutOfRange{0x21, 0x00};
inline constexpr AscAscq kInvalidFieldInCdb{0x24, 0x00};
inline constexpr AscAscq kMediumChanged{0x28, 0x00};
inline constexpr AscAscq kIncompatibleMedium{0x30, 0x00};
inline constexpr AscAscq kSavingNotSupported{0x39, 0x00};
inline constexpr AscAscq kMediumNotPresent{0x3A, 0x00};
inline constexpr AscAscq kMediumRemovalPrevented{0x53, 0x02};
inline constexpr AscAscq kIllegalModeForTrack{0x64, 0x00};
}  // namespace asc

// What a drive said of a command: the sense key with its additional sense code.
struct Sense {
  SenseKey key = SenseKey::NoSense;
  AscAscq code;

  constexpr bool Is(SenseKey k, AscAscq c) const { return key == k && code == c; }
  friend constexpr bool operator==(const Sense&, const Sense&) = default;
};

// The sense of a command that never reached a drive (closed or lost): NOT READY, medium not
// present, as a drive without a disc answers.
inline constexpr Sense kNotReadySense{SenseKey::NotReady, asc::kMediumNotPresent};

// "Medium Error", "Illegal Request" ...; "Unknown" for a key without a name.
std::string SenseKeyName(SenseKey key);
// "L-EC uncorrectable error" ...; "ASC=xx ASCQ=yy" for a code without a text.
std::string DescribeAscAscq(AscAscq code);

}  // namespace kestrune::mmc
