/*
 * Turns the sense data of a failed or finished command into readable text. The sense key gives the
 * broad class of result and the ASC/ASCQ pair the detail; the two lookups are independent, and
 * both return text for values they do not recognise.
 */
#include "mmc/sense.hpp"

#include <cstdio>

namespace kestrune::mmc {

std::string SenseKeyName(SenseKey key) {
  switch (key) {
    case SenseKey::NoSense:
      return "No Error";
    case SenseKey::RecoveredError:
      return "Recovered Error";
    case SenseKey::NotReady:
      return "Not Ready";
    case SenseKey::MediumError:
      return "Medium Error";
    case SenseKey::HardwareError:
      return "Hardware Error";
    case SenseKey::IllegalRequest:
      return "Illegal Request";
    case SenseKey::UnitAttention:
      return "Unit Attention";
    case SenseKey::DataProtect:
      return "Data Protect";
    case SenseKey::BlankCheck:
      return "Blank Check";
    case SenseKey::AbortedCommand:
      return "Aborted Command";
  }
  // Reached by a key value with no case above; without a default label, compilers can warn when a
  // new enumerator is left out.
  return "Unknown";
}

std::string DescribeAscAscq(AscAscq code) {
  struct Known {
    AscAscq code;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {asc::kNoAdditionalSense, "No error"},
      {asc::kUnrecoveredReadError, "Unrecovered read error"},
      {asc::kLecUncorrectable, "L-EC uncorrectable error"},
      {asc::kCircUnrecovered, "CIRC unrecovered error"},
      {asc::kMechanicalPositioningError, "Mechanical positioning error"},
      {asc::kLbaOutOfRange, "Logical block address out of range"},
      {asc::kIncompatibleMedium, "Incompatible medium"},
      {asc::kIllegalModeForTrack, "Illegal mode for this track"},
  };
  // Both parts of the code must match an entry; otherwise the numbers themselves are shown, so
  // 0x12 and 0x03 give "ASC=12 ASCQ=03".
  for (const Known& k : kKnown)
    if (k.code == code) return k.text;
  char text[24];
  std::snprintf(text, sizeof text, "ASC=%02X ASCQ=%02X", code.asc, code.ascq);
  return text;
}

}  // namespace kestrune::mmc
