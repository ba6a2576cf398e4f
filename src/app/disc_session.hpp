// The disc read of start-up and rescan and what follows it: CD-TEXT, ISRC codes, the AccurateRip
// lookup and the disc information block. The disc and identity rooms hand back records; the lines
// the user sees are printed here.
#pragma once

#include "app/app_context.hpp"
#include "disc/cdtext.hpp"
#include "disc/outcome.hpp"
#include "disc/toc_reader.hpp"
#include "identity/accuraterip_client.hpp"

namespace kestrune::app {

// The disc read with its lines: the pregap search's heading and one line per track as each is
// examined, then the track count and the hidden-track check. Nothing after a failed TOC read (the
// caller reports it) or after a cancel (the caller decides what follows).
disc::DiscReadResult ReadDiscAndPrint(drive::ScsiDrive& drive, disc::DiscToc& disc,
                                      const disc::CancelCheck& cancelled);

// ReadDiscAndPrint with ESC and the cancel flag as the cancel check. A cancel during the pregap
// search ends the program (exit code 0) with "*** Operation cancelled by user ***" and the key
// wait. True when the TOC was read.
bool ReadDiscOrExitOnCancel(drive::ScsiDrive& drive, disc::DiscToc& disc);

// The ISRC codes with one line per code as it is found (the caller prints the heading).
disc::IsrcReadResult ReadIsrcCodesAndPrint(drive::ScsiDrive& drive, disc::DiscToc& disc,
                                           const disc::CancelCheck& cancelled);

// The AccurateRip disc lookup: prints the disc's identifiers before the request goes out, then
// whether the database knows the disc (or why no lookup was made).
identity::AccurateRipLookupResult RunDiscLookup(
    const disc::DiscToc& disc,
    const identity::AccurateRipSettings& settings = identity::DefaultAccurateRipSettings());

// CD-TEXT, the ISRC codes, the lookup and the disc information block, after a successful read.
void LoadDiscDetails(AppContext& context);

// The disc in the drive in use read afresh, as after a disc change: a new disc record (the copy
// settings and the last copy forgotten), the disc read and its details, with the rescan's lines.
// False, after "Failed to read TOC. Is a disc inserted?", when the TOC cannot be read.
bool RereadDisc(AppContext& context);

}  // namespace kestrune::app
