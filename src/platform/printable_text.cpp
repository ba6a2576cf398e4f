#include "platform/printable_text.hpp"

#include <algorithm>
#include <cstdint>

namespace kestrune::platform {

namespace {

constexpr char kReplacement = '?';

bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The length of the valid UTF-8 sequence at `at` and its code point; 0 when the bytes there are
// not one (a stray continuation byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& cp) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8(text, at, cp);
    if (length == 0) {  // one '?' per byte that fits no sequence; the next byte starts afresh
      out += kReplacement;
      ++at;
      continue;
    }
    if (IsControl(cp)) {
      out += kReplacement;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string InquiryText(std::span<const uint8_t> field) {
  std::string raw(reinterpret_cast<const char*>(field.data()), field.size());
  std::replace(raw.begin(), raw.end(), '\0', ' ');  // padding, as blanks are
  while (!raw.empty() && raw.back() == ' ') raw.pop_back();
  return PrintableText(raw);
}

}  // namespace kestrune::platform
