#include "ui/progress.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "ui/prompts.hpp"

namespace kestrune::ui {

namespace {

constexpr double kSectorBytes = 2352.0;
constexpr double kBytesPerSecondAtOneSectorPerMs = 2'352'000.0;
constexpr int64_t kSlowGapMs = 2000;
constexpr double kFastRate = 512'000.0;  // above this a redraw every 100 ms is enough
constexpr double kSmoothing = 0.9;
constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kLongestRateWindowNs = 9'999 * kNsPerMs;

// A clock value that went back gives 0 instead of a huge unsigned difference.
int64_t ElapsedMs(uint64_t from, uint64_t to) {
  return to > from ? static_cast<int64_t>((to - from) / 1'000'000) : 0;
}

std::string TwoDigits(int64_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(v));
  return text;
}

std::string RightAligned(int64_t v, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*lld", width, static_cast<long long>(v));
  return text;
}

}  // namespace

std::string FormatDuration(int64_t seconds) {
  // A duration reads m:ss everywhere, as the lengths of tracks do ("0:05", "1:05", "74:10").
  if (seconds < 0) seconds = 0;
  return std::to_string(seconds / 60) + ":" + TwoDigits(seconds % 60);
}

// The bar's block characters take three bytes each, so the byte length would overstate the width.
int32_t DisplayColumns(const std::string& text) {
  int32_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

ProgressIndicator::ProgressIndicator(std::string label, int32_t width, std::function<int()> columns,
                                     std::function<bool()> inPlace)
    : width_(width),
      columns_(columns ? std::move(columns) : std::function<int()>(platform::ConsoleColumns)),
      label_(std::move(label)),
      inPlace_(inPlace ? inPlace() : platform::OutputIsConsole()) {
  const uint64_t now = platform::NowNs();
  startTime_ = now;
  lastDrawTime_ = now;
  lastUpdateTime_ = now;
  rateMarkTime_ = now;
}

void ProgressIndicator::Update(int32_t current, int32_t total) {
  Advance(current, total, false);
}

void ProgressIndicator::SetLabel(std::string label) {
  const std::lock_guard<std::mutex> lock(outputLock_);
  label_ = std::move(label);
}

std::string ProgressIndicator::Compose(int32_t percent, double shownRate, int64_t eta, bool slow) const {
  const std::string counts = " " + std::to_string(current_) + "/" + std::to_string(total_);
  const std::string rate =
      shownRate > 0.0 ? " " + RightAligned(static_cast<int64_t>(shownRate / 1024.0), 4) + "KB/s" : "";
  const std::string estimate = eta >= 0 ? " ETA " + FormatDuration(eta) : "";
  std::string marks = slowReads_ > 0 ? " [S:" + std::to_string(slowReads_) + "]" : "";
  if (slow) marks += " <SLOW>";
  auto line = [&](int32_t cells, bool withCounts, bool withRate, bool withEstimate) {
    std::string text = label_;
    if (cells > 0) {
      text += " [";
      const int64_t full = int64_t{percent} * cells / 100;
      for (int32_t i = 0; i < cells; ++i) text += i < full ? "█" : "░";
      text += "]";
    }
    text += " " + RightAligned(percent, 3) + "%";
    if (withCounts) text += counts;
    if (withRate) text += rate;
    if (withEstimate) text += estimate;
    return text + marks;
  };
  std::string full = line(width_, true, true, true);
  const int columns = columns_ ? columns_() : 0;
  // The last column stays free: a line that fills it makes some terminals wrap.
  const int32_t room = columns > 1 ? columns - 1 : 0;
  const int32_t over = DisplayColumns(full) - room;
  if (room == 0 || over <= 0) return full;
  constexpr int32_t kShortestBar = 10;
  const int32_t cells = std::max(std::min(width_, kShortestBar), width_ - over);
  // Fields go in order of least use: the counts, then the rate, then the estimate, then the bar.
  const std::string tries[] = {line(cells, true, true, true), line(cells, false, true, true),
                               line(cells, false, false, true), line(cells, false, false, false),
                               line(0, false, false, false)};
  for (const std::string& text : tries) {
    if (DisplayColumns(text) <= room) return text;
  }
  return tries[4];
}

void ProgressIndicator::Advance(int32_t current, int32_t total, bool finalDraw) {
  if (total <= 0) return;
  current_ = std::min(current, total);
  total_ = total;

  const uint64_t now = platform::NowNs();
  bool slow = false;
  if (!finalDraw) {
    const int64_t gap = ElapsedMs(lastUpdateTime_, now);
    lastUpdateTime_ = now;
    slow = gap > kSlowGapMs;
    if (slow) ++slowReads_;
    // The sectors since the last measurement over the time since it, once a millisecond has
    // passed: some engines report every 64 sectors (a rate of one sector per update would show a
    // 64th of the real one), others every sector, far more often than once a millisecond at high
    // speed (a rate taken from such a gap alone would be lost, and an old one would stay shown).
    const uint64_t sinceMark = now > rateMarkTime_ ? now - rateMarkTime_ : 0;
    if (sinceMark >= kNsPerMs) {
      const int32_t advanced = current_ > rateMarkCount_ ? current_ - rateMarkCount_ : 1;
      if (sinceMark <= kLongestRateWindowNs)
        instantRate_ = kSectorBytes * advanced * 1e9 / static_cast<double>(sinceMark);
      rateMarkTime_ = now;
      rateMarkCount_ = current_;
    }

    const int64_t elapsed = ElapsedMs(startTime_, now);
    double rate = 0.0;
    if (elapsed > 0 && current_ > 0)
      rate = kBytesPerSecondAtOneSectorPerMs / static_cast<double>(elapsed) * current_;
    if (averageRate_ != 0.0) rate = rate * (1.0 - kSmoothing) + averageRate_ * kSmoothing;
    averageRate_ = rate;
  }

  const int32_t percent = static_cast<int32_t>(int64_t{current_} * 100 / total_);
  if (!inPlace_) {
    // A file keeps every line: one per tenth of the work, and the last.
    const int32_t tenth = percent / 10;
    if (finalDraw ? current_ == lastDrawn_ : tenth == lastTenth_) return;
    lastTenth_ = tenth;
    lastDrawn_ = current_;
  }

  const int64_t sinceDraw = ElapsedMs(lastDrawTime_, now);
  const int64_t interval = averageRate_ < kFastRate ? 50 : 100;
  if (!finalDraw && percent == lastPercent_ && !slow && sinceDraw <= 1000 && sinceDraw < interval) return;
  lastDrawTime_ = now;
  lastPercent_ = percent;

  int64_t eta = -1;
  if (!finalDraw && averageRate_ > 0.0 && current_ < total_) {
    eta = static_cast<int64_t>(static_cast<double>(total_ - current_) * kSectorBytes / averageRate_);
  }
  // A sudden slow-down shows at once instead of being smoothed away.
  const double shownRate =
      instantRate_ > 0.0 && instantRate_ < 0.3 * averageRate_ ? instantRate_ : averageRate_;
  if (!inPlace_) {
    std::lock_guard<std::mutex> lock(outputLock_);
    std::cout << Compose(percent, shownRate, eta, slow) << "\n";
    std::cout.flush();
    return;
  }
  std::string line = "\r" + Compose(percent, shownRate, eta, slow);
  const int32_t shown = DisplayColumns(line) - 1;
  if (shown < lastLineLength_) line.append(lastLineLength_ - shown, ' ');

  std::lock_guard<std::mutex> lock(outputLock_);
  if (!hintShown_ && platform::OutputIsConsole()) {
    // The line under the progress says what ESC does while the work runs; the cursor goes back
    // up to the progress line, which is then redrawn in place as before.
    std::cout << "\n" << kEscCancelsHint << "\x1b[1A";
    hintShown_ = true;
  }
  if (hintShown_ && !legendShown_ && (slowReads_ > 0 || slow)) {
    // The marks are explained on the hint line the first time one shows.
    std::cout << "\n\r" << kEscCancelsHint << "   " << kSlowMarksLegend << "\x1b[1A";
    legendShown_ = true;
  }
  std::cout << line;
  std::cout.flush();
  lastLineLength_ = shown;
}

void ProgressIndicator::Finish(Ending ending, int32_t total) {
  if (total > 0) total_ = total;
  // A finished operation shows 100 %; a failed or cancelled one shows where it stopped, never a
  // full bar for work that was not done.
  Advance(ending == Ending::Done ? total_ : current_, total_, true);
  const int64_t seconds = ElapsedMs(startTime_, platform::NowNs()) / 1000;

  std::lock_guard<std::mutex> lock(outputLock_);
  // The hint line goes with the work: the words below take its place.
  std::cout << (!inPlace_    ? "  "
                : hintShown_ ? "\n\x1b[2K  "
                             : "\n  ")
            << (ending == Ending::Done     ? "Done"
                : ending == Ending::Failed ? "Failed"
                                           : "Cancelled");
  if (seconds > 0) std::cout << " in " << FormatDuration(seconds);
  std::cout << "\n";
  std::cout.flush();
  lastLineLength_ = 0;
  hintShown_ = false;
  legendShown_ = false;
}

std::function<void(int32_t, int32_t)> MakeProgressCallback(ProgressIndicator* indicator) {
  // The callback keeps the bare pointer, so the indicator must outlive it.
  return [indicator](int32_t current, int32_t total) { indicator->Update(current, total); };
}

}  // namespace kestrune::ui
