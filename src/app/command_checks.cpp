/*
 * Runs one scan, one check, the disc information or the drive list without the menu, and turns the
 * result into an exit code plus, with --json, one JSON document on standard output. Two tables tie
 * each operation name to a menu handler, the files it writes and a test on its JSON record.
 * RunOperation prepares the folder, collects the record the handler leaves and picks the exit code
 * from it; WithDisc does the shared work of opening the drive and reading the disc. The console is
 * set up first, and JsonOutput must exist before anything prints, or progress text would mix with
 * the document.
 */
#include "app/command_checks.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/audio_analysis_report.hpp"
#include "app/burn_status_report.hpp"
#include "app/c2_validation_report.hpp"
#include "app/capabilities_report.hpp"
#include "app/command_record.hpp"
#include "app/disc_session.hpp"
#include "app/drive_choice.hpp"
#include "app/handlers.hpp"
#include "app/lead_area_report.hpp"
#include "app/offset_report.hpp"
#include "app/release_choice.hpp"
#include "app/scan_entries.hpp"
#include "app/seek_time_report.hpp"
#include "app/speed_comparison_report.hpp"
#include "app/subchannel_integrity_report.hpp"
#include "app/virtual_drives.hpp"
#include "disc/lengths.hpp"
#include "disc/pregap.hpp"
#include "identity/accuraterip.hpp"
#include "identity/fingerprint.hpp"
#include "platform/console.hpp"
#include "platform/drive_list.hpp"
#include "platform/files.hpp"
#include "platform/printable_text.hpp"
#include "platform/utf8_path.hpp"
#include "platform/way_out.hpp"
#include "scans/scan_logs.hpp"
#include "scans/scan_pictures.hpp"
#include "scans/scan_summary.hpp"
#include "ui/prompts.hpp"

namespace kestrune::app {

namespace {

using Json = nlohmann::json;

// A rating is its first word ("CLEAN - no errors detected" is CLEAN).
bool OneOf(const Json& value, std::initializer_list<const char*> good) {
  // A missing member arrives here as null, so a record without its rating never counts as good.
  if (!value.is_string()) return false;
  const std::string text = value.get<std::string>();
  // Without a space, find gives npos and substr keeps the whole text, so "GOOD" and "GOOD - few
  // errors" both give "GOOD". The comparison is case-sensitive.
  const std::string rating = text.substr(0, text.find(' '));
  for (const char* g : good) {
    if (rating == g) return true;
  }
  return false;
}

// Looks up j[a] or j[a][b] and gives a shared null when a step is missing, because operator[] on a
// const JSON object requires the key to exist. The result refers into `j`, so `j` must outlive it.
const Json& At(const Json& j, const char* a, const char* b = nullptr) {
  static const Json kNull;
  if (!j.is_object() || !j.contains(a)) return kNull;
  const Json& first = j[a];
  if (b == nullptr) return first;
  return first.is_object() && first.contains(b) ? first[b] : kNull;
}

// One operation: the menu's run with the command line's answers, the files it writes into the
// folder, and which of its records count as good. The man page lists the same ratings.
struct Operation {
  std::string_view name;
  std::function<void(AppContext&, const CommandArgs&)> run;
  // PrepareFolder looks for these names before the run, so a file the handler writes but that is
  // not listed here would be replaced without --overwrite.
  std::vector<std::string> files;
  // Asked only after a run that was completed and saved: true gives kExitClean, false gives
  // kExitFindings.
  std::function<bool(const Json&)> good;
};

// Adapts a menu handler to Operation::run. Its MenuOutcome is dropped because RunOperation judges
// the run by the collected record instead.
template <MenuOutcome (*Entry)(AppContext&)>
void Run(AppContext& context, const CommandArgs&) {
  (void)Entry(context);
}

// Built on the first call and kept until the program ends, so the pointers Find returns into it
// stay valid. Every scan lists the summary file, so a second scan into the same folder is refused
// unless --overwrite is given, even when it is a different scan.
const std::vector<Operation>& Scans() {
  static const std::vector<Operation> scans = {
      {"c2",
       Run<HandleC2ErrorScan>,
       {scans::kC2ScanLogName, scans::kC2ScanPictureName, scans::kScanSummaryName},
       [](const Json& j) {
         return OneOf(At(j, "figures", "rating"), {"EXCELLENT", "GOOD"});
       }},
      {"bler",
       Run<HandleBlerScan>,
       {scans::kBlerScanLogName, scans::kBlerScanPictureName, scans::kScanSummaryName},
       [](const Json& j) {
         // Both conditions must hold: a GOOD rating with redBookPass false, or without that
         // member, is a finding.
         return OneOf(At(j, "figures", "rating"), {"EXCELLENT", "GOOD"}) &&
                At(j, "figures", "redBookPass") == true;
       }},
      {"rot",
       Run<HandleDiscRotDetection>,
       {scans::kDiscRotReportName, scans::kScanSummaryName},
       [](const Json& j) {
         return OneOf(At(j, "figures", "riskLevel"), {"NONE", "LOW"});
       }},
      {"surface",
       Run<HandleSurfaceMap>,
       {scans::kSurfaceMapName, scans::kSurfaceMapPictureName, scans::kScanSummaryName},
       [](const Json& j) {
         return OneOf(At(j, "figures", "condition"), {"CLEAN", "GOOD"});
       }},
      {"multipass",
       [](AppContext& context, const CommandArgs& a) { (void)RunMultiPassScan(context, a.passes); },
       {scans::kScanSummaryName},
       [](const Json& j) { return OneOf(At(j, "figures", "verdict"), {"CONSISTENT"}); }},
  };
  return scans;
}

// Same lifetime as the scan table. The tests read different members because each check has its own
// record layout; the fingerprint has nothing to rate, so any completed run of it is clean.
const std::vector<Operation>& Checks() {
  static const std::vector<Operation> checks = {
      {"audio",
       Run<HandleAudioContentAnalysis>,
       {kAudioAnalysisJsonName},
       [](const Json& j) { return At(j, "figures", "readFailures") == 0; }},
      {"lead-areas",
       Run<HandleLeadAreaCheck>,
       {kLeadAreasJsonName},
       [](const Json& j) { return OneOf(At(j, "verdict"), {"clean"}); }},
      {"subchannel",
       Run<HandleSubchannelIntegrity>,
       {kSubchannelIntegrityJsonName},
       [](const Json& j) {
         return OneOf(At(j, "verdict"), {"EXCEPTIONAL", "EXCELLENT", "NORMAL"});
       }},
      {"burn-status",
       Run<HandleSubchannelBurnStatus>,
       {kBurnStatusJsonName},
       [](const Json& j) {
         // CRC or timing errors, or a sample that shows nothing either way, are findings.
         const Json& row = At(j, "verdict", "row");
         // Rows 6, 7, 8 and 10 are findings while row 9 is not, so this cannot be shortened to a
         // range. A missing row is null, fails the integer test and is a finding too.
         return row.is_number_integer() && row != 6 && row != 7 && row != 8 && row != 10;
       }},
      {"capabilities",
       Run<HandleDriveCapabilities>,
       {kCapabilitiesJsonName},
       [](const Json& j) {
         return OneOf(At(j, "verdict", "grade"), {"A+", "A", "B"});
       }},
      {"offset",
       Run<HandleDriveOffsetDetection>,
       {kOffsetDetectionFileName},
       [](const Json& j) { return At(j, "confirmed") == true; }},
      {"c2-validation",
       Run<HandleC2ValidationTest>,
       {kC2ValidationJsonName},
       [](const Json& j) { return OneOf(At(j, "verdict"), {"passed"}); }},
      {"speed",
       Run<HandleSpeedComparison>,
       {kSpeedComparisonJsonName},
       [](const Json& j) {
         const Json& speed = At(j, "verdict", "ripSpeed");
         // The speed is text here, and only a value beginning with "Any" passes; a named speed is
         // a finding.
         return speed.is_string() && speed.get<std::string>().starts_with("Any");
       }},
      {"seek",
       Run<HandleSeekTimeAnalysis>,
       {kSeekTimesJsonName},
       [](const Json& j) { return OneOf(At(j, "verdict", "average"), {"normal"}); }},
      {"fingerprint",
       Run<HandleDiscFingerprint>,
       {std::string(identity::kFingerprintFileName)},
       [](const Json&) { return true; }},
  };
  return checks;
}

// Exact, case-sensitive match; null when the name is not in the list.
const Operation* Find(const std::vector<Operation>& list, std::string_view name) {
  for (const Operation& op : list) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

// Keeps the table's order, so the scans give "c2, bler, rot, surface, multipass".
std::string NameList(const std::vector<Operation>& list) {
  std::string names;
  for (const Operation& op : list) names += (names.empty() ? "" : ", ") + std::string(op.name);
  return names;
}

// Without a terminal on standard input nothing is read from it: the end of a closed input is no
// cancel here, and only Ctrl+C or a termination signal stops the work.
class NoKeys : public ui::KeySource {
 public:
  bool KeyAvailable() override { return false; }
  // Code that reads without asking KeyAvailable first gets Esc at once instead of waiting for
  // input that will not come.
  int ReadKey() override { return ui::kKeyEsc; }
  bool ConsumeBufferedNewline() override { return false; }
};

// Standard output for the one JSON document; everything else the run prints goes to standard
// error meanwhile.
class JsonOutput {
 public:
  explicit JsonOutput(bool json) : json_(json) {
    // Swapping the stream buffer redirects every later write through std::cout, including those of
    // the menu handlers, without changing them. Without --json, saved_ stays null and Restore does
    // nothing.
    if (json_) saved_ = std::cout.rdbuf(std::cerr.rdbuf());
  }
  // Puts the buffer back even if Print was never reached, so std::cout is not left writing to the
  // buffer of std::cerr.
  ~JsonOutput() { Restore(); }
  // A copy would hold the same saved buffer and restore it a second time.
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;
  void Print(const std::string& text) {
    // Must come before the write, or the document itself would go to standard error.
    Restore();
    if (json_) std::cout << text << (text.ends_with("\n") ? "" : "\n") << std::flush;
  }

 private:
  void Restore() {
    if (saved_ != nullptr) {
      // Flushed while the old buffer is still attached, so pending progress text ends up on
      // standard error and not in front of the document.
      std::cout.flush();
      std::cout.rdbuf(saved_);
      // Makes a second call harmless: Print restores first, and the destructor calls this again.
      saved_ = nullptr;
    }
  }
  bool json_;
  std::streambuf* saved_ = nullptr;
};

// The document for a run that has no record of its own. The ordered JSON type keeps the members in
// the order they are added; operation and reason are left out when empty.
std::string OutcomeDocument(const CommandArgs& a, const char* outcome, const std::string& reason) {
  nlohmann::ordered_json j;
  j["program"] = "Kestrune";
  j["command"] = a.command;
  if (!a.operation.empty()) j["operation"] = a.operation;
  j["outcome"] = outcome;
  if (!reason.empty()) j["reason"] = reason;
  return j.dump(2) + "\n";
}

struct Ended {
  // Not done is the starting value, so success has to be set explicitly.
  int code = kExitNotDone;
  std::string json;  // the document for --json
};

// Prints the reason and also puts it in the document, so callers return the result without
// printing anything themselves.
Ended NotDone(const CommandArgs& a, const std::string& reason) {
  std::cerr << "kestrune " << a.command << ": " << reason << "\n";
  return {kExitNotDone, OutcomeDocument(a, "failed", reason)};
}

// Leaves the reason empty, so the document has only the outcome "cancelled", and prints nothing.
Ended CancelledRun(const CommandArgs& a) {
  return {kExitCancelled, OutcomeDocument(a, "cancelled", "")};
}

void SetUpCommandConsole() {
  platform::SetupConsole();
  // Static because the installed key source is used through this pointer after the function has
  // returned.
  static NoKeys noKeys;
  if (!platform::InputIsTerminal()) ui::InstallKeySource(&noKeys);
}

// True for a name ending in .json or .cue in any letter case, such as "Disc.CUE". Only the name is
// looked at, not the content.
bool IsDiscFile(const std::string& source) {
  auto endsWith = [&](std::string_view ext) {
    // Keeps the index below from wrapping around when the name is shorter than the extension.
    if (source.size() < ext.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
      const char c = source[source.size() - ext.size() + i];
      // Only the character of the name is lowered, so the extensions passed in must be lowercase.
      // The cast is needed because tolower is undefined for negative char values, which UTF-8
      // bytes can be.
      if (std::tolower(static_cast<unsigned char>(c)) != ext[i]) return false;
    }
    return true;
  };
  return endsWith(".json") || endsWith(".cue");
}

std::optional<char> FindDrive(const std::string& source, bool discFile) {
  const std::vector<platform::DriveEntry> drives = platform::ListDrives();
  // The disc file was attached last, after every drive of the system and the other virtual ones.
  if (discFile) return drives.empty() ? std::nullopt : std::optional<char>(drives.back().key);
  auto same = [](std::string_view x, std::string_view y) {
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i])))
        return false;
    }
    return true;
  };
  // Exact locations are tried over the whole list first, so that of two locations differing only
  // in letter case the one that was typed wins.
  for (const platform::DriveEntry& d : drives) {
    if (d.location == source) return d.key;
  }
  for (const platform::DriveEntry& d : drives) {
    // The braces build a two-character string, for example "D:". With that key, the sources "D:",
    // "d:", "D" and "d" all find the drive.
    const std::string key{d.key, ':'};
    if (same(d.location, source) || same(key, source) || same(std::string(1, d.key), source)) return d.key;
  }
  return std::nullopt;
}

std::string DriveListText() {
  std::string list;
  for (const platform::DriveEntry& d : platform::ListDrives())
    list += (list.empty() ? "" : ", ") + d.location;
  return list.empty() ? "none" : list;
}

// Opens the drive SOURCE names, reads its disc as start-up does and runs `body` on it.
Ended WithDisc(const CommandArgs& a, const std::string& folder,
               const std::function<Ended(AppContext&, const disc::DiscReadResult&)>& body) {
  const bool discFile = IsDiscFile(a.source);
  std::vector<VirtualDriveSource> sources = a.virtualDrives;
  // Has to be the last entry, because FindDrive takes the last listed drive as the disc file. The
  // list is a copy since the arguments are const.
  if (discFile) sources.push_back({false, a.source});
  if (!AttachVirtualDrives(sources, std::cerr))
    return {kExitNotDone, OutcomeDocument(a, "failed", "the virtual disc cannot be loaded")};
  const platform::WayOutAction journals(FlushVirtualDriveJournals);
  // Searched only after the attach, so that virtual drives can be found by name as well.
  const std::optional<char> key = FindDrive(a.source, discFile);
  if (!key) return NotDone(a, "no drive '" + a.source + "' (drives: " + DriveListText() + ")");

  drive::ScsiDrive drive;
  disc::DiscToc disc;
  // The action holds a reference to `drive`, so `drive` must stay declared before it in order to
  // outlive it.
  const platform::WayOutAction release([&drive] { drive::ReleaseDrive(drive); });
  if (!drive::OpenDrive(drive, *key)) return NotDone(a, "cannot open the drive '" + a.source + "'");
  UseClockOf(drive);
  if (!drive::MediumPresent(drive)) return NotDone(a, "No disc in the drive.");
  const disc::DiscReadResult read = ReadDiscAndPrint(drive, disc, ui::PollCancel);
  // Tested before the general failure, because a cancel has its own exit code and is not reported
  // as a TOC that could not be read.
  if (read.outcome == disc::Outcome::Cancelled) return CancelledRun(a);
  if (read.outcome != disc::Outcome::Done) return NotDone(a, "Failed to read TOC");
  AppContext context{drive, disc, *key, folder, a.speed, {}, {}};
  LoadDiscDetails(context);
  // Catches a cancel made while the details were loading, so `body` does not start on a run the
  // user has already stopped.
  if (ui::CancelRequested()) return CancelledRun(a);
  return body(context, read);
}

// The folder for the files: made when missing; the files of the operation may not be there yet
// unless --overwrite says they may be replaced.
std::optional<Ended> PrepareFolder(const CommandArgs& a, const std::vector<std::string>& files) {
  // The folder is needed in both cases, so it is made before --overwrite is looked at.
  if (!platform::CreateDirectories(a.outFolder))
    return NotDone(a, "cannot create the folder '" + a.outFolder + "'");
  if (a.overwrite) return std::nullopt;
  // One existing file is enough to refuse the run, and this happens before the drive is opened. An
  // empty result means the run may go on.
  for (const std::string& name : files) {
    const std::string path = platform::JoinPath(a.outFolder, name);
    std::error_code ec;
    if (std::filesystem::exists(platform::PathFromUtf8(path), ec))
      return NotDone(a, path + " exists (give --overwrite to replace it)");
  }
  return std::nullopt;
}

// Takes the code from the same Ended as the document, so the two describe one result.
int Finish(JsonOutput& output, const Ended& ended) {
  output.Print(ended.json);
  return ended.code;
}

int RunOperation(const CommandArgs& a, const Operation& op) {
  SetUpCommandConsole();
  JsonOutput output(a.json);
  if (const std::optional<Ended> refused = PrepareFolder(a, op.files)) return Finish(output, *refused);
  CommandRecord record;
  // Has to be in place before the handler runs, since the record is the only thing the run is
  // judged by.
  CollectRecords(&record);
  const Ended ended = WithDisc(a, a.outFolder, [&](AppContext& context, const disc::DiscReadResult&) {
    op.run(context, a);
    // No record means the handler stopped early: by a cancel if one was requested, otherwise as a
    // failure.
    if (record.json.empty()) {
      if (ui::CancelRequested()) return CancelledRun(a);
      return NotDone(a, "the " + a.command + " ended without a report");
    }
    // The handler's own record becomes the --json document unchanged, whatever exit code is chosen
    // below.
    Ended done{kExitNotDone, record.json};
    // With exceptions off, text that does not parse gives a discarded value instead of throwing.
    const Json j = Json::parse(record.json, nullptr, false);
    // A record that has no text member "outcome" is taken as done. For a c2 record with the rating
    // "GOOD" and no outcome, the steps below then reach the rating test and give kExitClean.
    const std::string outcome = j.is_object() && j.contains("outcome") && j["outcome"].is_string()
                                    ? j["outcome"].get<std::string>()
                                    : "done";
    // The order sets the priority: a cancel outweighs a failed save, and a failed save outweighs
    // the rating. A GOOD scan whose files could not all be saved therefore ends with kExitNotDone.
    if (outcome == "cancelled" || ui::CancelRequested()) {
      done.code = kExitCancelled;
    } else if (outcome != "done" || record.saveFailures > 0) {
      done.code = kExitNotDone;
    } else {
      done.code = op.good(j) ? kExitClean : kExitFindings;
    }
    return done;
  });
  // `record` is local to this function, so the pointer to it is withdrawn before returning.
  CollectRecords(nullptr);
  return Finish(output, ended);
}

// ---- info ----

// The releases MusicBrainz gave for the disc, in its order, and the one the names come from
// (the first official one; empty when none).
nlohmann::ordered_json MusicBrainzJson(const identity::MusicBrainzLookup& lookup) {
  // Indexed by the numeric value of lookup.answer, so the texts must stay in the enum's order, and
  // a new enumerator needs a text here or the lookup would read past the array.
  static constexpr const char* kAnswers[] = {"found", "not found", "no answer", "skipped"};
  nlohmann::ordered_json releases = nlohmann::ordered_json::array();
  for (const identity::ReleaseMetadata& r : lookup.releases) {
    // PrintInfoRecord reads these members back by name and type, so renaming one means changing
    // both places.
    releases.push_back({{"musicBrainzId", r.releaseId},
                        {"title", r.title},
                        {"artist", r.artist},
                        {"status", r.status},
                        {"date", r.date},
                        {"country", r.country},
                        {"label", r.label},
                        {"catalogNumber", r.catalogNumber},
                        {"barcode", r.barcode},
                        {"format", r.format},
                        {"trackCount", r.trackCount}});
  }
  return {{"answer", kAnswers[static_cast<size_t>(lookup.answer)]},
          {"byToc", lookup.byToc},
          {"note", lookup.note},
          {"releases", releases},
          {"namesFrom", DefaultRelease(lookup).releaseId}};
}

// Builds the one record that serves both the printed text and the --json document. The common
// members come from DiagnosticJsonStart; the tracks and disc details are added after them.
nlohmann::ordered_json InfoRecord(AppContext& context, const disc::DiscReadResult& read) {
  const disc::DiscToc& toc = context.disc;
  nlohmann::ordered_json j = DiagnosticJsonStart(context, "info", disc::Outcome::Done);
  nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
  for (size_t i = 0; i < toc.tracks.size(); ++i) {
    const disc::TrackEntry& t = toc.tracks[i];
    const uint32_t sectors = disc::TrackLengthSectors(toc, i);
    // The pregap is the distance from pregapStart to start: with start 15000 and pregapStart 14850
    // it is 150 sectors, two seconds at 75 sectors a second. The two are equal when there is no
    // pregap.
    nlohmann::ordered_json track = {{"number", t.number},
                                    {"session", t.session},
                                    {"type", t.audio ? "audio" : "data"},
                                    {"start", t.start},
                                    {"lengthSectors", sectors},
                                    {"length", disc::FormatLength(sectors)},
                                    {"pregapSectors", t.start - t.pregapStart},
                                    {"isrc", t.isrc},
                                    {"preEmphasis", t.preEmphasis}};
    // The title and performer lists may be shorter than the track list. An empty string keeps the
    // member present as text, which PrintInfoRecord relies on when it reads it.
    track["title"] = i < toc.trackTitles.size() ? toc.trackTitles[i] : "";
    track["performer"] = i < toc.trackPerformers.size() ? toc.trackPerformers[i] : "";
    tracks.push_back(track);
  }
  j["sessions"] = toc.sessionCount;
  j["leadOut"] = toc.leadOut;
  j["tracks"] = tracks;
  // "checked" is kept apart from "found", so that a disc that was not examined can be told from
  // one without hidden audio.
  j["hiddenAudio"] = {{"checked", read.hiddenTrack.checked},
                      {"found", read.hiddenTrack.found},
                      {"frames", read.hiddenTrack.found ? read.hiddenTrack.frames : 0}};
  j["cdText"] = {{"albumTitle", toc.albumTitle}, {"albumPerformer", toc.albumPerformer}};
  j["mcn"] = toc.mcn;
  j["musicBrainz"] = MusicBrainzJson(context.musicBrainz);
  return j;
}

// Prints from the finished record rather than from the context, so text and JSON cannot disagree.
// The members read without a contains test must be present with the expected type. With --json
// this text goes to standard error.
void PrintInfoRecord(const nlohmann::ordered_json& j) {
  std::cout << "\n=== Table of Contents ===\n";
  for (const auto& t : j["tracks"]) {
    char line[160];
    std::snprintf(line, sizeof line, "  Track %2d [S%d] %-5s start %6u  length %s (%u sectors)  pregap %u",
                  t["number"].get<int>(), t["session"].get<int>(), t["type"].get<std::string>().c_str(),
                  t["start"].get<unsigned>(), t["length"].get<std::string>().c_str(),
                  t["lengthSectors"].get<unsigned>(), t["pregapSectors"].get<unsigned>());
    std::cout << line;
    if (!t["isrc"].get<std::string>().empty()) std::cout << "  ISRC " << t["isrc"].get<std::string>();
    // The title is printed outside the fixed line buffer because its length is not bounded, and it
    // goes through PrintableText because it comes from outside the program.
    if (!t["title"].get<std::string>().empty())
      std::cout << "  \"" << platform::PrintableText(t["title"].get<std::string>()) << "\"";
    std::cout << "\n";
  }
  std::cout << "  Lead-out: " << j["leadOut"].get<unsigned>() << "\n";
  const auto& hidden = j["hiddenAudio"];
  std::cout << "Hidden track audio: "
            << (hidden["found"].get<bool>()
                    ? disc::FormatLength(hidden["frames"].get<uint32_t>()) + " (" +
                          std::to_string(hidden["frames"].get<uint32_t>()) + " frames)"
                    : std::string(hidden["checked"].get<bool>() ? "none" : "not checked"))
            << "\n";
  std::cout << "MCN: " << (j["mcn"].get<std::string>().empty() ? "none" : j["mcn"].get<std::string>())
            << "\n";
  const auto& d = j["disc"];
  std::cout << "\n=== Identifiers ===\n";
  for (const char* key : {"cddbId", "musicBrainzId", "accurateRipId"}) {
    // An identifier the record does not have is skipped, not printed as empty.
    if (d.contains(key)) std::cout << "  " << key << ": " << d[key].get<std::string>() << "\n";
  }
  // The record's releases, each on its line; the one that names the disc is said.
  const auto& mb = j["musicBrainz"];
  std::cout << "\n=== MusicBrainz Releases ===\n";
  if (mb["releases"].empty()) std::cout << "  none; names from CD-TEXT or defaults\n";
  size_t number = 0;
  for (const auto& r : mb["releases"]) {
    // PrintReleaseLine takes a ReleaseMetadata, so one is rebuilt from the JSON. The id is kept
    // separately, for the comparison with namesFrom and for the MBID line.
    identity::ReleaseMetadata release;
    release.title = r["title"].get<std::string>();
    release.artist = r["artist"].get<std::string>();
    release.date = r["date"].get<std::string>();
    release.country = r["country"].get<std::string>();
    release.label = r["label"].get<std::string>();
    release.catalogNumber = r["catalogNumber"].get<std::string>();
    release.barcode = r["barcode"].get<std::string>();
    release.format = r["format"].get<std::string>();
    release.trackCount = r["trackCount"].get<uint32_t>();
    const std::string id = r["musicBrainzId"].get<std::string>();
    const std::string lead = "  " + std::to_string(++number) + ". ";
    PrintReleaseLine(std::cout, lead, release,
                     id == mb["namesFrom"].get<std::string>() ? " (names from this one)" : "");
    // Indents by the width of the number, so the MBID stands under the title: five spaces for "
    // 1. ", six for "  10. ".
    std::cout << std::string(lead.size(), ' ') << "MBID " << id << "\n";
  }
}

// ---- drives ----

std::string StatusText(int status) {
  // The two special codes are tested before the value is read as a track count. A status of 12
  // gives "AUDIO CD (12 tracks)".
  if (status == kNoDisc) return "no disc";
  if (status == kEmptyOrBlank) return "empty or blank disc";
  if (status == 0) return "no audio tracks";
  return "AUDIO CD (" + std::to_string(status) + " tracks)";
}

}  // namespace

bool IsScanName(std::string_view name) {
  return Find(Scans(), name) != nullptr;
}
bool IsCheckName(std::string_view name) {
  return Find(Checks(), name) != nullptr;
}
std::string ScanNameList() {
  return NameList(Scans());
}
std::string CheckNameList() {
  return NameList(Checks());
}

// The result of Find is dereferenced at once, so the caller must have made sure that IsScanName
// holds for args.operation.
int RunScanCommand(const CommandArgs& args) {
  return RunOperation(args, *Find(Scans(), args.operation));
}

// Needs a name for which IsCheckName holds; scan names are not found in this table.
int RunCheckCommand(const CommandArgs& args) {
  return RunOperation(args, *Find(Checks(), args.operation));
}

// Uses WithDisc but no Operation: there are no files to protect and nothing to rate, so a disc
// that was read ends with kExitClean.
int RunInfoCommand(const CommandArgs& args) {
  SetUpCommandConsole();
  JsonOutput output(args.json);
  const Ended ended = WithDisc(args, ".", [&](AppContext& context, const disc::DiscReadResult& read) {
    const nlohmann::ordered_json record = InfoRecord(context, read);
    PrintInfoRecord(record);
    return Ended{kExitClean, record.dump(2) + "\n"};
  });
  return Finish(output, ended);
}

// Does not use WithDisc, since it names no single source and must also list drives that are empty
// or cannot be opened.
int RunDrivesCommand(const CommandArgs& args) {
  SetUpCommandConsole();
  JsonOutput output(args.json);
  if (!AttachVirtualDrives(args.virtualDrives, std::cerr))
    return Finish(output,
                  {kExitNotDone, OutcomeDocument(args, "failed", "the virtual disc cannot be loaded")});
  const platform::WayOutAction journals(FlushVirtualDriveJournals);
  nlohmann::ordered_json j;
  j["program"] = "Kestrune";
  j["command"] = "drives";
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const platform::DriveEntry& entry : platform::ListDrives()) {
    std::string name = "CD/DVD drive";
    // Stays in force when the drive cannot be opened, so such an entry has an audioTracks value of
    // 0.
    int status = kNoDisc;
    // The device belongs to the if statement and is closed at its end, before the next drive is
    // probed.
    if (const std::unique_ptr<platform::Device> device = ProbeOpen(entry)) {
      name = QueryDriveName(*device);
      status = ClassifyDisc(*device);
    } else {
      name = "cannot be opened";
    }
    const std::string statusText = StatusText(status);
    std::cout << "[" << entry.key << ":] " << entry.location << " " << platform::PrintableText(name) << " - "
              << statusText << "\n";
    // The JSON gets the name as the drive gave it, while the console line uses the printable form.
    // Only a positive status is passed on as a track count, so the special codes do not appear as
    // numbers.
    list.push_back({{"key", std::string{entry.key, ':'}},
                    {"location", entry.location},
                    {"name", name},
                    {"status", statusText},
                    {"audioTracks", status > 0 ? status : 0}});
  }
  // Finding no drive is a valid answer: the document then has an empty list and the exit code is
  // still kExitClean.
  if (list.empty()) std::cout << "No CD/DVD drives found!\n";
  j["drives"] = list;
  return Finish(output, {kExitClean, j.dump(2) + "\n"});
}

}  // namespace kestrune::app
