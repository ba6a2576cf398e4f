/*
 * Takes a disc copy from its command-line words to an exit code. RunCopyCommand parses the words
 * into CopyFlags, and RunCopies opens the source and copies one disc, or in a batch goes on for as
 * long as each disc is ejected. CopyTheDisc settles the offset, plan, names and output path of a
 * disc before it hands the request to the copy engine, and an early way out leaves its result in
 * the DiscCopy. Those accounts become the batch summary, the JSON record and the exit code. With
 * --json std::cout is redirected during the run, so the record needs the separate stream passed to
 * RunCopies.
 */
#include "app/copy_command.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.hpp"
#include "app/disc_session.hpp"
#include "app/interrupted_saves_offer.hpp"
#include "app/release_choice.hpp"
#include "app/save_recovery_report.hpp"
#include "app/virtual_drives.hpp"
#include "disc/rip_plan.hpp"
#include "identity/ctdb_verify.hpp"
#include "identity/settings_file.hpp"
#include "platform/console.hpp"
#include "platform/drive_list.hpp"
#include "platform/file_lock.hpp"
#include "platform/number_text.hpp"
#include "platform/printable_text.hpp"
#include "platform/way_out.hpp"
#include "rip/copy_disc.hpp"
#include "rip/copy_file_lengths.hpp"
#include "rip/interrupted_save.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::app {

namespace {

using rip::CopyOutcome;
using rip::CopyResult;
using rip::EngineKind;

constexpr int kPollPauseMs = 500;

// The initial values are the defaults of a copy given only --drive and --out. ParseCopyFlags
// writes over them as it meets each flag, so of a flag given twice the last one counts.
struct CopyFlags {
  std::string source;
  std::string out;
  EngineKind kind = EngineKind::Secure;
  rip::SecureMode secureMode = rip::SecureMode::Standard;
  std::string modeWord = "secure";
  enum class Offset { Auto, None, Given } offset = Offset::Auto;
  // Read only when offset is Given. A typed 0 is therefore not the same as "none": it is marked as
  // typed and remembered for the drive.
  int32_t offsetSamples = 0;
  bool subchannel = false;
  disc::PregapMode pregaps = disc::PregapMode::Include;
  rip::ErrorMode onError = rip::ErrorMode::FillSilence;
  // Left empty until CopyTheDisc knows the mode, so --mode and --cache-defeat may come in either
  // order. The default is on for the accurate mode too.
  std::optional<bool> cacheDefeat;  // default: on for the secure modes
  int32_t speed = 0;                // 0: maximum
  rip::TrackFilesChoice tracks = rip::TrackFilesChoice::None;
  bool overwrite = false;
  bool eject = true;
  bool batch = false;
  bool json = false;
  std::string release;                      // --release N|MBID ("" for the first official release)
  std::optional<std::string> nameTemplate;  // --name; the settings file's when not given
};

struct Parsed {
  CopyFlags flags;
  std::string error;  // empty when understood
};

template <typename T>
struct Word {
  std::string_view word;
  T value;
};

// The first exact match wins, and letter case counts. For the on/off table the result is an
// optional holding a bool: "off" gives one that is present and false, so callers must test for
// presence before they read the value.
template <typename T, size_t N>
std::optional<T> Lookup(const Word<T> (&table)[N], std::string_view word) {
  for (const Word<T>& entry : table) {
    if (entry.word == word) return entry.value;
  }
  return std::nullopt;
}

// Joins the words for a message: a table of two gives "on or off", one of three gives "none, flac
// or wav". The messages thus follow the tables when a word is added.
template <typename T, size_t N>
std::string Choices(const Word<T> (&table)[N]) {
  std::string text;
  for (size_t i = 0; i < N; ++i)
    text += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(table[i].word);
  return text;
}

// The whole word must be a decimal number: "12x" leaves end at the x and is refused. strtoll
// itself allows leading blanks and a sign, so "+12" and "-12" pass.
std::optional<long long> WholeNumber(const std::string& word) {
  if (word.empty()) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success. An ERANGE left from an
  // earlier call would make a good number look out of range.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(word.c_str(), &end, 10);
  if (end == word.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

// An audio CD sector holds 588 stereo samples, and 100 x 588 = 58800. The message for a bad
// --offset spells the bounds out, so it must change with this value.
constexpr long long kMaxOffsetSamples = 58800;  // a hundred sectors: beyond any drive's read offset

// Stops at the first mistake. "--help" is an unknown option here, so RunCopyCommand must look for
// it before it reports the error.
Parsed ParseCopyFlags(const std::vector<std::string>& args) {
  Parsed parsed;
  CopyFlags& f = parsed.flags;
  // Three of the words share one engine kind; secureMode, set beside it below, tells them apart.
  static const Word<EngineKind> kModes[] = {
      {"standard", EngineKind::Standard},      {"burst", EngineKind::Burst},
      {"secure-fast", EngineKind::Secure},     {"secure", EngineKind::Secure},
      {"secure-paranoid", EngineKind::Secure}, {"accurate", EngineKind::Accurate}};
  static const Word<disc::PregapMode> kPregaps[] = {{"include", disc::PregapMode::Include},
                                                    {"separate", disc::PregapMode::Separate},
                                                    {"skip", disc::PregapMode::Skip}};
  static const Word<rip::ErrorMode> kErrors[] = {{"abort", rip::ErrorMode::Abort},
                                                 {"silence", rip::ErrorMode::FillSilence},
                                                 {"skip", rip::ErrorMode::Skip}};
  static const Word<bool> kOnOff[] = {{"on", true}, {"off", false}};
  static const Word<rip::TrackFilesChoice> kTracks[] = {{"none", rip::TrackFilesChoice::None},
                                                        {"flac", rip::TrackFilesChoice::Flac},
                                                        {"wav", rip::TrackFilesChoice::Wav}};
  // Returns a copy of parsed with the error set, so a branch can report and leave in one
  // statement. The value came from the user and goes through PrintableText before it is shown.
  auto bad = [&parsed](const std::string& flag, const std::string& value, const std::string& expected) {
    parsed.error = flag + ": \"" + platform::PrintableText(value) + "\" is not " + expected;
    return parsed;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> inlineValue;
    // Only the first '=' splits the word, so "--name=a=b" gives the value "a=b". An empty inline
    // value, as in "--out=", is still a value and differs from none at all.
    if (const size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      inlineValue = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    // Without an inline value the next word is taken whatever it looks like, which is what lets
    // "--offset -30" work. It moves the loop's own i, so the word is not read again as a flag.
    auto takesValue = [&](std::string& value) {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    static constexpr std::string_view kSwitches[] = {"--subchannel", "--overwrite", "--eject",
                                                     "--no-eject",   "--batch",     "--json"};
    const bool isSwitch = std::find(std::begin(kSwitches), std::end(kSwitches), flag) != std::end(kSwitches);
    if (isSwitch) {
      if (inlineValue) {
        parsed.error = flag + " takes no value";
        return parsed;
      }
      // --eject and --no-eject write the same field, so the later of the two decides.
      if (flag == "--subchannel") f.subchannel = true;
      if (flag == "--overwrite") f.overwrite = true;
      if (flag == "--eject") f.eject = true;
      if (flag == "--no-eject") f.eject = false;
      if (flag == "--batch") f.batch = true;
      if (flag == "--json") f.json = true;
      continue;
    }
    static constexpr std::string_view kValued[] = {"--drive",        "--out",      "--mode",  "--offset",
                                                   "--pregaps",      "--on-error", "--speed", "--tracks",
                                                   "--cache-defeat", "--release",  "--name"};
    // A valued flag needs both an entry in this list and a branch below; with the entry alone its
    // value would be consumed without effect. i has not moved yet, so the message shows the word
    // as it was typed.
    if (std::find(std::begin(kValued), std::end(kValued), flag) == std::end(kValued)) {
      parsed.error = "unknown option \"" + platform::PrintableText(args[i]) + "\"";
      return parsed;
    }
    std::string value;
    if (!takesValue(value)) {
      parsed.error = flag + " needs a value";
      return parsed;
    }
    if (flag == "--drive") {
      f.source = value;
    } else if (flag == "--out") {
      f.out = value;
    } else if (flag == "--release") {
      // Empty text is how CopyFlags says that no release was asked for, so it cannot be accepted
      // as a choice.
      if (value.empty()) return bad(flag, value, "a release's number in the list or its MBID");
      f.release = value;
    } else if (flag == "--name") {
      // Checked while parsing, so a template that cannot name files is refused before a drive is
      // opened.
      if (const std::string refused = rip::CheckNameTemplate(value); !refused.empty()) {
        parsed.error = "--name \"" + platform::PrintableText(value) + "\" cannot name files: " + refused;
        return parsed;
      }
      f.nameTemplate = value;
    } else if (flag == "--mode") {
      const std::optional<EngineKind> kind = Lookup(kModes, value);
      if (!kind) return bad(flag, value, Choices(kModes));
      f.kind = *kind;
      f.modeWord = value;
      // Every other mode word sets Standard, so a later --mode also undoes the secure level of an
      // earlier one. CopyTheDisc reads this only for the Secure kind.
      f.secureMode = value == "secure-fast"       ? rip::SecureMode::Fast
                     : value == "secure-paranoid" ? rip::SecureMode::Paranoid
                                                  : rip::SecureMode::Standard;
    } else if (flag == "--offset") {
      if (value == "auto") {
        f.offset = CopyFlags::Offset::Auto;
      } else if (value == "none") {
        f.offset = CopyFlags::Offset::None;
      } else {
        const std::optional<long long> n = WholeNumber(value);
        // The bounds are tested on the long long, before the cast, so the value always fits the
        // int32_t.
        if (!n || *n < -kMaxOffsetSamples || *n > kMaxOffsetSamples)
          return bad(flag, value, "auto, none or a whole number of samples from -58800 to 58800");
        f.offset = CopyFlags::Offset::Given;
        f.offsetSamples = static_cast<int32_t>(*n);
      }
    } else if (flag == "--pregaps") {
      const std::optional<disc::PregapMode> mode = Lookup(kPregaps, value);
      if (!mode) return bad(flag, value, Choices(kPregaps));
      f.pregaps = *mode;
    } else if (flag == "--on-error") {
      const std::optional<rip::ErrorMode> mode = Lookup(kErrors, value);
      if (!mode) return bad(flag, value, Choices(kErrors));
      f.onError = *mode;
    } else if (flag == "--cache-defeat") {
      const std::optional<bool> on = Lookup(kOnOff, value);
      if (!on) return bad(flag, value, Choices(kOnOff));
      f.cacheDefeat = *on;
    } else if (flag == "--speed") {
      // 0 stands for the maximum in CopyFlags, so only the word "max" may produce it. A number
      // that comes out as 0 is refused instead of quietly meaning full speed.
      const std::optional<int32_t> multiplier =
          value == "max" ? std::optional<int32_t>(0) : rip::CheckSpeedMultiplier(value);
      if (!multiplier || (value != "max" && *multiplier == 0))
        return bad(flag, value, "max or a speed from 1 to 52 (\"8\" or \"8x\")");
      f.speed = *multiplier;
    } else if (flag == "--tracks") {
      const std::optional<rip::TrackFilesChoice> tracks = Lookup(kTracks, value);
      if (!tracks) return bad(flag, value, Choices(kTracks));
      // "flac" is a known word in every build, but whether it can be written depends on the build.
      // Asking here stops the run before a disc is read.
      if (*tracks == rip::TrackFilesChoice::Flac && !rip::FlacAvailable())
        return bad(flag, value, "available: this build writes WAV only");
      f.tracks = *tracks;
    }
  }
  // Checked after the loop because the flags may come in any order. An empty value, as in
  // "--drive=", is caught here as well.
  if (f.source.empty()) {
    parsed.error = "--drive is missing (a device such as /dev/sr0 or D:, or a virtual disc .json or .cue)";
  } else if (f.out.empty()) {
    parsed.error = "--out is missing (the folder or file name of the copy)";
  }
  return parsed;
}

// Only the text is lowered, so the suffix must be passed in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  // Without this test the subtraction below would wrap around for a short text and index far
  // outside it.
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    // The cast matters: tolower is undefined for a negative char, which a byte of a non-ASCII file
    // name can be. For "Disc.CUE" and ".cue" the comparison starts at index 8 - 4 = 4.
    if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i])
      return false;
  }
  return true;
}

// The drive of SOURCE: a virtual disc file becomes a virtual drive; a device is one the system
// lists under that name. Nullopt, after a message, when there is none.
std::optional<char> OpenSource(const std::string& source) {
  const bool virtualDisc = EndsWithNoCase(source, ".json") || EndsWithNoCase(source, ".cue");
  if (virtualDisc) {
    // Attached before the drives are listed, because the loop below finds the new drive in that
    // list.
    if (!AttachVirtualDrives({VirtualDriveSource{false, source}}, std::cerr)) return std::nullopt;
  }
  for (const platform::DriveEntry& entry : platform::ListDrives()) {
    const bool match = virtualDisc ? entry.location.starts_with("virtual:") : entry.location == source;
    if (match) return entry.key;
  }
  ui::PrintError("Error: No drive " + platform::PrintableText(source) + ".\n");
  return std::nullopt;
}

// The cancel of a copy from the command line: Ctrl+C, or ESC on a terminal. A script's input that
// ends is no cancel here: nothing is asked of it.
bool CommandCancelRequested() {
  // Ctrl+C counts with any kind of input. PollCancel is reached only on a terminal, so it is not
  // called while a script supplies the input.
  if (ui::CancelRequested()) return true;
  return platform::InputIsTerminal() && ui::PollCancel();
}

// Stands in for the user while RunCopy works: it lists the files in the way and refuses to replace
// them, and it passes on the command line's idea of a cancel.
class CommandObserver final : public rip::CopyObserver {
 public:
  bool ConfirmOverwrite(const std::vector<std::string>& existing,
                        const std::vector<std::string>& retired) override {
    ui::PrintError("Error: Files of an earlier copy exist (give --overwrite to replace them):\n");
    for (const std::string& file : existing) std::cout << "  " << platform::PrintableText(file) << "\n";
    for (const std::string& file : retired) std::cout << "  " << platform::PrintableText(file) << "\n";
    return false;
  }
  bool CancelRequested() override { return CommandCancelRequested(); }
};

// These words go into the JSON record as "outcome", so changing one changes what its readers see.
// The return after the switch covers a value that is no enumerator.
const char* OutcomeWord(CopyOutcome outcome) {
  switch (outcome) {
    case CopyOutcome::Saved:
      return "saved";
    case CopyOutcome::NothingToCopy:
      return "nothing-to-copy";
    case CopyOutcome::NotOverwritten:
      return "files-exist";
    case CopyOutcome::CannotCreate:
      return "cannot-create";
    case CopyOutcome::Failed:
      return "failed";
    case CopyOutcome::Cancelled:
      return "cancelled";
    case CopyOutcome::TrackFilesCancelled:
      return "track-files-cancelled";
  }
  return "failed";
}

// Used for saved copies only; JsonOf writes "not-saved" as the kind of the others.
const char* VerdictWord(rip::CopyVerdict verdict) {
  switch (verdict) {
    case rip::CopyVerdict::Exact:
      return "exact";
    case rip::CopyVerdict::ExactRetried:
      return "exact-retried";
    case rip::CopyVerdict::NotExact:
      return "not-exact";
    case rip::CopyVerdict::Failed:
      return "failed";
  }
  return "failed";
}

// One copy's account: its outcome, exit code and screen verdict, with the estimate not applied.
struct DiscCopy {
  // Filled in by CopyTheDisc only after the checks of the output path, so it is empty for a copy
  // stopped earlier.
  std::string name;
  CopyResult result;
  std::string offsetNote;  // an estimated offset that was not applied, in words ("" when none)
  // Starts as not done, so an early return from CopyTheDisc is a failure unless it sets another
  // code.
  int exitCode = kCopyNotDone;
};

int ExitCodeOf(const CopyResult& result, bool offsetNotApplied) {
  switch (result.outcome) {
    case CopyOutcome::Saved: {
      // Clean asks for all of it at once. An exact copy whose estimated offset was not applied, or
      // whose track files failed, was saved but ends with kCopyFindings.
      const bool clean = (result.verdict.verdict == rip::CopyVerdict::Exact ||
                          result.verdict.verdict == rip::CopyVerdict::ExactRetried) &&
                         !result.trackFilesFailed && !offsetNotApplied;
      return clean ? kCopyClean : kCopyFindings;
    }
    case CopyOutcome::Cancelled:
    case CopyOutcome::TrackFilesCancelled:
      return kCopyCancelled;
    default:
      return kCopyNotDone;
  }
}

// The second verdict, the CUETools database's on the whole disc's audio.
nlohmann::json CtdbJson(const rip::CopyLog& log) {
  const identity::CtdbVerification& v = log.ctdb;
  nlohmann::json j = {{"verdict", identity::CtdbVerdictWord(v.verdict)},
                      {"line", identity::CtdbVerdictText(v)}};
  // The numbers are written only for verdicts that come from a comparison. For the rest the keys
  // are absent, so a reader cannot mistake unset values for results.
  const bool compared = v.verdict == identity::CtdbVerdict::Accurate ||
                        v.verdict == identity::CtdbVerdict::AccurateAtOffset ||
                        v.verdict == identity::CtdbVerdict::NotAccurate;
  if (compared) {
    j["crc32"] = platform::Hex8(v.crc);
    j["firstLba"] = v.range.firstLba;
    // endLba is one past the last sector: a range from 0 to an end of 1000 is recorded as firstLba
    // 0 and lastLba 999.
    j["lastLba"] = v.range.endLba - 1;
    j["confidence"] = v.confidence;
    j["totalConfidence"] = v.total;
    j["offset"] = v.offset;
  }
  return j;
}

nlohmann::json JsonOf(const DiscCopy& copy, const std::string& source) {
  const CopyResult& r = copy.result;
  const rip::CopyLog& log = r.log;
  nlohmann::json tracks = nlohmann::json::array();
  for (const rip::TrackChecksum& sum : r.checksums) {
    nlohmann::json track = {{"number", sum.trackNumber},
                            {"accurateRipV1", platform::Hex8(sum.crc)},
                            {"accurateRipV2", platform::Hex8(sum.crcV2)},
                            {"crc32", platform::Hex8(sum.crc32)},
                            {"firstLba", sum.firstLba},
                            {"lastLba", sum.lastLba}};
    // Accurate mode: how the track was verified, each way on its own.
    for (const rip::TrackVerificationRecord& verified : r.trackVerification) {
      // The records are matched by track number, not by position. A track without a record gets
      // neither "verifiedBy" nor "verification".
      if (verified.trackNumber != sum.trackNumber) continue;
      nlohmann::json by = nlohmann::json::array();
      for (const rip::TrackProofRecord& proof : verified.proofs) {
        nlohmann::json item = {{"kind", rip::TrackProofWord(proof.proof)},
                               {"text", rip::TrackProofText(proof)}};
        // A proof by secure reads has no "confidence" key, so readers cannot count on it in every
        // item.
        if (proof.proof != rip::TrackProof::SecureReads) item["confidence"] = proof.confidence;
        by.push_back(item);
      }
      track["verifiedBy"] = by;
      track["verification"] = rip::TrackVerificationText(verified);
    }
    tracks.push_back(track);
  }
  // Lists of key and value pairs become JSON objects here, and array() keeps an unsaved copy's
  // "files" as [] instead of null. The sectors read come from the ending when the read failed;
  // otherwise they are planned less skipped, so 1000 planned and 10 skipped give 990.
  nlohmann::json j = {
      {"command", "copy"},
      {"source", source},
      {"outcome", OutcomeWord(r.outcome)},
      {"exitCode", copy.exitCode},
      {"files", r.saved() ? nlohmann::json(r.files) : nlohmann::json::array()},
      {"disc",
       {{"tracks", log.trackCount},
        {"accurateRipId", log.accurateRipId},
        {"musicBrainzId", log.musicBrainzId},
        {"ctdbTocId", log.ctdbTocId}}},
      {"readOffset", {{"samples", log.offset.offset}, {"foundFrom", rip::OffsetSourceWords(log.offset)}}},
      {"sectors",
       {{"planned", r.saved() ? r.facts.planned : log.ending.planned},
        {"read", log.ending.failed ? log.ending.read : r.facts.planned - r.facts.skipped},
        {"unreadable", log.sectors.unreadable},
        {"skipped", log.sectors.skipped},
        {"unverified", log.sectors.unverified},
        {"c2Flagged", log.sectors.c2Flagged},
        {"retried", log.sectors.retried},
        {"retries", log.retries}}},
      {"tracks", tracks},
  };
  // Both branches write "verdict" with the same three keys, so readers can look at "kind" first
  // whatever happened. For an unsaved copy the line is the reason it ended.
  if (r.saved()) {
    j["verdict"] = {{"kind", VerdictWord(r.verdict.verdict)}, {"line", r.verdict.line}, {"log", log.verdict}};
  } else {
    j["verdict"] = {{"kind", "not-saved"}, {"line", r.ending}, {"log", log.verdict}};
    if (!r.failedLogPath.empty()) j["failedLog"] = r.failedLogPath;
  }
  if (r.saved()) j["ctdb"] = CtdbJson(log);
  if (!log.release.empty()) {
    j["disc"]["release"] = {{"musicBrainzId", log.release.releaseId},
                            {"title", log.release.title},
                            {"artist", log.release.artist}};
  }
  if (!copy.offsetNote.empty()) j["readOffset"]["note"] = copy.offsetNote;
  // A failure is tested first, so a copy that wrote some track files and then failed says
  // "failed", not "written".
  if (r.saved()) j["trackFiles"] = r.trackFilesFailed ? "failed" : r.trackFilesWritten ? "written" : "none";
  return j;
}

// Reads the disc in the drive, settles the request and copies it.
DiscCopy CopyTheDisc(AppContext& context, const CopyFlags& flags, bool batch) {
  DiscCopy copy;
  drive::ScsiDrive& drive = context.drive;
  disc::DiscToc& toc = context.disc;
  // A batch uses one context for all its discs, and toc refers to the disc inside it. The reset
  // keeps the previous disc's data out of this one.
  toc = disc::DiscToc{};
  const disc::DiscReadResult read = ReadDiscAndPrint(drive, toc, CommandCancelRequested);
  if (read.outcome == disc::Outcome::Cancelled) {
    copy.result.outcome = CopyOutcome::Cancelled;
    copy.exitCode = kCopyCancelled;
    return copy;
  }
  if (read.outcome != disc::Outcome::Done) {
    ui::PrintError("Failed to read TOC. Is a disc inserted?\n");
    copy.result.ending = "the disc could not be read";
    return copy;
  }
  // Takes the whole context, disc included, so it must follow a successful read.
  LoadDiscDetails(context);

  rip::CopyRequest request;
  disc::RipOptions& options = request.options;
  // Several sessions: the one the menu offers first, the latest.
  if (toc.sessionCount > 1) {
    // Sessions count from 1, so the count is also the number of the latest: with 2 sessions,
    // session 2. The options and the disc each carry the choice and must agree.
    options.selectedSession = toc.sessionCount;
    toc.selectedSession = toc.sessionCount;
  }
  request.kind = flags.kind;
  // The other kinds keep the request's own secure settings, since --mode chose no secure level for
  // them.
  if (flags.kind == EngineKind::Secure) request.secure = rip::SecurePreset(flags.secureMode);
  request.errorMode = flags.onError;
  request.speed = flags.speed;
  request.setSpeed = true;
  request.overwrite = flags.overwrite;
  request.trackFiles = flags.tracks;
  // A batch ejects even with --no-eject, because the loop in RunCopies goes on to another disc
  // only after an eject.
  request.eject = flags.eject || batch;
  options.pregapMode = flags.pregaps;
  // An explicit on or off wins. Otherwise cache defeat is on for the secure and accurate kinds and
  // off for standard and burst.
  options.cacheDefeat =
      flags.cacheDefeat.value_or(flags.kind == EngineKind::Secure || flags.kind == EngineKind::Accurate);
  options.includeSubchannel = flags.subchannel;
  // A drive that gives no answer counts as able to do it; only a clear no stops the copy.
  if (flags.subchannel && !rip::DriveReadsRawSubchannel(drive).value_or(true)) {
    ui::PrintError(
        "Error: This drive cannot read raw subchannel data (its capabilities say so): "
        "copy without --subchannel.\n");
    copy.result.ending = "the drive cannot read raw subchannel data";
    return copy;
  }
  rip::DetectC2Use(drive, options, request.kind);
  // "none" has no branch: request.offset then stays as it was constructed.
  if (flags.offset == CopyFlags::Offset::Auto) {
    request.offset = rip::AutoReadOffset(drive, CommandCancelRequested);
    if (request.offset.estimate) {
      // An estimate is right only to the sector; it is applied when the user gives it.
      copy.offsetNote = "the read offset " + std::to_string(request.offset.offset) +
                        " was only estimated from the pregaps and is not applied; give --offset " +
                        std::to_string(request.offset.offset) + " to apply it";
      // Comes after the note is written, because the note quotes the number as it was estimated.
      rip::DeclineEstimate(request.offset);
    }
  } else if (flags.offset == CopyFlags::Offset::Given) {
    request.offset.offset = flags.offsetSamples;
    request.offset.source = rip::OffsetSource::Typed;
    // Given on the command line as typed at the menu: this drive's offset from now on, which a
    // later "--offset auto" or the menu's auto-detect takes. The copy goes on whatever the file says.
    const std::string note = identity::RememberTypedOffset(drive, flags.offsetSamples);
    std::cout << (note.empty() ? std::string("This offset is remembered for this drive.")
                               : platform::PrintableText(note))
              << "\n";
  }
  // Must be set before PlanRip, which takes the options. The request holds the offset with its
  // source, the options only the number.
  options.readOffset = request.offset.offset;
  std::cout << "Using offset: " << options.readOffset << "\n";

  request.plan = disc::PlanRip(toc, options);
  if (request.plan.empty()) {
    rip::ReportNothingToCopy(toc);
    copy.result.outcome = CopyOutcome::NothingToCopy;
    return copy;
  }
  // The names: the release's (--release, else the first official one), then CD-TEXT's.
  std::string releaseError;
  // Without an answer from MusicBrainz there is nothing to choose from: the copy goes on with CD-TEXT.
  if (context.musicBrainz.releases.empty() && !flags.release.empty())
    std::cout << "Note: --release is not used: MusicBrainz gave no releases for this disc.\n";
  // PickRelease is not called with an empty list. It reports a choice it cannot meet through
  // releaseError, so no release and no error together mean that the copy goes on without release
  // names.
  const std::optional<size_t> chosen =
      context.musicBrainz.releases.empty()
          ? std::nullopt
          : PickRelease(context.musicBrainz.releases, flags.release, releaseError);
  if (!releaseError.empty()) {
    ui::PrintError("Error: " + releaseError + ".\n");
    copy.result.ending = "the release asked for is not one of the disc's";
    return copy;
  }
  if (chosen) {
    request.release = context.musicBrainz.releases[*chosen];
    PrintReleaseLine(std::cout, "Names from MusicBrainz: ", request.release);
  }
  if (flags.nameTemplate) {
    request.nameTemplate = *flags.nameTemplate;
  } else {
    request.nameTemplate = identity::LoadSettings().settings.nameTemplate;
    // --name was checked by the parser, but this text comes from the settings file. A bad one
    // costs only a note and is dropped, while a bad --name ends the command.
    if (const std::string refused = rip::CheckNameTemplate(request.nameTemplate); !refused.empty()) {
      std::cout << "Note: the naming template of the settings file is not used: "
                << platform::PrintableText(refused) << ".\n";
      request.nameTemplate.clear();
    }
  }
  const disc::DiscToc named = identity::WithReleaseNames(toc, request.release);
  // In a batch every copy is named after its disc, inside the folder given.
  std::string out = flags.out;
  // The separator at the end marks the path as a folder: "rips" becomes "rips/". Either slash
  // already there is accepted.
  if (batch && !out.ends_with('/') && !out.ends_with('\\')) out += '/';
  rip::PathCheckSystem paths;
  paths.readKey = [] { return 'n'; };  // a low-space question is answered no: nothing is asked
  // The place must have room for the image (and the secure re-reads' files) before a sector is read.
  const rip::CopySpace space =
      rip::PlannedCopySpace(request.plan, request.options, request.kind == rip::EngineKind::Accurate);
  // The steps from here on build on each other: the accepted path gives the base, the base is
  // claimed, and only then are leftovers of an earlier save under it touched. The copy comes last.
  const rip::PathCheckResult checked = rip::CheckOutputPath(out, paths, space.bytes, space.what);
  if (checked.verdict != rip::PathVerdict::Accepted) {
    copy.result.ending = "the output path was refused";
    return copy;
  }
  const std::optional<std::string> base = rip::ResolveOutputBase(checked.path, named);
  if (!base) {
    copy.result.ending = "the output folder could not be created";
    return copy;
  }
  // The base is this copy's alone until it ends; names that are links are refused.
  platform::FileLock baseLock;
  // baseLock belongs to the whole function, so it outlives RunCopy. Declared in a narrower scope,
  // it would be gone before the files are written.
  if (!rip::ClaimOutputBase(*base, baseLock)) {
    copy.result.ending = "another copy is writing under this name";
    return copy;
  }
  // Set before the next checks, because the file names they test are worked out from the request.
  request.base = *base;
  if (!rip::RefuseLinkedNames(rip::CopyFileNames(request))) {
    copy.result.ending = "a name of the save is a symbolic link";
    return copy;
  }
  if (!rip::CopyFilesFitPathLimits(request, named)) {
    copy.result.ending = "a file of the copy is too long a path for this system";
    return copy;
  }
  // A save under this base cut off while it renamed its files is finished or undone first; the
  // pieces of a save without a record are only named (the command line asks nothing).
  if (!ReportSaveRecovery(rip::RecoverInterruptedSave(*base), std::cout, std::cerr)) {
    copy.result.ending = "an earlier save under this name could not be settled";
    return copy;
  }
  copy.name = rip::ImageNameFromCdText(named);

  CommandObserver observer;
  // RunCopy gets a disc of its own to work on, so toc is still as it was read when DescribeDisc
  // needs it below.
  disc::DiscToc copied = named;
  copy.result = rip::RunCopy(drive, copied, request, observer);
  if (!copy.result.saved() && !copy.result.log.ending.failed) {
    // Stopped before the disc was read: the record still says what was settled.
    copy.result.log.offset = request.offset;
    rip::DescribeDisc(toc, copy.result.log);
  }
  // The same note drives three things: this warning, the "note" in the JSON record and the
  // findings exit code.
  if (copy.result.saved() && !copy.offsetNote.empty()) {
    const std::string note = "The copy is not corrected: " + copy.offsetNote + ".\n";
    ui::PrintWarning(note);
  }
  // Where a later start-up looks for what a crash left of this copy's saves (a settings file not
  // used was named already).
  if (copy.result.saved() && identity::LoadSettings().usable) {
    const std::string note = RememberOutputFolderOf(*base);
    if (!note.empty()) std::cout << note << "\n";
  }
  // Replaces the initial not-done code, and has to wait for RunCopy's outcome. The early returns
  // above do not pass here.
  copy.exitCode = ExitCodeOf(copy.result, !copy.offsetNote.empty());
  return copy;
}

// Ended leaves the exit code of the copies made so far; Cancelled turns the whole batch's code
// into kCopyCancelled.
enum class Wait { Disc, Ended, Cancelled };

// After an ejected disc: waits for the next. ESC or the end of the input ends the batch, Ctrl+C
// cancels it.
Wait WaitForNextDisc(drive::ScsiDrive& drive) {
  ui::PrintInfo("\nWaiting for the next disc (ESC to end the batch)...\n");
  for (;;) {
    // ESC means something else here than during a copy: between discs it ends the batch normally,
    // while in a copy it cancels.
    if (platform::InputIsTerminal()) {
      if (ui::CancelRequested()) return Wait::Cancelled;
      if (ui::PollCancel()) return Wait::Ended;
    } else {
      (void)ui::KeyAvailable();  // sees the end of a script's input
      // Input that is already at its end closes the batch at the first wait. Discs found ready in
      // the drive are copied without coming here.
      if (ui::InputEnded()) return Wait::Ended;
      if (ui::CancelRequested()) return Wait::Cancelled;
    }
    // A newly inserted disc may answer with MediumChanged before it answers Ready, so both count
    // as a disc.
    const platform::CheckVerifyResult medium = drive::CheckMedium(drive);
    if (medium == platform::CheckVerifyResult::Ready || medium == platform::CheckVerifyResult::MediumChanged)
      return Wait::Disc;
    // Keeps the loop from asking the drive without a break; a key is noticed after about half a
    // second at the latest, plus the time the check takes.
    platform::SleepMs(kPollPauseMs);
  }
}

// A cancel outranks everything, whatever its number. Among the others the larger code wins, so
// their values must rise with how bad they are.
int Worst(int a, int b) {
  if (a == kCopyCancelled || b == kCopyCancelled) return kCopyCancelled;
  return std::max(a, b);
}

int RunCopies(const CopyFlags& flags, std::ostream& jsonOut) {
  NameInterruptedSaves(std::cerr);
  const std::optional<char> key = OpenSource(flags.source);
  if (!key) return kCopyNotDone;
  drive::ScsiDrive drive;
  disc::DiscToc disc;
  // Declared after drive, which it captures by reference. Locals are destroyed in reverse order,
  // so drive is still there when this object goes.
  const platform::WayOutAction release([&drive] { drive::ReleaseDrive(drive); });
  const platform::WayOutAction journals(FlushVirtualDriveJournals);
  if (!drive::OpenDrive(drive, *key)) {
    ui::PrintError("Failed to open drive\n");
    return kCopyNotDone;
  }
  UseClockOf(drive);
  AppContext context{drive, disc, *key, ".", 0, {}, {}};

  std::vector<DiscCopy> copies;
  int exitCode = kCopyClean;
  for (;;) {
    // Waits only when the drive reports no medium ready. Any other answer goes on to the copy,
    // which reports a disc it cannot read.
    if (flags.batch && drive::CheckMedium(drive) == platform::CheckVerifyResult::NotReady) {
      const Wait wait = WaitForNextDisc(drive);
      if (wait == Wait::Cancelled) exitCode = kCopyCancelled;
      // Leaves without adding an account, so copies can be empty after a batch.
      if (wait != Wait::Disc) break;
    }
    copies.push_back(CopyTheDisc(context, flags, flags.batch));
    exitCode = Worst(exitCode, copies.back().exitCode);
    // A disc that was not ejected is still in the drive, and going round again would copy it a
    // second time. So it ends the batch.
    if (!flags.batch || !copies.back().result.ejected) break;
  }
  drive::ReleaseDrive(drive);
  if (flags.batch) {
    std::cout << "\n=== Batch ===\n";
    for (const DiscCopy& copy : copies) {
      const std::string name = copy.name.empty() ? "(disc not read)" : copy.name;
      const std::string verdict =
          copy.result.saved() ? copy.result.verdict.line : "Not saved: " + copy.result.ending;
      std::cout << platform::PrintableText(name) << ": " << platform::PrintableText(verdict) << "\n";
    }
  }
  // A batch record wraps its discs in a list under one exit code, while a single copy is the
  // disc's record itself. A batch that ended before its first disc still prints a record, with an
  // empty list.
  if (flags.json) {
    nlohmann::json j;
    if (flags.batch) {
      j = {{"command", "copy"}, {"exitCode", exitCode}, {"discs", nlohmann::json::array()}};
      for (const DiscCopy& copy : copies) j["discs"].push_back(JsonOf(copy, flags.source));
    } else if (!copies.empty()) {
      j = JsonOf(copies.front(), flags.source);
    }
    jsonOut << j.dump(2) << "\n";
  }
  return exitCode;
}

}  // namespace

// Written by hand, so it must be kept in step with the word tables and flag lists in
// ParseCopyFlags.
constexpr std::string_view kCopyUsageText =
    "Usage: kestrune copy --drive SOURCE --out PATH\n"
    "         [--mode standard|burst|secure-fast|secure|secure-paranoid|accurate]\n"
    "         [--offset auto|none|N] [--subchannel] [--pregaps include|separate|skip]\n"
    "         [--on-error abort|silence|skip] [--cache-defeat on|off] [--speed max|N]\n"
    "         [--tracks none|flac|wav] [--release N|MBID] [--name TEMPLATE] [--overwrite]\n"
    "         [--eject|--no-eject] [--batch] [--json]\n";

int RunCopyCommand(const std::vector<std::string>& args) {
  const Parsed parsed = ParseCopyFlags(args);
  // Asked for, the usage is the answer; after a mistake, one line says what was wrong and where
  // the usage is, and the mistake stays on the screen.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::cout << kCopyUsageText;
    return 0;
  }
  // Reported before the console is set up, so this way out has nothing to undo.
  if (!parsed.error.empty()) {
    std::cerr << "kestrune copy: " << parsed.error << "\nTry 'kestrune copy --help'.\n";
    return kCopyUsage;
  }
  platform::SetupConsole();
  // With --json standard output holds the record alone: every line of the copy goes to standard error.
  std::streambuf* const screen = std::cout.rdbuf();
  // Built on the buffer std::cout has now, so it goes on writing to standard output after the next
  // line points std::cout elsewhere.
  std::ostream json(screen);
  // Swapping the buffer moves everything that writes through std::cout, in the functions called as
  // well, without their knowing about --json.
  if (parsed.flags.json) std::cout.rdbuf(std::cerr.rdbuf());
  const int code = RunCopies(parsed.flags, json);
  std::cout.flush();
  // std::cout outlives this function, so it must get its own buffer back. The flush comes first,
  // while the buffer used for the run is still attached.
  std::cout.rdbuf(screen);
  ui::LeaveConsole();
  return code;
}

}  // namespace kestrune::app
