// The disc information block printed after the disc has been read: CD-TEXT album and performer,
// sessions, tracks, and one line per track with its session, type and length.
#pragma once

#include <ostream>

#include "disc/disc_toc.hpp"

namespace kestrune::app {

void PrintDiscInfo(const disc::DiscToc& disc, std::ostream& out);

}  // namespace kestrune::app
