// Long fixed texts on a console of 80 columns: lines wrapped at blanks, and a screenful at a
// time on a terminal, as `more` shows them.
#pragma once

#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ui {

inline constexpr int kTextColumns = 80;
// A terminal that does not say its height is taken for the classic 24 rows.
inline constexpr int kDefaultRows = 24;

// The columns a text takes on the console: one per UTF-8 character.
size_t TextColumns(std::string_view text);

// The line in lines of at most `width` columns (one per UTF-8 character), broken at blanks; the
// lines after the first start with `indent` blanks. A word longer than the room stays whole.
std::vector<std::string> WrapLine(std::string_view line, int width, size_t indent);

// Every line of text (lines end with '\n') wrapped to 80 columns by WrapLine, each ending with
// '\n': a line's continuations start with `indent` blanks.
std::string Wrapped(std::string_view text, size_t indent);

// The rows of a page for text shown to a person at a terminal: the terminal's height (24 when
// it does not say); 0 when the output or the input is not a terminal (a pipe reads on at once).
int PageRows();

// Counts the lines shown; once a page is full it asks for a key ("-- More --"), and ESC (or a
// cancel) ends the showing. rows 0: no pages.
class Pager {
 public:
  explicit Pager(int rows) : rows_(rows) {}
  // Before each line: false when the user left, and nothing more is to be shown.
  bool NextLine();
  bool Left() const { return left_; }

 private:
  int rows_;
  int shown_ = 0;
  bool left_ = false;
};

// While it lives, what the program writes to std::cout is shown a page at a time (as the Pager
// does): a long report stays readable on a terminal of 24 rows. ESC at "-- More" hides the rest
// of the report until the scope ends. rows 0 (a pipe or file): nothing changes. Only output is
// held up; no key is read unless a page is full, so the next question gets every key typed for
// it. A scope inside another changes nothing.
class PagedOutput {
 public:
  explicit PagedOutput(int rows = PageRows());
  ~PagedOutput();
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;

 private:
  class Buffer;
  Buffer* buffer_ = nullptr;
  std::streambuf* previous_ = nullptr;
};

}  // namespace kestrune::ui
