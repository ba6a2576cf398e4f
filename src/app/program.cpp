#include "app/program.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.hpp"
#include "app/check_log.hpp"
#include "app/command_line.hpp"
#include "app/disc_session.hpp"
#include "app/drive_choice.hpp"
#include "app/interrupted_saves_offer.hpp"
#include "app/menu.hpp"
#include "app/options.hpp"
#include "app/verify_image.hpp"
#include "app/virtual_drives.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/way_out.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

void SetUpConsole() {
  platform::SetupConsole();
  std::cout << ui::BackgroundColour(ui::kBaseBackground) << ui::TextColour(ui::kBaseText) << ui::kClearScreen
            << ui::kCursorHome;
  platform::SetConsoleTitle("Kestrune");
  platform::InstallCancelHandler();
  platform::SleepMs(100);
}

// The folder for reports, made the current directory so that every report lands there.
std::string ProgramFolder() {
  const std::string reports = platform::ReportsDirectory();
  const std::string folder = reports.empty() ? std::string(".") : reports;
  (void)platform::SetCurrentDirectory(folder);
  return folder;
}

void PrintBanner(const std::string& folder) {
  ui::PrintBoxTop("Kestrune");
  ui::PrintBoxLine("Working directory:");
  ui::PrintBoxLine(folder);
  ui::PrintBoxLine("");
  ui::PrintBoxLine("[Press ESC or Ctrl+C at any time to exit safely]");
  ui::PrintBoxBottom();
}

int RunShell() {
  SetUpConsole();
  const std::string folder = ProgramFolder();
  PrintBanner(folder);
  OfferToSettleInterruptedSaves();

  ui::PrintInfo("Scanning drives...\n");
  const DriveScan scan = ScanDrives();
  if (scan.optical.empty()) {
    ReportNoDrives();
    return 1;
  }
  const std::optional<char> key = ChooseDrive(scan);
  if (!key) {
    ui::PrintError("No disc selected.\n");
    return 1;
  }
  std::cout << "\nUsing drive ";
  ui::SetTextAttribute(ui::kAttrBrightYellow);
  std::cout << DriveName(*key);
  ui::ResetStyle() << "\n";

  drive::ScsiDrive drive;
  disc::DiscToc disc;
  // However the run ends, the drive is left at its maximum speed.
  const platform::WayOutAction release([&drive] { drive::ReleaseDrive(drive); });
  if (!drive::OpenDrive(drive, *key)) {
    // A drive held by another program is a refusal of this run, not a fault of the drive.
    bool inUse = false;
    ui::PrintError(DriveOpenFailure(*key, inUse) + "\n");
    return inUse ? 2 : 1;
  }
  UseClockOf(drive);
  if (!ReadDiscOrExitOnCancel(drive, disc)) {
    ui::PrintError("Failed to read TOC\n");
    drive::ReleaseDrive(drive);
    return 1;
  }

  AppContext context{drive, disc, *key, folder, 0, {}, {}};
  LoadDiscDetails(context);
  return RunMenuLoop(context);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  if (IsCommandLine(args)) return RunCommandLine(args);
  const OptionsResult parsed = ParseOptions(args);
  if (!parsed.ok()) {
    std::cerr << "kestrune: " << parsed.error << "\n" << kTryHelp;
    return kExitUsage;
  }
  if (parsed.options.showHelp) {
    PrintUsage(std::cout);
    return 0;
  }
  // A check of an image on disk needs no drive, menu or console set-up.
  if (!parsed.options.verifyImage.empty())
    return VerifyImage(parsed.options.verifyImage, std::cout, std::cerr);
  if (!parsed.options.checkLog.empty()) return CheckLog(parsed.options.checkLog, std::cout, std::cerr);
  // A broken virtual disc is reported before the console is touched, so the message stays readable.
  if (!AttachVirtualDrives(parsed.options.virtualDrives, std::cerr)) return 2;
  // The journals hold every command however the program ends, the last speed restored included.
  const platform::WayOutAction journals(FlushVirtualDriveJournals);

  const int exitCode = RunShell();
  ui::LeaveConsole();
  return exitCode;
}

}  // namespace kestrune::app
