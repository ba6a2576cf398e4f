/*
 * Runs the lead area check and presents its result as console text and as a JSON record.
 * RunLeadAreaEntry leads the way: the observer announces regions, failures and a cancel return
 * early, and a result that passes those tests goes to PrintLeadAreaReport and then to SaveReport.
 * Both outputs take the region status and the text on what was not read from the same helpers, so
 * a changed wording changes the saved record too.
 */
#include "app/lead_area_report.hpp"

#include <iostream>

#include "app/report_header.hpp"
#include "ui/pager.hpp"
#include "ui/prompts.hpp"

namespace kestrune::app {

namespace {

using diagnostics::LeadAreaResult;
using diagnostics::LeadRegion;
using diagnostics::LeadRegionKind;
using diagnostics::LeadVerdict;

// Pads the labels so that the sector counts line up: "Program area end (LBA 345678-345999):" has
// 37 characters and gets one space.
constexpr size_t kLabelColumns = 38;

const char* KindKey(LeadRegionKind kind) {
  switch (kind) {
    case LeadRegionKind::BeforeTrack1:
      return "beforeTrack1";
    case LeadRegionKind::ProgramStart:
      return "programStart";
    case LeadRegionKind::ProgramEnd:
      return "programEnd";
    case LeadRegionKind::LeadOut:
      return "leadOut";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler can warn
  // when a new region kind is not handled.
  return "";
}

std::string Label(const LeadRegion& r) {
  switch (r.kind) {
    case LeadRegionKind::BeforeTrack1:
      return "Before track 1 (" + LbaRange(r) + "):";
    case LeadRegionKind::ProgramStart:
      return "Program area start (" + LbaRange(r) + "):";
    case LeadRegionKind::ProgramEnd:
      return "Program area end (" + LbaRange(r) + "):";
    case LeadRegionKind::LeadOut:
      return "Lead-out (" + LbaRange(r) + "):";
  }
  return "";
}

const char* Status(const LeadRegion& r) {
  // Damage is tested first, so a damaged region is reported as such whatever Skipped says. The end
  // of the program area and the lead-out lie at the outer edge; the other two kinds lie at the
  // inner edge and get the TOC text.
  if (r.Damaged()) {
    return r.kind == LeadRegionKind::ProgramEnd || r.kind == LeadRegionKind::LeadOut
               ? "WARN - outer edge damage"
               : "WARN - TOC area may be degraded";
  }
  // A region without a readable sector must not pass as OK, since its lack of errors proves
  // nothing.
  return r.Skipped() ? "SKIP - no sectors readable" : "OK";
}

const char* VerdictKey(LeadVerdict v) {
  switch (v) {
    case LeadVerdict::Clean:
      return "clean";
    case LeadVerdict::Damaged:
      return "damaged";
    case LeadVerdict::Unknown:
      return "unknown";
  }
  return "";
}

// What the check could not read, in words; empty when nothing is missing but the lead-in.
std::string NotRead(const LeadAreaResult& r) {
  // Both texts name the lead-in, whatever overreadLeadIn says; overreadLeadOut decides whether the
  // lead-out joins it.
  return r.overreadLeadOut ? "the lead-in itself" : "the lead-in and the lead-out themselves";
}

std::string RangesRead(const LeadAreaResult& r) {
  std::string text;
  for (size_t i = 0; i < r.regions.size(); ++i) {
    // The last range is joined with " and ", earlier ones with a comma: three ranges read "A, B
    // and C", two read "A and B", and one stands alone.
    if (i > 0) text += i + 1 == r.regions.size() ? " and " : ", ";
    text += LbaRange(r.regions[i]);
  }
  return text;
}

void PrintScanning(const LeadRegion& r) {
  switch (r.kind) {
    case LeadRegionKind::BeforeTrack1:
      std::cout << "  Scanning before track 1, next to the lead-in (" << LbaRange(r) << ")...\n";
      break;
    case LeadRegionKind::ProgramStart:
      std::cout << "  Drive does not support lead-in overread.\n"
                << "  Scanning pregap area (" << LbaRange(r) << ") as inner-edge proxy...\n";
      break;
    case LeadRegionKind::ProgramEnd:
      std::cout << "  Scanning the end of the program area (" << LbaRange(r) << ")...\n";
      break;
    case LeadRegionKind::LeadOut:
      std::cout << "  Scanning the lead-out (" << LbaRange(r) << ")...\n";
      break;
  }
}

}  // namespace

std::string LbaRange(const LeadRegion& r) {
  // After a negative start a dash would be hard to read: the range from -150 to -1 would come out
  // as "LBA -150--1".
  if (r.first < 0) return "LBA " + std::to_string(r.first) + " to " + std::to_string(r.last);
  return "LBA " + std::to_string(r.first) + "-" + std::to_string(r.last);
}

void PrintLeadAreaReport(const LeadAreaResult& r) {
  std::cout << "\n--- Lead Area Results ---\n";
  for (const LeadRegion& region : r.regions) {
    std::string label = Label(region);
    // resize would also cut a longer label, so it is called only to lengthen one.
    if (label.size() < kLabelColumns) label.resize(kLabelColumns, ' ');
    std::cout << "  " << label << region.read << " of " << region.Sectors() << " sectors read, "
              << region.errors << " errors";
    if (region.unreadable > 0) std::cout << ", " << region.unreadable << " unreadable";
    std::cout << "  [" << Status(region) << "]\n";
  }
  switch (r.Verdict()) {
    case LeadVerdict::Damaged:
      std::cout << "\n  Note: Lead area errors can cause disc recognition problems\n"
                << "        and indicate edge-region physical damage.\n";
      break;
    case LeadVerdict::Unknown:
      std::cout << "\n  Note: A region could not be read, so its condition is unknown.\n";
      break;
    case LeadVerdict::Clean:
      std::cout << "\n"
                << ui::Wrapped("  All " + std::to_string(r.SectorsRead()) +
                                   " sectors read were free of errors (" + RangesRead(r) + ").",
                               2);
      break;
  }
  // Printed after any verdict, so that a clean result is not taken to cover areas that were not
  // read.
  std::cout << "  Not read: " << NotRead(r) << ".\n";
}

std::string LeadAreaJson(const scans::SummaryHeader& header, const LeadAreaResult& r) {
  nlohmann::ordered_json j = DiagnosticJsonOpening(header, "lead_areas", r.outcome);
  // Made an array explicitly: a default ordered_json is null, so a result without regions would
  // otherwise be written as null and not as [].
  nlohmann::ordered_json regions = nlohmann::ordered_json::array();
  for (const LeadRegion& region : r.regions) {
    regions.push_back({{"region", KindKey(region.kind)},
                       {"firstLba", region.first},
                       {"lastLba", region.last},
                       {"sectors", region.Sectors()},
                       {"read", region.read},
                       {"c2Errors", region.errors},
                       {"unreadable", region.unreadable},
                       {"status", Status(region)}});
  }
  j["figures"] = {{"overreadLeadIn", r.overreadLeadIn},
                  {"overreadLeadOut", r.overreadLeadOut},
                  {"sectorsRead", r.SectorsRead()},
                  {"regions", regions},
                  {"notRead", NotRead(r)}};
  j["verdict"] = VerdictKey(r.Verdict());
  return JsonText(j);
}

MenuOutcome RunLeadAreaEntry(AppContext& context) {
  std::cout << "\n=== Lead-in/Lead-out Area Check ===\n";
  diagnostics::LeadAreaObserver observer;
  observer.regionStarted = PrintScanning;
  const LeadAreaResult result =
      diagnostics::CheckLeadAreas(context.drive, context.disc, context.scanSpeed, observer, ui::PollCancel);
  if (result.failure == diagnostics::LeadFailure::NoC2) {
    std::cout << "ERROR: C2 support required.\n";
    return kBackToMenu;
  }
  if (result.failure == diagnostics::LeadFailure::NoLeadOut) {
    std::cout << "ERROR: Invalid disc structure (no lead-out defined).\n";
    return kBackToMenu;
  }
  // A cancelled check ends here with no report and no saved record, so partial counts cannot be
  // mistaken for a full result.
  if (result.outcome == disc::Outcome::Cancelled) return kBackToMenu;
  PrintLeadAreaReport(result);
  SaveReport(context, kLeadAreasJsonName, LeadAreaJson(ReportHeaderOf(context), result), "Lead area record");
  return kBackToMenu;
}

}  // namespace kestrune::app
