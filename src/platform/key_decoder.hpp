// Turns the bytes a terminal sends for one key press into the Windows-style key codes that
// ReadKey() returns: one code for a plain key, or a prefix (0 or 224) and a second code for an
// extended key. Used by the POSIX keyboard; free of any OS call so it can be tested on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune::platform {

inline constexpr int kKeyEsc = 27;
inline constexpr int kFunctionKeyPrefix = 0;    // F1-F10, Shift+Tab (as _getch reports them)
inline constexpr int kExtendedKeyPrefix = 224;  // arrows, Home/End, PgUp/PgDn, Ins/Del, F11/F12

// True for the first of the two codes of an extended key.
inline constexpr bool IsExtendedKeyPrefix(int code) {
  return code == kFunctionKeyPrefix || code == kExtendedKeyPrefix;
}

// Second codes after kExtendedKeyPrefix.
inline constexpr int kKeyHome = 71;
inline constexpr int kKeyUp = 72;
inline constexpr int kKeyPageUp = 73;
inline constexpr int kKeyLeft = 75;
inline constexpr int kKeyRight = 77;
inline constexpr int kKeyEnd = 79;
inline constexpr int kKeyDown = 80;
inline constexpr int kKeyPageDown = 81;
inline constexpr int kKeyInsert = 82;
inline constexpr int kKeyDelete = 83;
inline constexpr int kKeyF11 = 133;
inline constexpr int kKeyF12 = 134;
// Any other escape sequence (Alt+letter, keypad keys, modified keys this table does not name).
inline constexpr int kKeyUnknownSequence = 255;

// Second codes after kFunctionKeyPrefix: F1-F10 are 59-68; Shift+Tab is 15; Ctrl+@ (a NUL byte) 3.
inline constexpr int kKeyF1 = 59;
inline constexpr int kKeyShiftTab = 15;
inline constexpr int kKeyCtrlAt = 3;

// The longest escape sequence taken as one key; longer runs are cut there.
inline constexpr size_t kMaxKeySequence = 32;

struct DecodedKey {
  enum class Status { Key, NeedMore };
  Status status = Status::Key;
  size_t consumed = 0;         // bytes of the input that make up this key
  std::array<int, 2> codes{};  // codes[0], and codes[1] when count is 2
  int count = 0;
};

// Decodes the key at the start of `bytes` (which must not be empty). When the sequence is not
// complete yet and `moreMayFollow` is true, returns NeedMore so the caller can wait briefly for
// the rest; with `moreMayFollow` false it decides with what is there: a lone ESC is 27, a cut
// sequence is consumed whole as an unknown extended key. An escape sequence never yields 27.
// ESC followed by another ESC is a lone ESC (a held ESC key repeats faster than the wait). A raw
// byte 0 or 224 is never passed on alone, so a prefix is always followed by its second code.
DecodedKey DecodeKey(std::span<const uint8_t> bytes, bool moreMayFollow);

}  // namespace kestrune::platform
