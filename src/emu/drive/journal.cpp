/*
 * Keeps a bounded queue of the latest commands and can also stream each one to a CSV file. Record
 * numbers an entry, stores it and hands it to WriteLine while a file is open. A write or flush
 * that fails leads to StopFile, which closes the stream, so later entries no longer reach the
 * file. The open stream is the only state that says whether file output is on.
 */
#include "emu/drive/journal.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mmc/operations.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::emu {

CommandJournal::~CommandJournal() {
  if (!file_.is_open()) return;
  file_.close();
  if (file_.fail()) {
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
    // SetCap trims at once, so the queue never exceeds the cap and dropping one entry makes room.
    if (entries_.size() >= cap_) entries_.pop_front();
    entries_.push_back(entry);
  }
  if (file_.is_open()) WriteLine(entry);
}

bool CommandJournal::WriteTo(const std::string& path, std::string& error) {
  if (file_.is_open()) StopFile(nullptr);
  file_.clear();
  buffer_.resize(size_t{1} << 16);
  // The buffer is handed over before the open, since a stream already in use may ignore it.
  file_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  errno = 0;
  file_.open(platform::PathFromUtf8(path), std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file_.is_open()) {
    error = std::string("cannot create ") + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  file_ << kCsvHeader << '\n';
  if (!file_) StopFile("cannot write");
  return true;
}

void CommandJournal::WriteLine(const JournalEntry& e) {
  const std::string_view name = mmc::OperationName(e.opcode);
  char line[256];
  // Record raised total_ before this call, so it is this entry's own number. An endNs of 1,234,567
  // prints as 1.234, cut to whole microseconds.
  const int n =
      std::snprintf(line, sizeof line,
                    "%" PRIu64 ",%02X,%.*s,%" PRId64 ",%" PRIu32 ",%" PRIu32
                    ",%02X,%02X,%02X,%d,%u,%u,%" PRIu64 ".%03" PRIu64 "\n",
                    total_, e.opcode, static_cast<int>(name.size()), name.data(), e.lba, e.count, e.speedKBs,
                    e.senseKey, e.asc, e.ascq, e.physical ? 1 : 0, unsigned{e.c2Selection},
                    unsigned{e.subchannelSelection}, e.endNs / 1'000'000, e.endNs / 1'000 % 1'000);
  if (n < 0 || static_cast<size_t>(n) >= sizeof line) {  // no line is near as long: never cut one
    StopFile("cannot write");
    return;
  }
  file_.write(line, n);
  if (!file_) StopFile("cannot write");
}

void CommandJournal::Flush() {
  if (!file_.is_open()) return;
  file_.flush();
  if (!file_) StopFile("cannot write");
}

void CommandJournal::StopFile(const char* what) {
  // Closing may change errno, so the cause of the earlier failure is saved first.
  const int saved = errno;
  file_.close();
  const bool closedWell = !file_.fail();
  if (what != nullptr || !closedWell) {
    std::fprintf(stderr, "Virtual drive journal %s: %s: %s; journaling stopped\n", path_.c_str(),
                 what != nullptr ? what : "cannot write", std::strerror(what != nullptr ? saved : errno));
  }
}

}  // namespace kestrune::emu
