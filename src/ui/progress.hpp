// The progress line of long operations: one console line rewritten in place (a line per tenth of
// the work when the output is a file or pipe).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kestrune::ui {

std::string FormatDuration(int64_t seconds);

// What the marks at the end of a progress line mean.
inline constexpr const char* kSlowMarksLegend = "[S:n] n reads took over 2 s, <SLOW> the last one did";

// How an operation with a progress line ended: its last word.
enum class Ending { Done, Failed, Cancelled };

// The display width of UTF-8 text (one column per code point).
int32_t DisplayColumns(const std::string& text);

class ProgressIndicator {
 public:
  // width: the bar's cells. columns: the terminal's width, asked at every draw (0 for none);
  // by default the console's. inPlace: whether the line can be redrawn in place, by default when
  // the output is a console; output to a file or pipe gets a line of its own at every tenth of the
  // work and at the end instead of hundreds of redraws.
  ProgressIndicator(std::string label, int32_t width, std::function<int()> columns = {},
                    std::function<bool()> inPlace = {});

  void Update(int32_t current, int32_t total);
  // A new label for the lines still to come (a measured speed, say).
  void SetLabel(std::string label);
  // Draws the last line (full when done, where it stopped otherwise, with the last real rate) and
  // "Done", "Failed" or "Cancelled", with the time taken.
  void Finish(Ending ending, int32_t total = -1);
  void Finish(bool success, int32_t total = -1) { Finish(success ? Ending::Done : Ending::Failed, total); }

  int32_t SlowReads() const { return slowReads_; }

 private:
  // Update; with finalDraw the line is drawn whatever the throttle says, and the rates, the slow
  // count and the estimate are left as the last real update made them.
  void Advance(int32_t current, int32_t total, bool finalDraw);
  // The line for the terminal's width: a shorter bar first, then fewer fields.
  std::string Compose(int32_t percent, double shownRate, int64_t eta, bool slow) const;
  int32_t width_;
  std::function<int()> columns_;
  std::string label_;
  int32_t total_ = 0;
  int32_t current_ = 0;
  int32_t lastPercent_ = -1;
  double averageRate_ = 0.0;
  double instantRate_ = 0.0;
  int32_t slowReads_ = 0;
  uint64_t startTime_;
  uint64_t lastDrawTime_;
  uint64_t lastUpdateTime_;
  uint64_t rateMarkTime_;  // where the current rate measurement began, and at which count
  int32_t rateMarkCount_ = 0;
  std::mutex outputLock_;
  int32_t lastLineLength_ = 0;
  bool inPlace_ = true;
  bool hintShown_ = false;
  bool legendShown_ = false;  // the hint line explains the slow-read marks  // the "ESC: cancel" line under
                              // the progress line is on the screen
  int32_t lastTenth_ = -1;    // line by line: the last tenth of the work drawn, and where
  int32_t lastDrawn_ = -1;
};

std::function<void(int32_t, int32_t)> MakeProgressCallback(ProgressIndicator* indicator);

}  // namespace kestrune::ui
