// The progress line of long operations: one console line rewritten in place.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kestrune::ui {

std::string FormatDuration(int64_t seconds);

class ProgressIndicator {
 public:
  ProgressIndicator(std::string label, int32_t width);

  void Update(int32_t current, int32_t total);
  // Draws the last line (full on success, where it stopped otherwise) and "Done" or "Failed".
  void Finish(bool success, int32_t total = -1);

  int32_t SlowReads() const { return slowReads_; }

 private:
  // Update, drawing the line even when the throttle would skip it.
  void Advance(int32_t current, int32_t total, bool forceDraw);
  int32_t width_;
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
  std::mutex outputLock_;
  int32_t lastLineLength_ = 0;
};

std::function<void(int32_t, int32_t)> MakeProgressCallback(ProgressIndicator* indicator);

}  // namespace kestrune::ui
