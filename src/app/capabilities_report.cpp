/*
 * Presents what a drive can do as a sectioned text report and as JSON members, and runs the menu
 * entry that queries the drive. The report needs only the capabilities and a stream, and works out
 * the accuracy rating itself; the JSON takes the whole result with its stored rating. The screen
 * replaces or leaves out missing values, while the record keeps them as they are. A failed query
 * skips the report but still saves a record with the reason.
 */
#include "app/capabilities_report.hpp"

#include <iostream>

#include "ui/pager.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

// Single CD speed in KB/s: 44,100 stereo samples of 4 bytes are 176,400 bytes a second, cut to a
// whole number. Divisions by it round down, so 700 KB/s shows as 3x, because 4x begins at 704.
constexpr uint32_t kKBPerX = 176;

const char* YesNo(bool value) {
  return value ? "YES" : "NO";
}

std::string Speed(uint64_t kbPerSecond) {
  return std::to_string(kbPerSecond) + " KB/s (" + std::to_string(kbPerSecond / kKBPerX) + "x)";
}

// Only kinds of media count here. Test write, TAO, SAO/DAO and underrun protection describe how a
// drive writes and do not make it a writer by themselves.
bool WritesAnything(const drive::DriveCapabilities& c) {
  return c.writesCdR || c.writesCdRw || c.writesDvd || c.writesDvdRam || c.writesBd;
}

void PrintSpeedList(std::ostream& out, std::string_view label, const std::vector<uint32_t>& speeds) {
  // A drive that lists no speeds gets no line at all, not a label with nothing after it.
  if (speeds.empty()) return;
  // The label's length is also the indent of continuation lines. Both labels in use are 26
  // characters long, so the read and write lists line up.
  std::string line(label);
  for (size_t i = 0; i < speeds.size(); ++i)
    line += (i ? ", " : "") + std::to_string(speeds[i] / kKBPerX) + "x";
  // A long list goes on under the first speed.
  for (const std::string& piece : ui::WrapLine(line, ui::kTextColumns, label.size())) out << piece << "\n";
}

}  // namespace

std::string_view LoadingMechanismName(int32_t code) {
  // The position in the table is the code, so the "Reserved" entry has to stay: without it code 5
  // would no longer find "Slot".
  static constexpr std::array<std::string_view, 6> kNames{"Caddy",   "Tray",     "Pop-up",
                                                          "Changer", "Reserved", "Slot"};
  // The negative test must come before the cast to size_t, which would turn -1 into a huge index.
  if (code < 0 || code >= static_cast<int32_t>(kNames.size())) return "Unknown";
  return kNames[static_cast<size_t>(code)];
}

// Everything goes to the given stream, so the caller decides where the report lands; the menu
// entry passes std::cout.
void PrintDriveCapabilitiesReport(const drive::DriveCapabilities& c, std::ostream& out) {
  const std::string rule(60, '=');
  out << "\n" << rule << "\n              DRIVE CAPABILITIES REPORT\n" << rule << "\n";

  out << "\n--- Identification ---\n"
      << "  Vendor:          " << c.vendor << "\n"
      << "  Model:           " << c.product << "\n"
      << "  Firmware:        " << (c.revision.empty() ? "(unknown)" : c.revision) << "\n"
      << "  Serial Number:   " << (c.serialNumber.empty() ? "(not reported)" : c.serialNumber) << "\n";

  out << "\n--- Core Ripping Capabilities ---\n"
      << "  CD-DA Extraction:      " << YesNo(c.cdDaExtraction) << "\n"
      << "  Accurate Stream:       " << YesNo(c.accurateStream) << "\n"
      << "  C2 Error Reporting:    " << YesNo(c.c2ErrorReporting) << "\n"
      << "  Raw Read:              " << YesNo(c.rawRead) << "\n"
      << "  CD-TEXT Reading:       " << YesNo(c.cdTextReading) << "\n";

  out << "\n--- Subchannel & Overread ---\n"
      << "  Raw Subchannel:        " << YesNo(c.rawSubchannel) << "\n"
      << "  Q-Channel:             " << YesNo(c.qChannelDeinterleaved) << "\n"
      << "  Overread Lead-In:      " << YesNo(c.overreadLeadIn) << "\n"
      << "  Overread Lead-Out:     " << YesNo(c.overreadLeadOut) << "\n";

  out << "\n--- Media Type Support ---\n"
      << "  Reads:  CD-R=" << YesNo(c.readsCdR) << "  CD-RW=" << YesNo(c.readsCdRw)
      << "  DVD=" << YesNo(c.readsDvd) << "  BD=" << YesNo(c.readsBd) << "\n"
      << "  Writes: CD-R=" << YesNo(c.writesCdR) << "  CD-RW=" << YesNo(c.writesCdRw)
      << "  DVD=" << YesNo(c.writesDvd) << "\n";

  out << "\n--- Audio Playback ---\n"
      << "  Digital Audio Play:    " << YesNo(c.digitalAudioPlay) << "\n"
      << "  Separate Volume:       " << YesNo(c.separateVolume) << "\n"
      << "  Separate Mute:         " << YesNo(c.separateMute) << "\n"
      << "  Composite Output:      " << YesNo(c.compositeOutput) << "\n";

  out << "\n--- Mechanical Features ---\n"
      << "  Loading Mechanism:     " << LoadingMechanismName(c.loadingMechanism) << "\n"
      << "  Eject:                 " << YesNo(c.eject) << "\n"
      << "  Lock Media:            " << YesNo(c.lockMedia) << "\n"
      << "  Multi-Session:         " << YesNo(c.multiSession) << "\n"
      << "  Disc Changer:          " << YesNo(c.discChanger) << "\n";

  // Decides both whether the write section lists its features and how a missing write speed is
  // explained further down.
  const bool writer = WritesAnything(c);
  out << "\n--- Write Capabilities ---\n";
  if (writer) {
    out << "  Writes CD-R:           " << YesNo(c.writesCdR) << "\n"
        << "  Writes CD-RW:          " << YesNo(c.writesCdRw) << "\n"
        << "  Writes DVD:            " << YesNo(c.writesDvd) << "\n"
        << "  Writes DVD-RAM:        " << YesNo(c.writesDvdRam) << "\n"
        << "  Writes BD:             " << YesNo(c.writesBd) << "\n"
        << "  Test Write (Simulate): " << YesNo(c.testWrite) << "\n"
        << "  Buffer Underrun Prot:  " << YesNo(c.bufferUnderrunProtection) << "\n"
        << "  Write TAO:             " << YesNo(c.writesTao) << "\n"
        << "  Write SAO/DAO:         " << YesNo(c.writesSaoDao) << "\n";
  } else {
    out << "  (read-only drive)\n";
  }

  out << "\n--- Performance ---\n";
  // A speed of 0 means there is nothing to show, so the line is left out. Only the maximum write
  // speed has a line in every case.
  if (c.maxReadSpeed > 0) out << "  Max Read Speed:        " << Speed(c.maxReadSpeed) << "\n";
  if (c.currentReadSpeed > 0) out << "  Current Read Speed:    " << Speed(c.currentReadSpeed) << "\n";
  if (c.maxWriteSpeed > 0) {
    // The test above has ruled out zero and negative values, so the cast to unsigned keeps the
    // number as it is.
    out << "  Max Write Speed:       " << Speed(static_cast<uint64_t>(c.maxWriteSpeed)) << "\n";
  } else {
    // Tells a drive that can write but gave no speed apart from one that cannot write at all.
    out << "  Max Write Speed:       " << (writer ? "(not reported)" : "(read-only drive)") << "\n";
  }
  if (c.currentWriteSpeed > 0) out << "  Current Write Speed:   " << Speed(c.currentWriteSpeed) << "\n";
  if (c.bufferSize > 0) out << "  Buffer Size:           " << c.bufferSize << " KB\n";
  PrintSpeedList(out, "  Supported Read Speeds:  ", c.readSpeeds);
  PrintSpeedList(out, "  Supported Write Speeds: ", c.writeSpeeds);

  out << "\n--- Drive Accuracy Rating ---\n";
  // Worked out here from the capabilities alone, so the report can be printed without the result
  // record that CapabilitiesFigures reads its rating from.
  const diagnostics::AccuracyRating rating = diagnostics::RateDriveAccuracy(c);
  for (const diagnostics::RatingItem& item : rating.items) out << item.text << "\n";
  out << "\n  Score: " << rating.score << "/100  Grade: " << rating.grade << "\n  " << rating.gradeText
      << "\n";
  // C2 reporting, raw read and overread are found by reading the disc: without one the score
  // above says less of the drive than it could.
  if (!c.discPresent) {
    out << "  Note: no disc in the drive, so C2 reporting, raw read and overread were not\n"
           "        tested; insert an audio CD for a complete rating.\n";
  }
  out << rule << "\n";
}

DiagnosticJson CapabilitiesFigures(const diagnostics::CapabilitiesResult& result) {
  DiagnosticJson j;
  // Without an answer the capabilities would only be default values, and writing them would look
  // like a drive that can do nothing. The record then holds just the reason and a null verdict.
  if (result.outcome != disc::Outcome::Done) {
    j["reason"] = "the drive did not answer INQUIRY";
    j["verdict"] = nullptr;
    return j;
  }
  const drive::DriveCapabilities& c = result.caps;
  // Empty strings are written as they are; the "(unknown)" and "(not reported)" wordings belong to
  // the screen.
  j["identification"] = {
      {"vendor", c.vendor}, {"model", c.product}, {"firmware", c.revision}, {"serialNumber", c.serialNumber}};
  j["capabilities"] = {
      {"cdDaExtraction", c.cdDaExtraction},
      {"accurateStream", c.accurateStream},
      {"c2ErrorReporting", c.c2ErrorReporting},
      {"rawRead", c.rawRead},
      {"cdTextReading", c.cdTextReading},
      {"rawSubchannel", c.rawSubchannel},
      {"qChannelDeinterleaved", c.qChannelDeinterleaved},
      {"overreadLeadIn", c.overreadLeadIn},
      {"overreadLeadOut", c.overreadLeadOut},
      {"reads", {{"cdR", c.readsCdR}, {"cdRw", c.readsCdRw}, {"dvd", c.readsDvd}, {"bd", c.readsBd}}},
      {"writes",
       {{"cdR", c.writesCdR},
        {"cdRw", c.writesCdRw},
        {"dvd", c.writesDvd},
        {"dvdRam", c.writesDvdRam},
        {"bd", c.writesBd},
        {"testWrite", c.testWrite},
        {"bufferUnderrunProtection", c.bufferUnderrunProtection},
        {"tao", c.writesTao},
        {"saoDao", c.writesSaoDao}}},
      {"digitalAudioPlay", c.digitalAudioPlay},
      {"separateVolume", c.separateVolume},
      {"separateMute", c.separateMute},
      {"compositeOutput", c.compositeOutput},
      {"loadingMechanism", LoadingMechanismName(c.loadingMechanism)},
      {"eject", c.eject},
      {"lockMedia", c.lockMedia},
      {"multiSession", c.multiSession},
      {"discChanger", c.discChanger}};
  // Speeds stay in KB/s, without the rounding that the x figures on the screen bring. Zeros are
  // written too, so these members are present for every drive that answered.
  j["performance"] = {{"maxReadSpeedKBs", c.maxReadSpeed},
                      {"currentReadSpeedKBs", c.currentReadSpeed},
                      {"maxWriteSpeedKBs", c.maxWriteSpeed},
                      {"currentWriteSpeedKBs", c.currentWriteSpeed},
                      {"bufferKB", c.bufferSize},
                      {"readSpeedsKBs", c.readSpeeds},
                      {"writeSpeedsKBs", c.writeSpeeds}};
  j["discPresent"] = c.discPresent;
  // The audio sectors C2 reporting and the raw read were tried at.
  j["sectors"] = c.testSectors;
  DiagnosticJson items = DiagnosticJson::array();
  // Drops the bracketed mark that opens each rating text, along with the space after it, as the
  // points have a member of their own. In "[ab] words" the bracket closes at index 3, so the text
  // is taken from index 5. Every rating text must keep that prefix: with no bracket, npos + 2
  // wraps round to 1 and the first letter would be cut.
  for (const diagnostics::RatingItem& item : result.rating.items)
    items.push_back({{"points", item.points}, {"text", item.text.substr(item.text.find(']') + 2)}});
  j["verdict"] = {{"score", result.rating.score},
                  {"grade", result.rating.grade},
                  {"gradeText", result.rating.gradeText},
                  {"items", items}};
  return j;
}

MenuOutcome RunDriveCapabilitiesEntry(AppContext& context) {
  const diagnostics::CapabilitiesResult result = diagnostics::CheckDriveCapabilities(context.drive);
  // Only the screen part depends on the outcome; the record below is saved either way, and
  // CapabilitiesFigures makes the same test to choose its contents.
  if (result.outcome != disc::Outcome::Done) {
    ui::PrintError("Failed to detect drive capabilities.\n");
  } else {
    // Lives only inside this branch, so paging has ended before the record is saved.
    const ui::PagedOutput paged;
    PrintDriveCapabilitiesReport(result.caps, std::cout);
  }
  SaveDiagnosticJson(context, "capabilities", CapabilitiesFigures(result), result.outcome,
                     kCapabilitiesJsonName, "Drive capabilities record");
  return kBackToMenu;
}

}  // namespace kestrune::app
