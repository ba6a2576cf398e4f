// Finding the optical drives, which of them hold an audio CD, and which one to use: the numbered
// choice when several do, the waiting loop when none does.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.hpp"
#include "platform/drive_list.hpp"

namespace kestrune::app {

// Disc status of a drive: ClassifyDisc's result.
inline constexpr int kNoDisc = -1;        // the drive reports that it is not ready
inline constexpr int kEmptyOrBlank = -2;  // a disc is present but has no readable TOC

// A short-lived read-only handle for one query; nullptr when the drive cannot be opened.
[[nodiscard]] std::unique_ptr<platform::Device> ProbeOpen(const platform::DriveEntry& drive);

// The product name, or "CD/DVD drive" when the drive does not tell.
[[nodiscard]] std::string QueryDriveName(platform::Device& device);

// kNoDisc, kEmptyOrBlank, 0 for a disc without audio tracks, or the number of audio tracks.
[[nodiscard]] int ClassifyDisc(platform::Device& device);

// The audio tracks of an OS-level TOC (READ TOC format 0 layout), within its data length; 0 when
// every track is a data track, kEmptyOrBlank when disc::ParseToc rejects the TOC.
int CountAudioTracks(const std::array<uint8_t, 804>& toc);

struct DriveScan {
  std::vector<platform::DriveEntry> optical;  // every optical drive, in list order
  std::vector<platform::DriveEntry> audio;    // those that held an audio CD when listed
};

// Lists every optical drive with its name and disc status, one line each.
DriveScan ScanDrives();

// The numbered choice between two or more drives holding an audio CD; returns the chosen key.
char ChooseAudioDrive(const std::vector<platform::DriveEntry>& audioDrives);

// Waits for an audio CD in any of the drives, or for the user to type a drive's key. Returns no
// key after ESC or a cancel request; at the end of input, ends the program through
// ui::ExitOnCancel (exit code 0).
std::optional<char> WaitForAudioDisc(const std::vector<platform::DriveEntry>& opticalDrives);

// The choice of start-up and rescan: the only audio drive, the numbered choice, or the waiting
// loop. Expects at least one optical drive.
std::optional<char> ChooseDrive(const DriveScan& scan);

// The drive's name in messages: its device path for a drive shown by it ("/dev/sr0"), else its key
// and a colon ("D:").
std::string DriveName(char key);

// What to say when the command handle of the drive could not be opened: "Drive /dev/sr0 is in use
// by another program" when another program holds it, else "Failed to open drive". inUse tells which.
std::string DriveOpenFailure(char key, bool& inUse);

// "No CD/DVD drives found!" and, where it helps, how to try the program without a drive.
void ReportNoDrives();

}  // namespace kestrune::app
