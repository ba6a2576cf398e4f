// One handler per menu entry. Each runs its operation on the context, prints its own messages and
// says whether the program goes on. Entries whose operations are not part of this build report so.
#pragma once

#include "app/app_context.hpp"

namespace kestrune::app {

MenuOutcome HandleCopyDisc(AppContext& context);               // 1
MenuOutcome HandleC2ErrorScan(AppContext& context);            // 2
MenuOutcome HandleBlerScan(AppContext& context);               // 3
MenuOutcome HandleDiscRotDetection(AppContext& context);       // 4
MenuOutcome HandleSurfaceMap(AppContext& context);             // 5
MenuOutcome HandleMultiPassVerification(AppContext& context);  // 6
MenuOutcome HandleAudioContentAnalysis(AppContext& context);   // 7
MenuOutcome HandleDiscFingerprint(AppContext& context);        // 8
MenuOutcome HandleLeadAreaCheck(AppContext& context);          // 9
MenuOutcome HandleSubchannelIntegrity(AppContext& context);    // 10
MenuOutcome HandleSubchannelBurnStatus(AppContext& context);   // 11
MenuOutcome HandleDriveCapabilities(AppContext& context);      // 12
MenuOutcome HandleDriveOffsetDetection(AppContext& context);   // 13
MenuOutcome HandleC2ValidationTest(AppContext& context);       // 14
MenuOutcome HandleSpeedComparison(AppContext& context);        // 15
MenuOutcome HandleSeekTimeAnalysis(AppContext& context);       // 16
MenuOutcome HandleRescanDisc(AppContext& context);             // 17
MenuOutcome HandleHelp(AppContext& context);                   // 18
MenuOutcome HandleExit(AppContext& context);                   // 19

}  // namespace kestrune::app
