#include "ui/pager.hpp"

#include <iostream>

#include "platform/console.hpp"
#include "ui/prompts.hpp"

namespace kestrune::ui {

namespace {

constexpr std::string_view kMorePrompt = "-- More (any key: next page, ESC: leave) --";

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
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view word = line.substr(at, end - at);
    if (!word.empty()) {
      if (!empty && Columns(current) + 1 + Columns(word) > room) {
        lines.push_back(current);
        current.assign(indent, ' ');
        empty = true;
      }
      if (!empty) current += ' ';
      current += word;
      empty = false;
    }
    at = end + 1;
  }
  if (!empty) lines.push_back(current);
  return lines;
}

int PageRows() {
  if (!platform::InputIsTerminal() || platform::ConsoleColumns() == 0) return 0;
  const int rows = platform::ConsoleRows();
  return rows > 1 ? rows : kDefaultRows;
}

bool Pager::NextLine() {
  if (left_) return false;
  if (rows_ <= 1) return true;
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
  shown_ = 1;
  return true;
}

}  // namespace kestrune::ui
