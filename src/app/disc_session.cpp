#include "app/disc_session.hpp"

#include <iostream>

#include "app/disc_info.hpp"
#include "disc/cdtext.hpp"

namespace kestrune::app {

void RunDiscLookup(AppContext& /*context*/) {
  // AccurateRip lookup: the identity room's client is called here once it is part of the build.
}

void LoadDiscDetails(AppContext& context) {
  // A disc without CD-TEXT is normal; the block below simply shows no album lines.
  (void)disc::ReadCdText(context.drive, context.disc);
  std::cout << "\nReading ISRC codes...\n";
  disc::ReadIsrcCodes(context.drive, context.disc);
  RunDiscLookup(context);
  PrintDiscInfo(context.disc, std::cout);
}

}  // namespace kestrune::app
