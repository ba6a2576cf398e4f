/*
 * Prints how the settling of an interrupted save went and tells the caller whether it may go on
 * with that base.
 */
#include "app/save_recovery_report.hpp"

#include <string>

#include "platform/printable_text.hpp"

namespace kestrune::app {

bool ReportSaveRecovery(const rip::SaveRecovery& recovery, std::ostream& out, std::ostream& errors) {
  const std::string message = rip::RecoveryMessage(recovery);
  if (recovery.outcome == rip::SaveRecoveryOutcome::Damaged ||
      recovery.outcome == rip::SaveRecoveryOutcome::Failed) {
    errors << message << "\n";
    for (const std::string& file : recovery.named) errors << "  " << platform::PrintableText(file) << "\n";
    return false;
  }
  if (!message.empty()) out << message << "\n";
  // Leftover pieces are named but do not make the answer false: the base stays usable with them
  // beside it.
  if (recovery.leftovers.empty()) return true;
  out << "Files left by an unfinished save of this copy (not removed):\n";
  for (const std::string& file : recovery.leftovers) out << "  " << platform::PrintableText(file) << "\n";
  return true;
}

}  // namespace kestrune::app
