// What the copy workflow prints around an extraction engine: its banner before the run, the lines
// of what happens during it (read errors, the secure passes with their progress lines), and its
// outcome from the engine's result record afterwards.
#pragma once

#include <functional>
#include <memory>

#include "disc/rip_plan.hpp"
#include "rip/engine.hpp"
#include "rip/secure_extraction.hpp"
#include "ui/progress.hpp"

namespace kestrune::rip {

// Prints what an engine tells as it runs; the overall progress goes to `progress`.
class ConsoleEngineObserver : public EngineObserver {
 public:
  explicit ConsoleEngineObserver(std::function<void(int32_t, int32_t)> progress);
  ~ConsoleEngineObserver() override;

  void Progress(uint32_t current, uint32_t total) override;
  void ReadError(uint32_t lba, uint32_t track, ErrorMode handling) override;
  void UnverifiedAbort(uint32_t lba, uint32_t track) override;
  void PassStarted(const SecurePass& pass) override;
  void PassProgress(uint32_t done, uint32_t total) override;
  void PassEnded(bool completed) override;
  void SecureRereadStarted(const std::vector<uint32_t>& tracks, uint32_t sectors) override;

 private:
  std::function<void(int32_t, int32_t)> progress_;
  std::unique_ptr<ui::ProgressIndicator> pass_;
};

// Accurate: one read per track, checked against the AccurateRip database; secure reads of the
// tracks it does not vouch for.
enum class EngineKind { Standard, Burst, Secure, Accurate };

// The lines before the run: how the engine will read and how to cancel it.
void PrintEngineBanner(EngineKind kind, const disc::RipOptions& options, const SecureRipSettings& settings);

// The lines after the run: failures for lack of memory, and for a finished run its summary
// (retries and unreadable sectors, C2 reports, the secure verdict). log: the secure engine's.
void PrintEngineReport(EngineKind kind, const ExtractionResult& result, const SecureRipLog& log);

}  // namespace kestrune::rip
