// What every menu operation receives: the open drive, the disc record, the key of the drive in
// use, the folder for reports, and the copy settings and record of the last copy. The shell owns
// all of it for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "drive/scsi_drive.hpp"
#include "identity/musicbrainz.hpp"
#include "rip/copy_disc.hpp"

namespace kestrune::app {

struct AppContext {
  drive::ScsiDrive& drive;
  disc::DiscToc& disc;
  char driveKey = 0;            // the key shown beside the drive in the drive list
  std::string reportsFolder;    // where reports, scan logs and the fingerprint file go
  int32_t scanSpeed = 0;        // the answer of the scan speed prompt for entries that ask it (x, 0 = max)
  disc::RipOptions ripOptions;  // the answers of the last copy's questions
  rip::CopyRecord lastCopy;     // what the last copy of this disc left (its audio hashes)
  // The disc's releases in MusicBrainz, looked up with the disc's details; the disc record keeps
  // CD-TEXT's names, a copy takes the chosen release's before them.
  identity::MusicBrainzLookup musicBrainz = {};
};

// How a menu operation ends: back to the menu (through the key wait), or the end of the program.
struct MenuOutcome {
  bool endProgram = false;
  int exitCode = 0;
};

inline constexpr MenuOutcome kBackToMenu{};

}  // namespace kestrune::app
