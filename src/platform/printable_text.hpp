// Text from outside the program (CD-TEXT, drive names) made safe to print on a terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::platform {

// `text` with every control character replaced by '?': the C0 bytes 0x00-0x1F, DEL, and the C1
// controls U+0080-U+009F. A byte that is not part of a valid UTF-8 sequence becomes '?' as well:
// a lone byte of a Latin-1 text such as 0x9B is a control to some terminals. Valid multi-byte
// sequences are kept as they are.
std::string PrintableText(std::string_view text);

// A text field of a drive's INQUIRY answer (vendor, product, revision) as the program shows it:
// NUL padding read as blanks, trailing blanks removed, then made printable as above.
std::string InquiryText(std::span<const uint8_t> field);

}  // namespace kestrune::platform
