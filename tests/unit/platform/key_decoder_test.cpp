/*
 * Checks the decoder that turns bytes sent by a terminal into key codes. A table of cases gives
 * DecodeKey a byte string and whether more bytes may follow, then compares the codes and the
 * number of bytes used up. Extended keys come out as a pair led by 0 or 224, and sequences without
 * a code of their own become 224, 255.
 */
#include "platform/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::platform {
namespace {

struct KeyCase {
  const char* name;
  std::string bytes;
  // Decides whether an unfinished sequence waits for more bytes or is used up as it stands.
  bool moreMayFollow;
  // Bytes the decoder must use up, so that the rest can be decoded next: "abc" gives 1.
  size_t consumed;
  std::vector<int> codes;  // empty: NeedMore
};

// GoogleTest finds this through the argument's type and prints the name instead of the raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// Keeps only the first count entries of codes. NeedMore becomes an empty vector, so a single
// comparison covers both status and codes.
std::vector<int> Codes(const DecodedKey& key) {
  if (key.status == DecodedKey::Status::NeedMore) return {};
  return std::vector<int>(key.codes.begin(), key.codes.begin() + key.count);
}

class DecodeKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(DecodeKeyTest, GivesWindowsKeyCodes) {
  const KeyCase& c = GetParam();
  // Built from iterators, so a NUL inside the string stays part of the input.
  const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
  const DecodedKey key = DecodeKey(bytes, c.moreMayFollow);
  EXPECT_EQ(Codes(key), c.codes);
  // The consumed value of a NeedMore row is not compared.
  if (!c.codes.empty()) {
    EXPECT_EQ(key.consumed, c.consumed);
  }
}

// The NUL row builds its string by length, because conversion from a literal stops at the first
// NUL. In "\x1b[12\x03" the control byte ends the sequence but is not part of it: 4 of the 5 bytes
// are used up and Ctrl+C stays for the next call. A sequence without a final byte is cut at
// kMaxKeySequence, so it cannot hold up the input for ever.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeyTest,
    testing::Values(
        KeyCase{"LetterLeavesTheRest", "abc", true, 1, {'a'}},
        KeyCase{"CarriageReturn", "\r", false, 1, {13}},
        KeyCase{"LineFeed", "\n", false, 1, {10}},
        KeyCase{"NulIsAPairNotAPrefixAlone", std::string(1, '\0') + "a", true, 1, {0, 3}},
        KeyCase{"RawE0IsAPairNotAPrefixAlone", "\xE0\xA4", true, 1, {224, 255}},
        KeyCase{"LoneEsc", "\x1b", false, 1, {27}},
        KeyCase{"EscMayStartASequence", "\x1b", true, 0, {}},
        KeyCase{"EscThenEscIsLoneEsc", "\x1b\x1b[A", true, 1, {27}},
        KeyCase{"Up", "\x1b[A", true, 3, {224, 72}},
        KeyCase{"Down", "\x1b[B", true, 3, {224, 80}},
        KeyCase{"Right", "\x1b[C", true, 3, {224, 77}},
        KeyCase{"Left", "\x1b[D", true, 3, {224, 75}},
        KeyCase{"HomeLetter", "\x1b[H", true, 3, {224, 71}},
        KeyCase{"EndLetter", "\x1b[F", true, 3, {224, 79}},
        KeyCase{"ApplicationUp", "\x1bOA", true, 3, {224, 72}},
        KeyCase{"CtrlRightIsRight", "\x1b[1;5C", true, 6, {224, 77}},
        KeyCase{"HomeTilde", "\x1b[1~", true, 4, {224, 71}},
        KeyCase{"Insert", "\x1b[2~", true, 4, {224, 82}},
        KeyCase{"Delete", "\x1b[3~", true, 4, {224, 83}},
        KeyCase{"EndTilde", "\x1b[4~", true, 4, {224, 79}},
        KeyCase{"PageUp", "\x1b[5~", true, 4, {224, 73}},
        KeyCase{"PageDown", "\x1b[6~x", true, 4, {224, 81}},
        KeyCase{"F1Ss3", "\x1bOP", true, 3, {0, 59}},
        KeyCase{"F4Ss3", "\x1bOS", true, 3, {0, 62}},
        KeyCase{"F1LinuxConsole", "\x1b[[A", true, 4, {0, 59}},
        KeyCase{"F5", "\x1b[15~", true, 5, {0, 63}},
        KeyCase{"F10", "\x1b[21~", true, 5, {0, 68}},
        KeyCase{"F11", "\x1b[23~", true, 5, {224, 133}},
        KeyCase{"F12", "\x1b[24~", true, 5, {224, 134}},
        KeyCase{"ShiftF3", "\x1b[1;2R", true, 6, {0, 61}},
        KeyCase{"ShiftTab", "\x1b[Z", true, 3, {0, 15}},
        KeyCase{"KeypadEnter", "\x1bOM", true, 3, {13}},
        KeyCase{"UnknownCsiConsumedWhole", "\x1b[200~abc", true, 6, {224, 255}},
        KeyCase{"PrivateCsiConsumedWhole", "\x1b[?1;2c", true, 7, {224, 255}},
        KeyCase{"AltLetter", "\x1bx", true, 2, {224, 255}},
        KeyCase{"IncompleteCsiWaits", "\x1b[1;5", true, 0, {}},
        KeyCase{"IncompleteCsiAtTheEnd", "\x1b[1;5", false, 5, {224, 255}},
        KeyCase{"EscBracketAlone", "\x1b[", false, 2, {224, 255}},
        KeyCase{"ControlByteCutsTheSequence", "\x1b[12\x03", true, 4, {224, 255}},
        KeyCase{"EndlessSequenceIsCut", "\x1b[" + std::string(40, '1'), true, kMaxKeySequence, {224, 255}}),
    [](const testing::TestParamInfo<KeyCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kestrune::platform
