#include "app/disc_session.hpp"

#include <iostream>

#include "app/disc_info.hpp"
#include "disc/cdtext.hpp"
#include "identity/accuraterip_client.hpp"

namespace kestrune::app {

void RunDiscLookup(AppContext& context) {
  // Prints the disc's AccurateRip identifiers and whether the database knows the disc; a failed
  // lookup never stops the start-up.
  (void)identity::LookupDiscInAccurateRip(context.disc);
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
