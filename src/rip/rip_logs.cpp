#include "rip/rip_logs.hpp"

#include <cstdio>
#include <functional>

#include "rip/console_out.hpp"
#include "rip/output_file.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

const char* YesNo(bool value) {
  return value ? "YES" : "NO";
}

using LineSink = std::function<void(const std::string&)>;

// Writes the lines as they are formed, so a log of a million reads never sits in memory whole.
bool WriteLogFile(const std::string& path, const std::function<void(const LineSink&)>& emit) {
  OutputFile file;
  if (!file.Open(path)) {
    ui::PrintWarning("Warning: Cannot create log: ");
    ErrorStream() << path << "\n";
    return false;
  }
  bool written = true;
  emit([&](const std::string& line) { written = written && file.Write(line) && file.Write("\r\n"); });
  if (!file.Close() || !written) {
    RemoveFile(path);
    ui::PrintWarning("Warning: Cannot write log: ");
    ErrorStream() << path << "\n";
    return false;
  }
  return true;
}

void EmitSectorLog(const disc::DiscToc& toc, const LineSink& line) {
  line("# Sector Read Log");
  line("# Format: LBA,Track,ReadTime(ms)");
  line("LBA,Track,ReadTimeMs");
  for (const disc::SectorTiming& timing : toc.ripImage.timings) {
    line(std::to_string(timing.lba) + "," + std::to_string(timing.trackNumber) + "," +
         Fixed(timing.readMs, 2));
  }
}

void EmitSecureLog(const SecureRipLog& log, const LineSink& line) {
  const double verifiedPercent = log.totalSectors > 0 ? log.verified * 100.0 / log.totalSectors : 0.0;
  line("# Secure Rip Log");
  line("# Mode: " + log.modeName);
  line("# Passes: " + std::to_string(log.minPasses) + "-" + std::to_string(log.maxPasses) +
       ", Required matches: " + std::to_string(log.requiredMatches));
  line(std::string("# C2 detection: ") + YesNo(log.c2Detection) +
       ", Cache defeat: " + YesNo(log.cacheDefeat));
  line("#");
  line("# === Summary ===");
  line("# Total sectors:    " + std::to_string(log.totalSectors));
  line("# Verified:         " + std::to_string(log.verified) + " (" + Fixed(verifiedPercent, 1) + "%)");
  line("# Unsecure:         " + std::to_string(log.unsecure));
  line("# Total C2 errors:  " + std::to_string(log.totalC2Errors));
  line("# Total duration:   " + Fixed(log.totalSeconds, 1) + "s");
  line("# Quality:          " + log.quality);
  line("# Confidence:       " + Fixed(log.confidence, 1) + "%");
  line("#");
  line("# === Phase Breakdown ===");
  for (const SecurePhaseRecord& phase : log.phases) {
    line("# Phase " + std::to_string(phase.phase) + ": " + std::to_string(phase.processed) + " processed, " +
         std::to_string(phase.verified) + " verified, " + std::to_string(phase.failed) + " failed, " +
         Fixed(phase.seconds, 1) + "s (avg " + Fixed(phase.averageMs, 2) + "ms/sector)");
  }
  line("#");
  line("LBA,Track,Phase,Passes,Matches,C2Errors,ReadTimeMs,Verified,Hash");
  for (const SecureSectorRecord& r : log.sectors) {
    line(std::to_string(r.lba) + "," + std::to_string(r.track) + "," + std::to_string(r.phase) + "," +
         std::to_string(r.passes) + "," + std::to_string(r.matches) + "," + std::to_string(r.c2Errors) + "," +
         Fixed(r.readMs, 2) + "," + YesNo(r.verified) + "," + Hex8(r.hash));
  }
}

std::string Collect(const std::function<void(const LineSink&)>& emit) {
  std::string text;
  emit([&text](const std::string& line) { text += line + "\r\n"; });
  return text;
}

}  // namespace

std::string FormatSectorLog(const disc::DiscToc& toc) {
  return Collect([&toc](const LineSink& line) { EmitSectorLog(toc, line); });
}

std::string FormatSecureLog(const SecureRipLog& log) {
  return Collect([&log](const LineSink& line) { EmitSecureLog(log, line); });
}

bool WriteSectorLog(const disc::DiscToc& toc, const std::string& path) {
  if (toc.ripImage.timings.empty()) return false;
  return WriteLogFile(path, [&toc](const LineSink& line) { EmitSectorLog(toc, line); });
}

bool WriteSecureLog(const SecureRipLog& log, const std::string& path) {
  if (log.sectors.empty() && log.phases.empty()) return false;
  return WriteLogFile(path, [&log](const LineSink& line) { EmitSecureLog(log, line); });
}

}  // namespace kestrune::rip
