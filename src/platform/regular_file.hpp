// Whether a path names an ordinary file that can be read whole, and if not, what it is instead:
// a folder, a FIFO or a device would otherwise be read without end or taken for a missing file.
#pragma once

#include <string>

namespace kestrune::platform {

// "" for a regular file (or a link to one); else "no such file", "is a folder, not a file", or "is
// not a regular file (a FIFO)", "(a character device)", "(a block device)", "(a socket)".
std::string NotARegularFile(const std::string& path);

}  // namespace kestrune::platform
