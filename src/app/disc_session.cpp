#include "app/disc_session.hpp"

#include <cstdio>
#include <iostream>
#include <string>

#include "app/disc_info.hpp"
#include "app/release_choice.hpp"
#include "disc/lengths.hpp"
#include "disc/pregap.hpp"
#include "platform/number_text.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

using platform::Hex8;

namespace {

void PrintPregapLine(const disc::PregapLine& line) {
  std::cout << "  Track " << line.track << ": ";
  if (line.dataTrack) {
    if (line.frames == 0) {
      std::cout << "DATA track, skipping\n";
    } else {
      std::cout << "DATA track, " << disc::FormatLength(line.frames) << " (" << line.frames
                << " frames) pregap of data sectors\n";
    }
    return;
  }
  // A pregap is a length: m:ss as every length, its exact frames beside it.
  std::cout << disc::FormatLength(line.frames) << " (" << line.frames << " frames)"
            << (line.firstTrack ? " pregap\n" : "\n");
}

void PrintHiddenTrack(const disc::HiddenTrackResult& hidden) {
  if (!hidden.checked) return;
  std::cout << "\nChecking for hidden track audio...\n";
  if (!hidden.found) {
    std::cout << "  No hidden track audio found.\n";
    return;
  }
  ui::SetTextAttribute(ui::kAttrBrightYellow);
  std::cout << "  Hidden track detected! Length: " << disc::FormatLength(hidden.frames) << " ("
            << hidden.frames << " frames)\n";
  ui::ResetStyle();
}

void PrintLookupIds(const identity::AccurateRipDiscIds& ids) {
  std::cout << "AccurateRip lookup...\n";
  std::cout << "  Disc ID 1: " << Hex8(ids.id1) << "\n";
  std::cout << "  Disc ID 2: " << Hex8(ids.id2) << "\n";
  std::cout << "  CDDB ID:   " << Hex8(ids.cddbId) << "\n";
}

}  // namespace

disc::DiscReadResult ReadDiscAndPrint(drive::ScsiDrive& drive, disc::DiscToc& disc,
                                      const disc::CancelCheck& cancelled) {
  disc::DiscReadObserver observer;
  observer.pregapSearchStarted = [] { std::cout << "\nScanning pregaps (slowing drive for accuracy)...\n"; };
  observer.pregapExamined = PrintPregapLine;
  const disc::DiscReadResult result = disc::ReadDisc(drive, disc, observer, cancelled);
  // The caller says that the TOC could not be read; this says why.
  if (result.outcome == disc::Outcome::Failed && !result.tocError.empty())
    std::cout << "  Table of contents refused: " << result.tocError << "\n";
  if (result.outcome != disc::Outcome::Done) return result;
  std::cout << "\nTOC: " << result.trackCount << " tracks\n";
  PrintHiddenTrack(result.hiddenTrack);
  return result;
}

bool ReadDiscOrExitOnCancel(drive::ScsiDrive& drive, disc::DiscToc& disc) {
  const disc::DiscReadResult result = ReadDiscAndPrint(drive, disc, ui::PollCancel);
  // There is no way back from a half-searched disc: the track boundaries are not trustworthy.
  if (result.outcome == disc::Outcome::Cancelled) ui::ExitOnCancel(ui::kOperationCancelledByUser);
  return result.outcome == disc::Outcome::Done;
}

disc::IsrcReadResult ReadIsrcCodesAndPrint(drive::ScsiDrive& drive, disc::DiscToc& disc,
                                           const disc::CancelCheck& cancelled) {
  return disc::ReadIsrcCodes(
      drive, disc,
      [](const disc::IsrcFound& code) { std::cout << "  Track " << code.track << ": " << code.isrc << "\n"; },
      cancelled);
}

identity::AccurateRipLookupResult RunDiscLookup(const disc::DiscToc& disc,
                                                const identity::AccurateRipSettings& settings) {
  const identity::AccurateRipLookupResult result =
      identity::LookupDiscInAccurateRip(disc, settings, PrintLookupIds);
  switch (result.answer) {
    case identity::LookupAnswer::Found:
      std::cout << "  FOUND in AccurateRip database!\n";
      break;
    case identity::LookupAnswer::NotFound:
      std::cout << "  NOT FOUND in AccurateRip database\n";
      break;
    case identity::LookupAnswer::Skipped:
      std::cout << "  SKIPPED: " << result.skipReason << "\n";
      break;
    case identity::LookupAnswer::NoAnswer:
      // A failed request says how; another status is no statement and stays unmentioned.
      if (!result.skipReason.empty()) std::cout << "  SKIPPED: " << result.skipReason << "\n";
      break;
  }
  return result;
}

void LoadDiscDetails(AppContext& context) {
  // A disc without CD-TEXT is normal; the block below simply shows no album lines.
  disc::CdTextNotes cdText;
  (void)disc::ReadCdText(context.drive, context.disc, &cdText);
  if (cdText.damagedPacks > 0)
    std::cout << "  CD-TEXT: " << cdText.damagedPacks << " damaged pack(s) left out\n";
  if (!cdText.text.empty()) std::cout << "  " << cdText.text << "\n";
  std::cout << "\nReading ISRC codes...\n";
  // Only the flag stops the ISRC reads: an ESC typed now stays for the menu prompt, which ends
  // the program on it, and after a Ctrl+C that prompt ends the program anyway.
  (void)ReadIsrcCodesAndPrint(context.drive, context.disc, ui::CancelRequested);
  // The sheets, the rip log and the track files' tags carry it.
  if (disc::ReadMcn(context.drive, context.disc))
    std::cout << "Media catalogue number (MCN): " << context.disc.mcn << "\n";
  // A failed lookup never stops the start-up.
  (void)RunDiscLookup(context.disc);
  context.musicBrainz = identity::LookupDiscInMusicBrainz(context.disc);
  PrintMusicBrainzLookup(context.musicBrainz, std::cout);
  // The names found first: MusicBrainz's, then CD-TEXT's.
  PrintDiscInfo(identity::WithReleaseNames(context.disc, DefaultRelease(context.musicBrainz)), std::cout);
}

bool RereadDisc(AppContext& context) {
  ui::PrintInfo("Rescanning disc...\n");
  context.disc = disc::DiscToc{};
  context.ripOptions = disc::RipOptions{};
  context.lastCopy = rip::CopyRecord{};
  context.musicBrainz = identity::MusicBrainzLookup{};
  if (!ReadDiscOrExitOnCancel(context.drive, context.disc)) {
    ui::PrintError("Failed to read TOC. Is a disc inserted?\n");
    return false;
  }
  LoadDiscDetails(context);
  ui::PrintSuccess("Disc rescan complete.\n");
  return true;
}

}  // namespace kestrune::app
