// The program's own settings file: where it lives on each system, and how it is read and written
// so that neither a damaged or hostile file nor a crash in the middle of a save can hurt the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The folder of Kestrune's settings: $KESTRUNE_CONFIG_DIR when set (a portable install, the
// tests), else $XDG_CONFIG_HOME/kestrune (an absolute XDG_CONFIG_HOME only), else
// ~/.config/kestrune on Linux; %APPDATA%\Kestrune on Windows. "" when the system names none.
std::string ConfigFolder();

struct SmallFileRead {
  enum class Status { Missing, Read, Refused };
  Status status = Status::Missing;
  std::string text;    // the whole file, when read
  std::string reason;  // why it was refused ("is a symbolic link", "is larger than 65536 bytes" ...)
};

// Reads a whole regular file of at most maxBytes. A link (symbolic link, reparse point), anything
// but a regular file (a FIFO is never waited on), a larger file or a read error is refused.
SmallFileRead ReadSmallFile(const std::string& path, uint64_t maxBytes);

// Replaces the file's content as one step: written under a temporary name beside it (created
// afresh, never through a link), synced, then renamed over the final name, and the folder synced.
// A crash leaves the old file or the new one, never a part of either. False with the system's
// reason when any step failed; nothing is left behind then.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& reason);

}  // namespace kestrune::platform
