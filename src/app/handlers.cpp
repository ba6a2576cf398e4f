/*
 * Runs the operation behind a menu choice and answers with a MenuOutcome: kBackToMenu goes on,
 * {true, code} ends the program with that exit code. The handlers share one AppContext, so what
 * one leaves there is what the next works on: the copy is handed lastCopy, whose audio goes into
 * the fingerprint, and a rescan can replace the open drive and its key. Failures handled here are
 * printed and lead back to the menu, except when a rescan is left without an open drive.
 */
#include "app/handlers.hpp"

#include <iostream>

#include "app/capabilities_report.hpp"
#include "app/command_record.hpp"
#include "app/copy_dialogue.hpp"
#include "app/disc_session.hpp"
#include "app/drive_choice.hpp"
#include "app/fingerprint_report.hpp"
#include "app/help.hpp"
#include "app/offset_report.hpp"
#include "app/report_header.hpp"
#include "app/scan_reports.hpp"
#include "app/virtual_drives.hpp"
#include "drive/capabilities.hpp"
#include "identity/accuraterip_client.hpp"
#include "identity/fingerprint.hpp"
#include "identity/offset_detection.hpp"
#include "identity/settings_file.hpp"
#include "platform/files.hpp"
#include "platform/printable_text.hpp"
#include "platform/utf8_path.hpp"
#include "rip/copy_disc.hpp"
#include "scans/report_file.hpp"
#include "ui/pager.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

void PrintDriveKey(char key) {
  ui::SetTextAttribute(ui::kAttrBrightYellow);
  std::cout << DriveName(key);
  ui::ResetStyle();
}

}  // namespace

MenuOutcome HandleCopyDisc(AppContext& context) {
  // CopyDisc prints its own outcome ("Complete!" or what went wrong).
  (void)CopyDisc(context.drive, context.disc, context.ripOptions, context.lastCopy, rip::PathCheckSystem{},
                 context.musicBrainz.releases);
  // The copy's result is dropped, so a failed or cancelled copy leads back to the menu just like a
  // finished one.
  return kBackToMenu;
}
// The disc quality scans live in scan_entries.cpp.
MenuOutcome RunC2ScanEntry(AppContext& context);
// These declarations stand outside the unnamed namespace so that they refer to the functions
// defined in scan_entries.cpp. A parameter list that differs from the definition shows up only at
// link time.
MenuOutcome RunBlerScanEntry(AppContext& context);
MenuOutcome RunDiscRotEntry(AppContext& context);
MenuOutcome RunSurfaceMapEntry(AppContext& context);
MenuOutcome RunMultiPassEntry(AppContext& context);
MenuOutcome HandleC2ErrorScan(AppContext& context) {
  return RunC2ScanEntry(context);
}
MenuOutcome HandleBlerScan(AppContext& context) {
  return RunBlerScanEntry(context);
}
MenuOutcome HandleDiscRotDetection(AppContext& context) {
  return RunDiscRotEntry(context);
}
MenuOutcome HandleSurfaceMap(AppContext& context) {
  return RunSurfaceMapEntry(context);
}
MenuOutcome HandleMultiPassVerification(AppContext& context) {
  return RunMultiPassEntry(context);
}
MenuOutcome HandleDiscFingerprint(AppContext& context) {
  identity::DiscFingerprint fingerprint;
  if (!identity::GenerateDiscFingerprint(context.disc, context.lastCopy.audio, fingerprint)) {
    std::cout.flush();
    std::cerr << "Error: No tracks to fingerprint\n";
    ui::PrintError("Failed to generate disc fingerprint.\n");
    return kBackToMenu;
  }
  PrintFingerprintValues(fingerprint);
  // The named object lives to the end of the function, so the report and the save message after it
  // both fall within its lifetime; an unnamed temporary would be gone before the first line.
  const ui::PagedOutput paged;
  PrintFingerprintReport(fingerprint);
  // Noted before the file is written, so the record does not depend on whether the save works.
  NoteFingerprintRecord(context, fingerprint);
  const std::string path =
      platform::JoinPath(context.reportsFolder, std::string(identity::kFingerprintFileName));
  if (identity::WriteFingerprintFile(fingerprint, path)) {
    ui::PrintSuccess("Fingerprint saved to: ");
    std::cout << path << "\n";
  } else {
    // A full disk or a vanished folder must not pass unnoticed.
    NoteSaveFailure();
    ui::PrintError("Failed to save fingerprint to: " + path + "\n");
  }
  return kBackToMenu;
}

MenuOutcome HandleDriveCapabilities(AppContext& context) {
  return RunDriveCapabilitiesEntry(context);
}

MenuOutcome HandleDriveOffsetDetection(AppContext& context) {
  ui::PrintInfo("\nDetecting drive read offset...\n");
  // The calibration runs silently; ESC or Ctrl+C stops it and leads to the cancelled report.
  const identity::OffsetDetectionResult result =
      identity::DetectReadOffset(context.drive, {}, ui::PollCancel);
  const ui::PagedOutput paged;
  PrintOffsetDetectionReport(result);
  // A detection sure enough becomes this drive's offset for the copy's auto-detect.
  if (identity::WorthRemembering(result)) {
    // An empty note leads to the fixed success line; any other text is shown in its place, made
    // printable first.
    const std::string note = identity::RememberDetectedOffset(context.drive, result);
    std::cout << (note.empty() ? std::string("This offset is remembered for this drive.")
                               : platform::PrintableText(note))
              << "\n";
  }
  // Saved for a weak or cancelled detection too: the test above governs what is remembered, not
  // what is reported.
  SaveReport(context, kOffsetDetectionFileName, OffsetDetectionJson(ReportHeaderOf(context), result),
             "Offset detection report");
  return kBackToMenu;
}

MenuOutcome HandleRescanDisc(AppContext& context) {
  ui::PrintInfo("\nScanning drives...\n");
  const DriveScan scan = ScanDrives();
  if (scan.optical.empty()) {
    ui::PrintError("No CD/DVD drives found!\n");
    return kBackToMenu;
  }
  const std::optional<char> key = ChooseDrive(scan);
  if (!key) {
    ui::PrintError("No disc selected.\n");
    return kBackToMenu;
  }

  // Choosing the current drive again keeps its handle and goes straight to rereading, since the
  // disc in it may have changed.
  if (*key != context.driveKey) {
    // The new drive is opened into the same context.drive, so the old one is released first.
    // driveKey changes only after the new drive has opened and until then names the way back: with
    // D current and E refused, D is opened again and the menu returns without rereading the disc.
    drive::ReleaseDrive(context.drive);
    if (!drive::OpenDrive(context.drive, *key)) {
      bool inUse = false;
      ui::PrintError(DriveOpenFailure(*key, inUse) + "\n");
      if (drive::OpenDrive(context.drive, context.driveKey)) {
        UseClockOf(context.drive);
        return kBackToMenu;
      }
      ui::PrintError("Failed to reopen original drive\n");
      // Neither drive could be opened, and the menu entries work on context.drive, so the program
      // ends with exit code 1.
      return {true, 1};
    }
    context.driveKey = *key;
    UseClockOf(context.drive);
    std::cout << "\nSwitched to drive ";
    PrintDriveKey(*key);
    std::cout << "\n";
  }

  (void)RereadDisc(context);
  return kBackToMenu;
}

MenuOutcome HandleHelp(AppContext&) {
  PrintHelpScreen();
  return kBackToMenu;
}

MenuOutcome HandleExit(AppContext& context) {
  drive::ReleaseDrive(context.drive);
  ui::PrintSuccess("\nGoodbye!\n");
  return {true, 0};
}

}  // namespace kestrune::app
