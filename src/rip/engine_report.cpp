/*
 * Turns an extraction engine's events and final records into console text. PrintEngineBanner
 * speaks before the run, a ConsoleEngineObserver receives calls during it, and PrintEngineReport
 * afterwards chooses the ending by outcome first and by engine kind second. The observer's one
 * piece of changing state is the progress line of the current secure pass: PassStarted creates it,
 * PassProgress updates it, and PassEnded finishes and drops it. Read errors, aborts and memory
 * failures go to ErrorStream, while pass headings go to std::cout.
 */
#include "rip/engine_report.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>

#include "rip/console_out.hpp"
#include "rip/copy_verdict.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

constexpr int32_t kIndicatorWidth = 35;

// Progress callbacks take signed counts, so larger values are held at INT32_MAX: 3000000000
// becomes 2147483647 rather than a negative number.
int32_t Clamped(uint32_t value) {
  return static_cast<int32_t>(std::min<uint32_t>(value, INT32_MAX));
}

void PrintMemoryFailure(EngineKind kind, const ExtractionResult& result) {
  std::ostream& err = ErrorStream();
  if (result.outcome == EngineOutcome::DiscTooLarge) {
    err << "Error: Disc too large\n";
    return;
  }
  // A run that failed midway may have left an unfinished line on the console, so the message
  // starts on a new one.
  if (result.memoryFailedMidRun) err << "\n";
  err << "Error: Not enough memory";
  // Only the Standard engine's message carries the sector count; for the other kinds the sentence
  // ends after "memory".
  if (kind == EngineKind::Standard) err << " for " << result.planned << " sectors";
  err << "\n";
}

void PrintStandardSummary(const ExtractionResult& result) {
  if (result.retries > 0 || result.unrecoverable > 0) {
    std::cout << "\n  Retries: " << result.retries << ", Unrecoverable: " << result.unrecoverable << "\n";
  }
  // The drive said these sectors hold errors it could not correct; one read cannot tell more.
  if (!result.c2FlaggedLbas.empty()) {
    std::cout << "\n";
    ui::PrintWarning("  C2 errors reported in " + std::to_string(result.c2FlaggedLbas.size()) +
                     " sectors; their audio may not be the disc's: " + FormatLbaList(result.c2FlaggedLbas) +
                     "\n  A secure rip mode reads such sectors again until the reads agree.\n");
  }
}

// The sectors no read returned, which the image holds as silence.
void PrintUnreadable(const ExtractionResult& result) {
  if (result.storedAsSilence == 0) return;
  ui::PrintWarning("  Unreadable sectors stored as silence: " + std::to_string(result.storedAsSilence) +
                   "\n    " + FormatLbaList(result.unreadableLbas) + "\n");
}

void PrintBurstSummary(const ExtractionResult& result) {
  // PrintUnreadable tests the same count, but without this check a run with nothing unreadable
  // would still print the blank line.
  if (result.storedAsSilence == 0) return;
  std::cout << "\n";
  PrintUnreadable(result);
}

void PrintSecureSummary(const ExtractionResult& result, const SecureRipLog& log) {
  // Phase 1 alone: every sector was trusted at its first read.
  if (log.phases.size() == 1) std::cout << "\n  All sectors verified \u2014 no re-reads needed\n";
  // Rounded down: 7 unverified sectors of a full CD must not read as 100.0 %.
  std::cout << "\n  Secure: " << log.verified << "/" << result.planned << " ("
            << PercentText(log.verified, result.planned) << "%)\n";
  // As the secure rip log says it: whether the drive's C2 information checked the reads.
  if (log.c2RefusedFromLba) {
    // The sentence from C2UseText is the same in both branches; it becomes a warning once an LBA
    // is recorded from which C2 was refused.
    ui::PrintWarning("  " + C2UseText(log) + "\n");
  } else {
    std::cout << "  " << C2UseText(log) << "\n";
  }
  // From the result, as the verdict and the rip log count them: read but never matched, and
  // never read at all.
  if (!result.unverifiedLbas.empty()) {
    ui::PrintWarning(
        "  Unsecure sectors (could not be verified): " + std::to_string(result.unverifiedLbas.size()) +
        "\n    " + FormatLbaList(result.unverifiedLbas) + "\n");
  }
  PrintUnreadable(result);
  if (!log.byteVotedLbas.empty()) {
    std::cout << "  Verified byte by byte from reads the C2 pointers mark clean: " << log.byteVotedLbas.size()
              << "\n    " << FormatLbaList(log.byteVotedLbas) << "\n";
  }
}

}  // namespace

ConsoleEngineObserver::ConsoleEngineObserver(std::function<void(int32_t, int32_t)> progress)
    : progress_(std::move(progress)) {}

ConsoleEngineObserver::~ConsoleEngineObserver() = default;

void ConsoleEngineObserver::Progress(uint32_t current, uint32_t total) {
  // An empty callback is allowed: overall progress is then dropped, while errors and passes are
  // still printed.
  if (progress_) progress_(Clamped(current), Clamped(total));
}

void ConsoleEngineObserver::ReadError(uint32_t lba, uint32_t track, ErrorMode handling) {
  std::ostream& err = ErrorStream();
  // The leading newline keeps the message off a progress line that may still be open.
  err << "\n  Read error at LBA " << lba << " (Track " << track << ")";
  switch (handling) {
    case ErrorMode::Abort:
      err << " - Aborting\n";
      break;
    case ErrorMode::Skip:
      err << " - Skipped\n";
      break;
    case ErrorMode::FillSilence:
      err << " - Filled with silence\n";
      break;
  }
}

void ConsoleEngineObserver::UnverifiedAbort(uint32_t lba, uint32_t track) {
  ErrorStream() << "\n  Sector at LBA " << lba << " (Track " << track
                << ") could not be verified - Aborting\n";
}

void ConsoleEngineObserver::PassStarted(const SecurePass& pass) {
  // Only phase 2 has numbered sweeps; a pass with any other phase number is announced as phase 3.
  if (pass.phase == 2) {
    std::cout << "\n  Phase 2 sweep " << pass.sweep << "/" << pass.sweeps << ": " << pass.sectors
              << " sectors\n";
    pass_ = std::make_unique<ui::ProgressIndicator>("  Verify", kIndicatorWidth);
  } else {
    std::cout << "\n  Phase 3: " << pass.sectors << " stubborn sectors \u2014 per-sector verification\n";
    pass_ = std::make_unique<ui::ProgressIndicator>("  Rescue", kIndicatorWidth);
  }
}

void ConsoleEngineObserver::PassProgress(uint32_t done, uint32_t total) {
  // Outside a pass there is no indicator, and the call does nothing.
  if (pass_) pass_->Update(Clamped(done), Clamped(total));
}

void ConsoleEngineObserver::PassEnded(bool completed) {
  // The indicator must get its result before it is destroyed. Resetting it also makes a repeated
  // PassEnded do nothing.
  if (pass_) pass_->Finish(completed);
  pass_.reset();
}

void ConsoleEngineObserver::SecureRereadStarted(const std::vector<uint32_t>& tracks, uint32_t sectors) {
  std::string list;
  // The separator goes before each number except the first, so tracks 3, 7 and 9 become "3, 7, 9".
  for (size_t i = 0; i < tracks.size(); ++i) list += (i == 0 ? "" : ", ") + std::to_string(tracks[i]);
  std::cout << "\n  Reading again by Secure - Standard: " << (tracks.size() == 1 ? "track " : "tracks ")
            << list << " (" << sectors << " sectors)\n";
}

// Standard has no lines of its own and gets just the cancel hint that ends the banner for each
// kind.
void PrintEngineBanner(EngineKind kind, const disc::RipOptions& options, const SecureRipSettings& settings) {
  if (kind == EngineKind::Burst) {
    std::cout << "  BURST MODE - Maximum speed, no verification\n";
    if (options.cacheDefeat) std::cout << "  Cache defeat: ENABLED (will reduce speed)\n";
  } else if (kind == EngineKind::Accurate) {
    std::cout << "  Accurate rip: one read per track" << (options.useC2 ? " with C2 pointers" : "")
              << ", checked against the AccurateRip database;\n"
              << "  Secure - Standard reads of the tracks it does not vouch for\n";
  } else if (kind == EngineKind::Secure) {
    // The setting counts only if the rip options also use C2, and the fast path only if both hold.
    // With settings.c2Guided and settings.fastPath set but options.useC2 off, the banner therefore
    // says NO.
    const bool c2Guided = settings.c2Guided && options.useC2;
    const bool fastPath = c2Guided && settings.fastPath;
    std::cout << "  Secure rip: " << settings.minPasses << "-" << settings.maxPasses << " passes, require "
              << settings.requiredMatches << " matches\n"
              << "  Cache defeat: " << (options.cacheDefeat ? "ENABLED" : "DISABLED") << "\n"
              << "  C2-guided: "
              << (fastPath   ? "YES (fast path for clean sectors)"
                  : c2Guided ? "YES (all sectors verified)"
                             : "NO (all sectors verified)")
              << "\n";
  }
  std::cout << "  (Press ESC or Ctrl+C to cancel)\n";
  std::cout.flush();
}

void PrintEngineReport(EngineKind kind, const ExtractionResult& result, const SecureRipLog& log) {
  // Failures are handled before the summaries, whose counts describe a finished run. An outcome
  // that is neither named here nor ok() prints nothing.
  if (result.outcome == EngineOutcome::NotEnoughMemory || result.outcome == EngineOutcome::DiscTooLarge) {
    PrintMemoryFailure(kind, result);
    return;
  }
  if (result.outcome == EngineOutcome::DriveLost) {
    std::cout << "\n";
    ui::PrintError("Drive lost at LBA " + std::to_string(result.lostAtLba) + ": " + result.lostReason + "\n");
    return;
  }
  if (!result.ok()) return;
  switch (kind) {
    case EngineKind::Standard:
      PrintStandardSummary(result);
      break;
    case EngineKind::Burst:
      PrintBurstSummary(result);
      break;
    case EngineKind::Secure:
      PrintSecureSummary(result, log);
      break;
    case EngineKind::Accurate:
      // Only the secure reads, when there were any, have a summary of their own.
      if (!log.phases.empty()) {
        // PrintSecureSummary divides by result.planned, which here covers the whole rip and not
        // just the tracks read again. With 300000 sectors planned and 20000 read again and
        // verified, the unchanged record would show about 6.6 % instead of 100 %. The copy leaves
        // the caller's record untouched.
        ExtractionResult secured = result;
        // The maximum with 0 comes before the cast because a negative total would turn into a huge
        // unsigned count.
        secured.planned = static_cast<uint32_t>(std::max(log.totalSectors, 0));
        PrintSecureSummary(secured, log);
      }
      break;
  }
}

}  // namespace kestrune::rip
