#include "app/disc_presence.hpp"

#include <vector>

#include "app/disc_session.hpp"
#include "app/drive_choice.hpp"
#include "platform/drive_list.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

bool EnsureDiscInDrive(AppContext& context) {
  switch (drive::CheckMedium(context.drive)) {
    case platform::CheckVerifyResult::Ready:
      return true;
    case platform::CheckVerifyResult::MediumChanged:
      return RereadDisc(context);
    case platform::CheckVerifyResult::OtherError:
      // Not a question of the disc: the entry meets the drive's failure and says what it is.
      return true;
    case platform::CheckVerifyResult::NotReady:
      break;
  }
  ui::PrintWarning("No disc in the drive.\n");
  std::vector<platform::DriveEntry> inUse;
  for (platform::DriveEntry& entry : platform::ListDrives()) {
    if (entry.key == context.driveKey) inUse.push_back(std::move(entry));
  }
  if (inUse.empty() || !WaitForAudioDisc(inUse)) return false;
  // Whatever disc came back, it is not known to be the one that was read.
  return RereadDisc(context);
}

}  // namespace kestrune::app
