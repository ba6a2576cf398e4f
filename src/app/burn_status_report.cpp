/*
 * Words the result of a subchannel burn check for the screen and for a JSON record, and runs the
 * menu entry that obtains it. Small helpers turn counts into shares and phrases, and both outputs
 * use them, so the R-W finding reads the same in each. The entry prints the plan from a callback,
 * then reports and saves unless the disc has no audio or the user cancelled. The advice printed
 * last depends on the verdict, the Q-channel quality, and the CD-G and CD-TEXT found.
 */
#include "app/burn_status_report.hpp"

#include <iostream>
#include <optional>

#include "app/report_header.hpp"
#include "diagnostics/diagnostic_common.hpp"
#include "ui/progress.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

using diagnostics::BurnStatusResult;
using diagnostics::Fixed;

// The share of the sectors with subchannel: CD-G and R-W sectors, as the R-W line judges them.
struct RwShares {
  // Both shares stay 0 when there was no sector to measure them against.
  double cdgPercent = 0.0;
  double rwPercent = 0.0;
};
RwShares SharesOf(const BurnStatusResult& r) {
  // Sectors that failed to read or came back without subchannel say nothing about R-W data, so
  // they leave the base. With 500 sampled, 20 empty and 5 failed, the base is 475, and 95 sectors
  // with R-W data are 20 percent.
  const int32_t e = r.sampled - r.empty - r.readFailures;
  // Also keeps the divisions below from running with a base of zero.
  if (e <= 0) return {};
  return {r.CdgCounted() * 100.0 / e, r.rwPresent * 100.0 / e};
}

// What the R-W line says after the count.
std::string RwFinding(const BurnStatusResult& r) {
  // The first matching line wins, so the order matters. A CD-G share of 60 percent is graphics and
  // 12 percent is partial graphics. At 4 percent CD-G the R-W share decides: 15 percent is
  // non-graphics data, 6 percent is negligible.
  const RwShares shares = SharesOf(r);
  // A disc with CD-TEXT in the lead-in is not called a standard audio CD, even when its tracks
  // hold no R-W data.
  if (r.rwPresent == 0) return r.cdText.present ? "none in the tracks" : "none - standard audio CD";
  if (shares.cdgPercent >= 50.0)
    return Fixed(shares.cdgPercent, 1) + "% verified CD-G - disc contains karaoke/graphics data";
  if (shares.cdgPercent >= 10.0)
    return Fixed(shares.cdgPercent, 1) + "% verified CD-G - partial graphics data detected";
  if (shares.rwPercent >= 10.0) return "non-graphics R-W data detected - possibly CD-TEXT metadata";
  return "negligible - likely electrical noise from the drive, not real data";
}

std::string CdTextFinding(const diagnostics::CdTextFound& t) {
  if (!t.present) return "none found";
  std::string what;
  // Puts the separator before every part but the first. An album title and 12 track titles give
  // "in the lead-in (album title, 12 track titles)".
  const auto add = [&what](const std::string& part) { what += (what.empty() ? "" : ", ") + part; };
  if (t.albumTitle) add("album title");
  if (t.albumPerformer) add("album performer");
  if (t.trackTitles > 0) add(std::to_string(t.trackTitles) + " track titles");
  if (t.trackPerformers > 0) add(std::to_string(t.trackPerformers) + " track performers");
  return "in the lead-in (" + what + ")";
}

// The cases are the MMC profile numbers for CD-ROM, CD-R and CD-RW. Any other profile gets an
// empty note, so the media line ends after the type.
const char* MediaNote(uint16_t profile) {
  switch (profile) {
    case 8:
      return " (factory-pressed)";
    case 9:
      return " (recordable)";
    case 10:
      return " (rewritable)";
    default:
      return "";
  }
}

}  // namespace

void PrintBurnStatusReport(const BurnStatusResult& r) {
  std::cout << "\n=== What Is Subchannel Data? ===\n"
            << "Every audio CD contains hidden data alongside the music:\n"
            << "  P+Q channels  - Track numbers, timing, and pause markers.\n"
            << "                  These are ALWAYS written by the drive automatically.\n"
            << "  R-W channels  - Optional extra data such as CD-G karaoke graphics\n"
            << "                  or CD-TEXT (artist/title info). Only present if the\n"
            << "                  source disc contained them AND they were burned.\n";
  std::cout << "\n=== Subchannel Burn Status Report ===\n";
  std::cout << "Media type:            " << r.mediaType << MediaNote(r.mediaProfile) << "\n";
  std::cout << "Sectors sampled:       " << r.sampled << "\n";
  std::cout << "Read failures:         " << r.readFailures << "\n";
  std::cout << "Empty subchannel:      " << r.empty << "\n";
  // The percentage is taken from the result as it stands, not worked out from the counts printed
  // around it; the recommendations below test the same value.
  std::cout << "Valid Q-channel CRC:   " << r.qCrcValid << " (" << Fixed(r.qValidPercent, 1) << "%)\n";
  std::cout << "Invalid Q-channel CRC: " << r.qCrcInvalid << "\n";
  std::cout << "P-channel correct:     " << r.pCorrect << "\n";
  std::cout << "Valid MSF timing:      " << r.msfTimingValid << "\n";
  std::cout << "R-W data present:      " << r.rwPresent << " (" << RwFinding(r) << ")\n";
  std::cout << "CD-TEXT:               " << CdTextFinding(r.cdText) << "\n\n";
  // The colour covers the word "Verdict" only; the style is reset before the text, which prints
  // plainly.
  std::cout << ui::TextColour(r.fullSubchannel ? ui::kSuccessColour : ui::kInfoColour) << "Verdict: ";
  ui::ResetStyle() << r.verdictText << "\n";

  std::cout << "\n=== Recommendations ===\n";
  // This narrower case has to come before the plain fullSubchannel one, which would otherwise take
  // it. At 89.9 percent valid Q the advice is to prefer the TOC for track boundaries; at exactly
  // 90 the next branch applies.
  if (r.fullSubchannel && r.qValidPercent < 90.0) {
    ui::PrintSuccess("This disc has subchannel data, but quality is reduced (normal for CD-R).\n");
    ui::PrintInfo("  - Subchannel extraction is still recommended to preserve R-W content.\n");
    ui::PrintInfo("  - For track boundaries, TOC-based indexing may be more reliable than\n");
    ui::PrintInfo("    raw Q-channel timing on this disc.\n");
  } else if (r.fullSubchannel) {
    ui::PrintSuccess("This disc has subchannel data worth preserving.\n");
    ui::PrintInfo("  - Enable subchannel extraction when ripping this disc.\n");
    ui::PrintInfo("  - Q-channel timing provides accurate track index positions.\n");
    // One counted CD-G sector is enough for this advice; the percentage bands of RwFinding play no
    // part.
    if (r.CdgCounted() > 0)
      ui::PrintInfo("  - CD-G graphics detected: extract R-W channels to preserve them.\n");
  } else {
    ui::PrintInfo("This disc has no extra subchannel content to extract.\n");
    ui::PrintInfo("  - Subchannel extraction can be skipped when ripping.\n");
    ui::PrintInfo("  - Track boundaries will be read from the disc's table of contents (TOC).\n");
    // CD-TEXT lies in the lead-in, so it can be present although the verdict found no full
    // subchannel in the tracks.
    if (r.cdText.present)
      ui::PrintInfo("  - The CD-TEXT is read from the lead-in and goes into the CUE sheet.\n");
    // The note speaks to someone who wrote the disc, so it is held back unless the result says the
    // disc was burned.
    if (r.Burned()) {
      std::cout << "\n";
      ui::PrintInfo("  Note: If you burned this disc with subchannel writing enabled but see\n");
      // Its CD-TEXT, if any, was written to the lead-in, not to the R-W channels sampled here.
      ui::PrintInfo(r.cdText.present
                        ? "  no R-W content in the tracks, the source disc did not have CD-G data.\n"
                        : "  no R-W content, the source disc did not have CD-G or CD-TEXT data.\n");
      ui::PrintInfo("  For standard audio CDs, \"burn with subchannel\" and \"burn without\n");
      ui::PrintInfo("  subchannel\" produce the same result because the R-W channels are empty\n");
      ui::PrintInfo("  on the source. The P+Q timing data is always written by the drive.\n");
    }
  }
}

std::string BurnStatusJson(const scans::SummaryHeader& header, const BurnStatusResult& r) {
  nlohmann::ordered_json j = DiagnosticJsonOpening(header, "burn_status", r.outcome);
  // The same shares stand behind the text of RwFinding, so the CD-G percentage in the record
  // matches the one in the phrase.
  const RwShares shares = SharesOf(r);
  j["media"] = {{"profile", r.mediaProfile}, {"type", r.mediaType}};
  nlohmann::ordered_json f;
  f["stride"] = r.stride;
  f["planned"] = r.planned;
  f["sampled"] = r.sampled;
  f["readFailures"] = r.readFailures;
  f["emptySubchannel"] = r.empty;
  f["qCrcValid"] = r.qCrcValid;
  // Rounded to one place but kept as a number, so a program reading the record need not parse
  // text.
  f["qCrcValidPercent"] = RoundedTo(r.qValidPercent, 1);
  f["qCrcInvalid"] = r.qCrcInvalid;
  f["pChannelCorrect"] = r.pCorrect;
  f["msfTimingValid"] = r.msfTimingValid;
  f["rwPresent"] = r.rwPresent;
  f["rwFinding"] = RwFinding(r);
  f["cdg"] = {{"confirmed", r.CdgConfirmed()},
              {"sectors", r.CdgCounted()},
              {"sectorsPercent", RoundedTo(shares.cdgPercent, 1)},
              {"graphicsPacks", r.cdgPacks},
              {"otherPacks", r.otherPacks}};
  f["cdText"] = {{"present", r.cdText.present},
                 {"albumTitle", r.cdText.albumTitle},
                 {"albumPerformer", r.cdText.albumPerformer},
                 {"trackTitles", r.cdText.trackTitles},
                 {"trackPerformers", r.cdText.trackPerformers}};
  j["figures"] = f;
  // The row is the numeric value of the verdict's enumerator, so reordering the enumerators would
  // change what saved records mean.
  j["verdict"] = {
      {"row", static_cast<int>(r.verdict)}, {"fullSubchannel", r.fullSubchannel}, {"text", r.verdictText}};
  return JsonText(j);
}

MenuOutcome RunBurnStatusEntry(AppContext& context) {
  ui::PrintInfo("\nVerifying subchannel burn status...\n");
  std::cout << "\n=== Subchannel Burn Status Verification ===\n";
  DiagnosticProgress progress;
  diagnostics::BurnStatusObserver observer;
  // The plan comes in the result type itself. Only its media type, speed and planned count are
  // read here.
  observer.started = [&](const BurnStatusResult& plan) {
    std::cout << "Media type detected: " << plan.mediaType << "\n";
    // A speed of 0 stands for the drive's maximum, as in the scan speed setting of the context.
    if (plan.speedX > 0) {
      std::cout << "Using " << plan.speedX << "x speed...\n";
    } else {
      std::cout << "Using max speed...\n";
    }
    std::cout << "Sampling ~" << plan.planned << " sectors across the disc...\n";
    progress.Start("  Burn Check");
  };
  observer.progress = progress.Updates();
  const BurnStatusResult result = diagnostics::CheckSubchannelBurnStatus(
      context.drive, context.disc, context.scanSpeed, observer, ui::PollCancel);
  // Tested before the outcome, because a disc without audio needs its own explanation and has no
  // figures to print.
  if (result.noAudio) {
    std::cout << "Media type detected: " << result.mediaType << "\n"
              << "No audio tracks to verify.\n";
  } else if (result.outcome == disc::Outcome::Cancelled) {
    // A cancelled check closes the progress display but prints no report and saves no record.
    progress.Finish(false);
  } else {
    progress.Finish(true);
    PrintBurnStatusReport(result);
    SaveReport(context, kBurnStatusJsonName, BurnStatusJson(ReportHeaderOf(context), result),
               "Burn status record");
  }
  // Stands outside the branches, so any outcome other than Done ends with this line, a cancelled
  // check included.
  if (result.outcome != disc::Outcome::Done) ui::PrintError("Failed to verify subchannel burn status.\n");
  return kBackToMenu;
}

}  // namespace kestrune::app
