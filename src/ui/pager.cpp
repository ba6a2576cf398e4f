#include "ui/pager.hpp"

#include <iostream>

#include "platform/console.hpp"
#include "ui/prompts.hpp"

namespace kestrune::ui {

namespace {

constexpr std::string_view kMorePrompt = "-- More (any key: next page, ESC: leave) --";

// Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "é" with its two
// bytes is one column.
size_t Columns(std::string_view text) {
  size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

}  // namespace

size_t TextColumns(std::string_view text) {
  return Columns(text);
}

std::vector<std::string> WrapLine(std::string_view line, int width, size_t indent) {
  const auto room = static_cast<size_t>(width > 0 ? width : 1);
  if (Columns(line) <= room) return {std::string(line)};
  std::vector<std::string> lines;
  const size_t lead = line.find_first_not_of(' ');
  std::string current(line.substr(0, lead == std::string_view::npos ? line.size() : lead));
  bool empty = true;  // nothing but the indentation in `current`
  size_t at = lead == std::string_view::npos ? line.size() : lead;
  size_t gap = 0;  // the blanks before the next word: kept within a line, so columns stay aligned
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view word = line.substr(at, end - at);
    if (word.empty()) {
      ++gap;
    } else {
      if (!empty && Columns(current) + gap + Columns(word) > room) {
        lines.push_back(current);
        current.assign(indent, ' ');
        empty = true;
      }
      if (!empty) current.append(gap, ' ');
      current += word;
      empty = false;
      gap = 1;
    }
    at = end + 1;
  }
  if (!empty) lines.push_back(current);
  return lines;
}

std::string Wrapped(std::string_view text, size_t indent) {
  std::string out;
  for (size_t from = 0; from < text.size();) {
    const size_t end = std::min(text.find('\n', from), text.size());
    for (const std::string& line : WrapLine(text.substr(from, end - from), kTextColumns, indent))
      out += line + "\n";
    from = end + 1;
  }
  return out;
}

int PageRows() {
  if (!platform::InputIsTerminal() || platform::ConsoleColumns() == 0) return 0;
  const int rows = platform::ConsoleRows();
  return rows > 1 ? rows : kDefaultRows;
}

bool Pager::NextLine() {
  if (left_) return false;
  if (rows_ <= 1) return true;
  // One row is kept for the prompt: 24 rows show 23 lines.
  if (shown_ < rows_ - 1) {
    ++shown_;
    return true;
  }
  std::cout << kMorePrompt;
  const int key = WaitForKey();
  // The prompt goes again, so the next page starts on a clean line.
  std::cout << "\r" << std::string(kMorePrompt.size(), ' ') << "\r";
  if (key == kKeyEsc || CancelRequested()) {  // Ctrl+C during the wait sets the flag
    left_ = true;
    return false;
  }
  // The line about to be printed is already the first of the new page.
  shown_ = 1;
  return true;
}

namespace {
bool gPaging = false;  // a PagedOutput is installed (main thread only)
}  // namespace

// Counts the lines passed on; the first character of the line after a full page waits for a
// key first, so a report that just fills the page is not held up at its end.
class PagedOutput::Buffer final : public std::streambuf {
 public:
  Buffer(std::streambuf* out, int rows) : out_(out), rows_(rows) {}

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    if (left_) return c;
    if (full_) {
      full_ = false;
      if (!AskForMore()) return c;
    }
    if (out_->sputc(static_cast<char>(c)) == traits_type::eof()) return traits_type::eof();
    if (c == '\n' && ++shown_ >= rows_ - 1) full_ = true;
    return c;
  }
  int sync() override { return out_->pubsync(); }

 private:
  bool AskForMore() {
    const std::string_view reset = "\x1b[0m";  // a colour of the report does not tint the prompt
    out_->sputn(reset.data(), static_cast<std::streamsize>(reset.size()));
    out_->sputn(kMorePrompt.data(), static_cast<std::streamsize>(kMorePrompt.size()));
    out_->pubsync();
    // The keys typed while the report was being made were meant for no page.
    (void)DrainKeysForEsc();
    const int key = WaitForKey();
    const std::string clear = "\r" + std::string(kMorePrompt.size(), ' ') + "\r";
    out_->sputn(clear.data(), static_cast<std::streamsize>(clear.size()));
    shown_ = 0;
    if (key == kKeyEsc || CancelRequested()) {
      left_ = true;
      const std::string_view note = "(The rest of this report is not shown.)\n";
      out_->sputn(note.data(), static_cast<std::streamsize>(note.size()));
      out_->pubsync();
      return false;
    }
    return true;
  }

  std::streambuf* out_;
  int rows_;
  int shown_ = 0;
  bool full_ = false;
  bool left_ = false;
};

PagedOutput::PagedOutput(int rows) {
  if (rows <= 2 || gPaging) return;
  std::cout.flush();
  buffer_ = new Buffer(std::cout.rdbuf(), rows);
  previous_ = std::cout.rdbuf(buffer_);
  gPaging = true;
}

PagedOutput::~PagedOutput() {
  if (buffer_ == nullptr) return;
  std::cout.flush();
  std::cout.rdbuf(previous_);
  delete buffer_;
  gPaging = false;
}

}  // namespace kestrune::ui
