#include "platform/regular_file.hpp"

#include <filesystem>

#include "platform/utf8_path.hpp"

namespace kestrune::platform {

std::string NotARegularFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(PathFromUtf8(path), ec);
  switch (status.type()) {
    case fs::file_type::regular:
      return {};
    case fs::file_type::not_found:
      return "no such file";
    case fs::file_type::directory:
      return "is a folder, not a file";
    case fs::file_type::fifo:
      return "is not a regular file (a FIFO)";
    case fs::file_type::character:
      return "is not a regular file (a character device)";
    case fs::file_type::block:
      return "is not a regular file (a block device)";
    case fs::file_type::socket:
      return "is not a regular file (a socket)";
    default:
      return ec ? "cannot be examined (" + ec.message() + ")" : "is not a regular file";
  }
}

}  // namespace kestrune::platform
