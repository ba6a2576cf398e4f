// Before a menu entry that works on the disc: is the disc still in the drive?
#pragma once

#include "app/app_context.hpp"

namespace kestrune::app {

// True when the entry may run: the drive in use has a disc ready. A drive that reports a changed
// medium holds perhaps another disc: it is read afresh first. An empty drive (after a copy's eject,
// or the disc taken out) gets "No disc in the drive." and the wait for a disc of start-up on this
// drive; the disc that comes back is read afresh. False when the wait was left (ESC, Ctrl+C) or the
// disc cannot be read: back to the menu, nothing asked.
bool EnsureDiscInDrive(AppContext& context);

}  // namespace kestrune::app
