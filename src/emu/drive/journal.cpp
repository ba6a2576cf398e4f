#include "emu/drive/journal.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>

#include "mmc/operations.hpp"

namespace kestrune::emu {

CommandJournal::~CommandJournal() {
  if (file_ != nullptr && std::fclose(file_) != 0) {
    std::fprintf(stderr, "Virtual drive journal %s: cannot write: %s\n", path_.c_str(), std::strerror(errno));
  }
}

void CommandJournal::SetCap(size_t cap) {
  cap_ = cap;
  while (entries_.size() > cap_) entries_.pop_front();
}

void CommandJournal::Record(const JournalEntry& entry) {
  ++total_;
  if (cap_ > 0) {
    if (entries_.size() >= cap_) entries_.pop_front();
    entries_.push_back(entry);
  }
  if (file_ != nullptr) WriteLine(entry);
}

bool CommandJournal::WriteTo(const std::string& path, std::string& error) {
  if (file_ != nullptr) StopFile(nullptr);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return false;
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
  file_ = f;
  path_ = path;
  if (std::fprintf(file_, "%s\n", kCsvHeader) < 0) StopFile("cannot write");
  return true;
}

void CommandJournal::WriteLine(const JournalEntry& e) {
  const std::string_view name = mmc::OperationName(e.opcode);
  const int n = std::fprintf(
      file_, "%" PRIu64 ",%02X,%.*s,%" PRId64 ",%" PRIu32 ",%" PRIu32 ",%02X,%02X,%02X,%d,%u,%u\n", total_,
      e.opcode, static_cast<int>(name.size()), name.data(), e.lba, e.count, e.speedKBs, e.senseKey, e.asc,
      e.ascq, e.physical ? 1 : 0, unsigned{e.c2Selection}, unsigned{e.subchannelSelection});
  if (n < 0) StopFile("cannot write");
}

void CommandJournal::Flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) StopFile("cannot write");
}

void CommandJournal::StopFile(const char* what) {
  const int saved = errno;
  const bool closedWell = std::fclose(file_) == 0;
  file_ = nullptr;
  if (what != nullptr || !closedWell) {
    std::fprintf(stderr, "Virtual drive journal %s: %s: %s; journaling stopped\n", path_.c_str(),
                 what != nullptr ? what : "cannot write", std::strerror(what != nullptr ? saved : errno));
  }
}

}  // namespace kestrune::emu
