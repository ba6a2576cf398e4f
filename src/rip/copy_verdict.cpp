#include "rip/copy_verdict.hpp"

#include "rip/engine.hpp"

namespace kestrune::rip {

namespace {

std::string Sectors(uint32_t count) {
  return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

}  // namespace

std::string PercentText(uint64_t part, uint64_t whole) {
  if (whole == 0) return "0.0";
  if (part > whole) part = whole;
  const uint64_t tenths = part * 1000 / whole;  // rounded down: 99.99 % stays 99.9
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

VerdictText JudgeCopy(const CopyFacts& facts) {
  if (facts.driveLost) return {CopyVerdict::Failed, "Not saved: the drive was lost during the copy"};
  std::string bad;
  auto add = [&bad](uint32_t count, const std::string& what) {
    if (count == 0) return;
    bad += (bad.empty() ? "" : ", ") + Sectors(count) + " " + what;
  };
  add(facts.unreadable, "unreadable (stored as silence)");
  add(facts.skipped, "left out");
  add(facts.unverified, "unverified");
  add(facts.c2Flagged, "read with C2 errors");
  if (!bad.empty()) {
    std::string line = "NOT an exact copy of the disc: " + bad;
    if (!facts.badLbas.empty()) line += " (" + FormatLbaList(facts.badLbas) + ")";
    return {CopyVerdict::NotExact, line};
  }
  if (facts.retried > 0) {
    return {CopyVerdict::ExactRetried, "Every sector was read (" + std::to_string(facts.retried) +
                                           (facts.retried == 1 ? " retry)" : " retries)")};
  }
  return {CopyVerdict::Exact, "Every sector was read"};
}

}  // namespace kestrune::rip
