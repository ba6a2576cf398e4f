#include "platform/key_decoder.hpp"

#include <algorithm>

namespace kestrune::platform {

namespace {

DecodedKey Single(size_t consumed, int code) { return {DecodedKey::Status::Key, consumed, {code, 0}, 1}; }

DecodedKey Pair(size_t consumed, int prefix, int code) {
  return {DecodedKey::Status::Key, consumed, {prefix, code}, 2};
}

DecodedKey Extended(size_t consumed, int code) { return Pair(consumed, kExtendedKeyPrefix, code); }

DecodedKey Unknown(size_t consumed) { return Extended(consumed, kKeyUnknownSequence); }

DecodedKey NeedMore() { return {DecodedKey::Status::NeedMore, 0, {}, 0}; }

DecodedKey FunctionKey(size_t consumed, int number) {  // number 1-12
  if (number <= 10) return Pair(consumed, kFunctionKeyPrefix, kKeyF1 + number - 1);
  return Extended(consumed, number == 11 ? kKeyF11 : kKeyF12);
}

// Final letters shared by CSI ("ESC [ 1 ; 5 A") and SS3 ("ESC O A"); modifiers are ignored, so
// Ctrl+Right is Right.
DecodedKey FromFinalLetter(size_t consumed, uint8_t final) {
  switch (final) {
    case 'A': return Extended(consumed, kKeyUp);
    case 'B': return Extended(consumed, kKeyDown);
    case 'C': return Extended(consumed, kKeyRight);
    case 'D': return Extended(consumed, kKeyLeft);
    case 'H': return Extended(consumed, kKeyHome);
    case 'F': return Extended(consumed, kKeyEnd);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKey(consumed, final - 'P' + 1);
    case 'Z': return Pair(consumed, kFunctionKeyPrefix, kKeyShiftTab);
    default: return Unknown(consumed);
  }
}

// "ESC [ n ~" keys (VT220 style), n being the first parameter.
DecodedKey FromTildeNumber(size_t consumed, int number) {
  switch (number) {
    case 1: case 7: return Extended(consumed, kKeyHome);
    case 2: return Extended(consumed, kKeyInsert);
    case 3: return Extended(consumed, kKeyDelete);
    case 4: case 8: return Extended(consumed, kKeyEnd);
    case 5: return Extended(consumed, kKeyPageUp);
    case 6: return Extended(consumed, kKeyPageDown);
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(consumed, number - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(consumed, number - 11);
    case 23: case 24: return FunctionKey(consumed, number - 12);
    default: return Unknown(consumed);
  }
}

DecodedKey DecodeCsi(std::span<const uint8_t> bytes, bool moreMayFollow) {
  // bytes[0..1] are ESC '['.
  if (bytes.size() < 3) return moreMayFollow ? NeedMore() : Unknown(bytes.size());
  if (bytes[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (bytes.size() < 4) return moreMayFollow ? NeedMore() : Unknown(bytes.size());
    const uint8_t letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') return FunctionKey(4, letter - 'A' + 1);
    return Unknown(letter >= 0x20 && letter < 0x7F ? 4 : 3);
  }
  int firstParameter = -1;
  bool inFirstParameter = true;
  const size_t limit = std::min(bytes.size(), kMaxKeySequence);
  for (size_t i = 2; i < limit; ++i) {
    const uint8_t byte = bytes[i];
    if (byte >= 0x40 && byte <= 0x7E) {  // final byte
      if (byte == '~') return FromTildeNumber(i + 1, firstParameter);
      return FromFinalLetter(i + 1, byte);
    }
    if (byte >= 0x30 && byte <= 0x3F) {  // parameter bytes
      if (byte >= '0' && byte <= '9' && inFirstParameter) {
        firstParameter = std::min((firstParameter < 0 ? 0 : firstParameter) * 10 + (byte - '0'), 1000);
      } else {
        inFirstParameter = false;
      }
      continue;
    }
    if (byte >= 0x20 && byte <= 0x2F) {  // intermediate bytes
      inFirstParameter = false;
      continue;
    }
    // A control byte or ESC inside the sequence: the sequence was cut; that byte starts anew.
    return Unknown(i);
  }
  if (bytes.size() >= kMaxKeySequence) return Unknown(kMaxKeySequence);
  return moreMayFollow ? NeedMore() : Unknown(bytes.size());
}

}  // namespace

DecodedKey DecodeKey(std::span<const uint8_t> bytes, bool moreMayFollow) {
  if (bytes.empty()) return NeedMore();
  // A raw 0 (Ctrl+Space) or 0xE0 (a UTF-8 lead byte) would pass for a prefix and make the caller
  // wait for a second code that never comes; they arrive as pairs, Ctrl+@ as _getch reports it.
  if (bytes[0] == kFunctionKeyPrefix) return Pair(1, kFunctionKeyPrefix, kKeyCtrlAt);
  if (bytes[0] == kExtendedKeyPrefix) return Extended(1, kKeyUnknownSequence);
  if (bytes[0] != kKeyEsc) return Single(1, bytes[0]);
  if (bytes.size() == 1) return moreMayFollow ? NeedMore() : Single(1, kKeyEsc);
  const uint8_t second = bytes[1];
  if (second == kKeyEsc) return Single(1, kKeyEsc);
  if (second == '[') return DecodeCsi(bytes, moreMayFollow);
  if (second == 'O') {  // SS3: application-mode cursor keys, F1-F4, keypad
    if (bytes.size() < 3) return moreMayFollow ? NeedMore() : Unknown(2);
    const uint8_t third = bytes[2];
    if (third == 'M') return Single(3, '\r');  // keypad Enter
    if (third < 0x20 || third >= 0x7F) return Unknown(2);
    return FromFinalLetter(3, third);
  }
  return Unknown(2);  // Alt+key
}

}  // namespace kestrune::platform
