/*
 * Turns the timing list or secure rip record into CR LF text, either returned as a string or
 * written to a file. Both ways run the same two emitters, which push pieces into a buffer that
 * knows whether a file stands behind it, so the string and the file hold the same text. With a
 * file, the buffer is written out at line ends once it is large, and a last Flush must follow the
 * emitter to write the rest and tell whether the writes worked. Logs written by path go through a
 * partial file that takes the final name after a complete write; logs written into an open file
 * leave closing it to the caller.
 */
#include "rip/rip_logs.hpp"

#include <charconv>
#include <functional>

#include "platform/output_file.hpp"
#include "platform/printable_text.hpp"
#include "rip/console_out.hpp"
#include "rip/copy_verdict.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

// The text of a log, formed piece by piece into one growing buffer that goes to the file whenever
// it is large (a log of a million reads never sits in memory whole).
class LogText {
 public:
  // A null file means collect: nothing is flushed and the text grows until it is read with Text().
  // The extra 256 bytes leave room for the line that crosses the flush size, since the check comes
  // at line ends.
  explicit LogText(platform::OutputFile* file) : file_(file) { text_.reserve(kFlushBytes + 256); }

  LogText& operator<<(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  LogText& Unsigned(uint64_t value) {
    return Chars([value](char* from, char* to) { return std::to_chars(from, to, value); });
  }
  LogText& Signed(int64_t value) {
    return Chars([value](char* from, char* to) { return std::to_chars(from, to, value); });
  }
  // A fixed-point number with `digits` digits after the point, as printf's "%.*f" writes it.
  LogText& Fixed(double value, int digits) {
    return Chars([value, digits](char* from, char* to) {
      return std::to_chars(from, to, value, std::chars_format::fixed, digits);
    });
  }
  // Filled from the last digit backwards, four bits at a time, so leading zeros stay and the
  // column has a fixed width: 0x1a2b gives "00001a2b".
  LogText& Hex8(uint32_t value) {
    char digits[8];
    for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 0xF];
    text_.append(digits, 8);
    return *this;
  }
  LogText& YesNo(bool value) { return *this << (value ? "YES" : "NO"); }
  // Ends a line; writes the buffer out when it has grown large.
  void EndLine() {
    text_.append("\r\n");
    if (file_ != nullptr && text_.size() >= kFlushBytes) Flush();
  }
  // The result covers all writes so far. After one failure the && skips further writes, yet the
  // buffer is still emptied, so a long log on a full disk does not pile up in memory. The
  // destructor writes nothing, so whoever fills the text must call this last.
  bool Flush() {
    if (file_ != nullptr && !text_.empty()) {
      written_ = written_ && file_->Write(text_);
      text_.clear();
    }
    return written_;
  }
  const std::string& Text() const { return text_; }

 private:
  static constexpr size_t kFlushBytes = size_t{1} << 20;

  // Runs one std::to_chars conversion on a stack buffer and appends what it produced; a conversion
  // that reports an error appends nothing. to_chars ignores the locale, so the decimal point
  // cannot turn into a comma and split a CSV column.
  template <typename Convert>
  LogText& Chars(Convert convert) {
    char buffer[352];  // the longest fixed-point double
    const std::to_chars_result result = convert(buffer, buffer + sizeof buffer);
    if (result.ec == std::errc()) text_.append(buffer, static_cast<size_t>(result.ptr - buffer));
    return *this;
  }

  // Not owned: it must outlive this object.
  platform::OutputFile* file_;
  std::string text_;
  bool written_ = true;
};

using Emitter = std::function<void(LogText&)>;

bool WriteLogFile(const std::string& path, const Emitter& emit) {
  // Written under a partial name of its own and moved over path once complete: never through a
  // link or into a file somebody planted under a name.
  platform::OutputFile file;
  if (platform::IsLink(path) || !file.OpenPartialFor(path)) {
    ui::PrintWarning("Warning: Cannot create log: ");
    ErrorStream() << platform::PrintableText(path) << "\n";
    return false;
  }
  LogText text(&file);
  emit(text);
  const bool written = text.Flush();
  // Close stands first so that it runs even after a failed write: the file is closed before it is
  // either moved over path or removed. A failure here leaves what stood at path before.
  if (!file.Close(true) || !written || !platform::ReplaceFile(file.Path(), path)) {
    platform::RemoveFile(file.Path());
    ui::PrintWarning("Warning: Cannot write log: ");
    ErrorStream() << platform::PrintableText(path) << "\n";
    return false;
  }
  return true;
}

// The row for LBA 150 on track 1, read in 3.456 ms, is "150,1,3.46".
void EmitSectorLog(const std::vector<SectorTiming>& timings, LogText& out) {
  out << "# Sector Read Log";
  out.EndLine();
  out << "# Format: LBA,Track,ReadTime(ms)";
  out.EndLine();
  out << "LBA,Track,ReadTimeMs";
  out.EndLine();
  for (const SectorTiming& timing : timings) {
    out.Unsigned(timing.lba) << ",";
    out.Signed(timing.trackNumber) << ",";
    out.Fixed(timing.readMs, 2).EndLine();
  }
}

void EmitSecureLog(const SecureRipLog& log, LogText& out) {
  // The total is signed in the log; zero or less counts as no sectors, which the confidence line
  // below shows as 0.0.
  const uint64_t total = log.totalSectors > 0 ? static_cast<uint64_t>(log.totalSectors) : 0;
  const std::string verifiedPercent = PercentText(log.verified, total);
  out << "# Secure Rip Log";
  out.EndLine();
  out << "# Mode: " << log.modeName;
  out.EndLine();
  out << "# Passes: ";
  out.Unsigned(log.minPasses) << "-";
  out.Unsigned(log.maxPasses) << ", Required matches: ";
  out.Unsigned(log.requiredMatches).EndLine();
  out << "# C2 detection: ";
  out.YesNo(log.c2Detection) << ", Cache defeat: ";
  out.YesNo(log.cacheDefeat).EndLine();
  out << "# " << C2UseText(log);
  out.EndLine();
  out << "# Byte-wise rescue: "
      << (log.byteVoteRule.empty() ? std::string("not used (no C2 pointers to tell clean bytes by)")
                                   : log.byteVoteRule);
  out.EndLine();
  out << "#";
  out.EndLine();
  out << "# === Summary ===";
  out.EndLine();
  out << "# Total sectors:    ";
  out.Signed(log.totalSectors).EndLine();
  out << "# Verified:         ";
  out.Unsigned(log.verified) << " (";
  out << verifiedPercent << "%)";
  out.EndLine();
  // An empty list gets no line at all. A list is one line however long, so it stays in the buffer
  // until its end.
  auto lbaLine = [&out](std::string_view label, const std::vector<uint32_t>& lbas) {
    if (lbas.empty()) return;
    out << label;
    for (size_t i = 0; i < lbas.size(); ++i) {
      if (i > 0) out << " ";
      out.Unsigned(lbas[i]);
    }
    out.EndLine();
  };
  // Read but never verified, and never read at all (silence in the image): two different things.
  out << "# Unsecure:         ";
  out.Unsigned(log.unsecure).EndLine();
  lbaLine("# Unsecure sectors: ", log.unsecureLbas);
  out << "# Unreadable:       ";
  out.Unsigned(log.unreadable) << " (stored as silence)";
  out.EndLine();
  lbaLine("# Unreadable sectors: ", log.unreadableLbas);
  // The count is written even when it is 0, as long as a vote rule was in force; without a rule
  // the lines are left out, so that 0 cannot be read as a vote that rescued nothing.
  if (!log.byteVoteRule.empty()) {
    out << "# Verified byte by byte: ";
    out.Unsigned(log.byteVotedLbas.size()).EndLine();
    lbaLine("# Byte-verified sectors: ", log.byteVotedLbas);
  }
  out << "# Total C2 errors:  ";
  out.Unsigned(log.totalC2Errors).EndLine();
  out << "# Total duration:   ";
  out.Fixed(log.totalSeconds, 1) << "s";
  out.EndLine();
  out << "# Quality:          " << log.quality;
  out.EndLine();
  // Rounded down, so that a copy with a sector left unverified never reads 100.0 %.
  out << "# Confidence:       " << (total > 0 ? verifiedPercent : std::string("0.0")) << "%";
  out.EndLine();
  if (!log.accurateRip.empty()) {
    out << "#";
    out.EndLine();
    // The prefix keeps each of these lines a comment for a program that reads the rows.
    for (const std::string& line : log.accurateRip) {
      out << "# " << line;
      out.EndLine();
    }
  }
  out << "#";
  out.EndLine();
  out << "# === Phase Breakdown ===";
  out.EndLine();
  // ExtractSecure adds a phase when it ends, so the log of a copy stopped early lists just the
  // phases it finished.
  for (const SecurePhaseRecord& phase : log.phases) {
    out << "# Phase ";
    out.Unsigned(phase.phase) << ": ";
    out.Unsigned(phase.processed) << " processed, ";
    out.Unsigned(phase.verified) << " verified, ";
    out.Unsigned(phase.failed) << " failed, ";
    out.Fixed(phase.seconds, 1) << "s (avg ";
    out.Fixed(phase.averageMs, 2) << "ms/sector)";
    out.EndLine();
  }
  out << "#";
  out.EndLine();
  out << "LBA,Track,Phase,Passes,Matches,C2Errors,ReadTimeMs,Verified,Hash";
  out.EndLine();
  // Rows follow the order of the reads, so one LBA can appear several times: once from phase 1,
  // once for each sweep of phase 2 that read it, and once for its whole rescue in phase 3.
  for (const SecureSectorRecord& r : log.sectors) {
    out.Unsigned(r.lba) << ",";
    out.Unsigned(r.track) << ",";
    out.Unsigned(r.phase) << ",";
    out.Unsigned(r.passes) << ",";
    out.Unsigned(r.matches) << ",";
    // In a phase 3 row this is the number of reads that had C2 errors, not the number of errors,
    // and the time after it spans the whole rescue of the sector.
    out.Unsigned(r.c2Errors) << ",";
    out.Fixed(r.readMs, 2) << ",";
    out.YesNo(r.verified) << ",";
    out.Hex8(r.hash).EndLine();
  }
}

// With no file behind the text, the whole log is held in memory, and no write can fail.
std::string Collect(const Emitter& emit) {
  LogText text(nullptr);
  emit(text);
  return text.Text();
}

}  // namespace

std::string FormatSectorLog(const std::vector<SectorTiming>& timings) {
  return Collect([&timings](LogText& out) { EmitSectorLog(timings, out); });
}

std::string FormatSecureLog(const SecureRipLog& log) {
  return Collect([&log](LogText& out) { EmitSecureLog(log, out); });
}

// Unlike WriteSectorLog, an empty list is not refused here: the file then gets the three heading
// lines.
bool WriteSectorLogTo(platform::OutputFile& file, const std::vector<SectorTiming>& timings) {
  LogText text(&file);
  EmitSectorLog(timings, text);
  return text.Flush();
}

std::string FormatNoSecureReadsLog() {
  return "# Secure Rip Log\r\n# Mode: Accurate\r\n"
         "# No track was read by the secure engine: every track matched the AccurateRip database after one "
         "read.\r\n";
}

// The emitter reports nothing itself; a write that failed midway shows in the result of this last
// Flush.
bool WriteSecureLogTo(platform::OutputFile& file, const SecureRipLog& log) {
  LogText text(&file);
  EmitSecureLog(log, text);
  return text.Flush();
}

bool WriteSectorLog(const std::vector<SectorTiming>& timings, const std::string& path) {
  if (timings.empty()) return false;
  return WriteLogFile(path, [&timings](LogText& out) { EmitSectorLog(timings, out); });
}

bool WriteSecureLog(const SecureRipLog& log, const std::string& path) {
  // Both must be empty to skip the log: a run that recorded a phase but no sector still gets its
  // summary.
  if (log.sectors.empty() && log.phases.empty()) return false;
  return WriteLogFile(path, [&log](LogText& out) { EmitSecureLog(log, out); });
}

}  // namespace kestrune::rip
