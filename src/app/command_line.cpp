/*
 * Turns the words of a command line into a CommandArgs and runs the subcommand they name. A walk
 * over the leading drive options finds the command word: IsCommandLine stops there, while
 * ParseCommandLine goes on to the operation, the options and the file, and returns at the first
 * mistake with one message. RunCommandLine parses, answers mistakes, help and version itself, and
 * passes the rest to the function of the command. The words of a copy go through unread, because
 * the copy parses them itself.
 */
#include "app/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>

#include "app/check_log.hpp"
#include "app/command_checks.hpp"
#include "app/copy_command.hpp"
#include "app/scan_entries.hpp"
#include "app/verify_image.hpp"
#include "app/virtual_drives.hpp"
#include "kestrune_version.hpp"
#include "platform/way_out.hpp"

namespace kestrune::app {

namespace {

constexpr std::string_view kCommands[] = {"scan", "check", "info", "drives", "verify", "check-log", "copy"};

// The match is exact, so "Scan" is no command. "--version" is kept out of the table but accepted
// here, since it stands in the command's place.
bool IsCommandWord(std::string_view word) {
  for (const std::string_view command : kCommands) {
    if (word == command) return true;
  }
  return word == "--version";
}

// The --demo and --virtual-drive options before the word; the index of the word, or nothing after
// a malformed option (the caller reports it as the old command line does).
std::optional<size_t> SkipDriveOptions(const std::vector<std::string_view>& args,
                                       std::vector<VirtualDriveSource>* sources) {
  bool demo = false;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--demo") {
      // A repeated --demo adds its drive once, while every --virtual-drive adds one. With null
      // sources the same walk runs without collecting, so IsCommandLine and ParseCommandLine agree
      // on where the word stands.
      if (!demo && sources) sources->push_back({true, {}});
      demo = true;
    } else if (arg == "--virtual-drive") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
      // Both branches step over the value. Without the step in the second, the file name would be
      // taken for the command word.
      if (sources)
        sources->push_back({false, std::string(args[++i])});
      else
        ++i;
    } else if (arg.starts_with("--virtual-drive=")) {
      // 16 is the length of "--virtual-drive=", the prefix just matched.
      const std::string_view file = arg.substr(16);
      if (file.empty()) return std::nullopt;
      if (sources) sources->push_back({false, std::string(file)});
    } else {
      break;
    }
  }
  // When nothing follows the drive options this equals args.size(), so a caller must compare it
  // before indexing.
  return i;
}

// The options each subcommand takes.
struct Allowed {
  // AllowedFor fills these by position, so their order must not change alone. "out" admits
  // --overwrite as well as --out.
  bool drive = false, speed = false, passes = false, out = false, json = false, file = false;
};

Allowed AllowedFor(std::string_view command) {
  if (command == "scan") return {true, true, true, true, true, false};
  if (command == "check") return {true, false, false, true, true, false};
  if (command == "info") return {true, false, false, false, true, false};
  if (command == "drives") return {false, false, false, false, true, false};
  if (command == "verify") return {false, false, false, false, true, true};
  return {false, false, false, false, false, true};  // check-log
}

// The text itself is compared, so "8x" and "08" are refused. "max" becomes 0, which CommandArgs
// uses for the maximum.
std::optional<int> ParseSpeed(std::string_view text) {
  if (text == "max") return 0;
  if (text == "4" || text == "8" || text == "16") return text == "4" ? 4 : text == "8" ? 8 : 16;
  return std::nullopt;
}

// The whole text must be a number: for "3x" from_chars stops at the x, end falls short of the
// text's end, and the word is refused. Empty and overflowing text set ec.
std::optional<int> ParsePasses(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < kMinPasses || value > kMaxPasses) return std::nullopt;
  return value;
}

}  // namespace

bool IsCommandLine(const std::vector<std::string_view>& args) {
  const std::optional<size_t> word = SkipDriveOptions(args, nullptr);
  return word && *word < args.size() && IsCommandWord(args[*word]);
}

CommandParse ParseCommandLine(const std::vector<std::string_view>& args) {
  CommandParse parse;
  CommandArgs& a = parse.args;
  const std::optional<size_t> word = SkipDriveOptions(args, &a.virtualDrives);
  // A malformed drive option and a line without a command both end here, with the same message.
  if (!word || *word >= args.size()) {
    parse.error = "kestrune: missing the command";
    return parse;
  }
  size_t i = *word;
  if (args[i] == "--version") {
    parse.version = true;
    return parse;
  }
  a.command = std::string(args[i++]);
  const std::string prefix = "kestrune " + a.command + ": ";
  // "kestrune scan --help" and the like ask for the usage, wherever the --help stands.
  if (a.command != "copy" && std::find(args.begin() + static_cast<std::ptrdiff_t>(i), args.end(), "--help") != args.end()) {
    parse.help = true;
    return parse;
  }
  if (a.command == "copy") {
    for (; i < args.size(); ++i) a.rest.emplace_back(args[i]);
    return parse;
  }
  if (a.command == "scan" || a.command == "check") {
    const bool scan = a.command == "scan";
    const std::string list = scan ? ScanNameList() : CheckNameList();
    // An option in the operation's place means the operation was left out: "scan --drive X" is
    // told that the scan is missing, not that "--drive" is unknown.
    if (i >= args.size() || args[i].starts_with("-")) {
      parse.error = prefix + "missing the " + a.command + " (" + list + ")";
      return parse;
    }
    a.operation = std::string(args[i++]);
    if (!(scan ? IsScanName(a.operation) : IsCheckName(a.operation))) {
      parse.error = prefix + "unknown " + a.command + " '" + a.operation + "' (" + list + ")";
      return parse;
    }
  }
  const Allowed allowed = AllowedFor(a.command);
  bool passesGiven = false;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      // Only the first bare word of verify or check-log is the file; a second one falls through to
      // the error.
      if (allowed.file && a.file.empty() && !arg.empty()) {
        a.file = std::string(arg);
        continue;
      }
      parse.error = prefix + "unexpected argument '" + std::string(arg) + "'";
      return parse;
    }
    // Without a '=' this is npos, and substr(0, npos) gives the whole word as the name.
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool flag = name == "--json" || name == "--overwrite";
    const bool valued = (name == "--drive" && allowed.drive) || (name == "--speed" && allowed.speed) ||
                        (name == "--passes" && allowed.passes) || (name == "--out" && allowed.out);
    const bool known = (name == "--json" && allowed.json) || (name == "--overwrite" && allowed.out) || valued;
    if (!known) {
      parse.error = prefix + "unknown option '" + std::string(name) + "'";
      return parse;
    }
    if (flag) {
      if (equals != std::string_view::npos) {
        parse.error = prefix + "option " + std::string(name) + " takes no value";
        return parse;
      }
      (name == "--json" ? a.json : a.overwrite) = true;
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    const char* what = name == "--drive" ? "a SOURCE" : name == "--out" ? "a DIR" : "a value";
    // Catches both "--out=" and an option that ends the line, since value stays empty in either
    // case.
    if (value.empty()) {
      parse.error = prefix + "option " + std::string(name) + " needs " + what;
      return parse;
    }
    if (name == "--drive") {
      a.source = std::string(value);
    } else if (name == "--out") {
      a.outFolder = std::string(value);
    } else if (name == "--speed") {
      const std::optional<int> speed = ParseSpeed(value);
      if (!speed) {
        parse.error = prefix + "bad speed '" + std::string(value) + "' (4, 8, 16, max)";
        return parse;
      }
      a.speed = *speed;
    } else {
      // Only --passes can get here, because other names were refused or handled above. A new
      // valued option needs its own branch before this one.
      const std::optional<int> passes = ParsePasses(value);
      if (!passes) {
        parse.error = prefix + "bad number of passes '" + std::string(value) + "' (" +
                      std::to_string(kMinPasses) + " to " + std::to_string(kMaxPasses) + ")";
        return parse;
      }
      a.passes = *passes;
      passesGiven = true;
    }
  }
  // passes has a default, so its value cannot tell whether the option was given; passesGiven can.
  // "scan c2 --passes 3" is refused even though 3 is the default.
  if (passesGiven && a.operation != "multipass") {
    parse.error = prefix + "option --passes is for the multipass scan only";
  } else if (allowed.drive && a.source.empty()) {
    parse.error = prefix + "missing --drive SOURCE";
  } else if (allowed.file && a.file.empty()) {
    parse.error = prefix + (a.command == "verify" ? "missing FILE.cue" : "missing FILE");
  }
  return parse;
}

int RunCommandLine(const std::vector<std::string_view>& args) {
  const CommandParse parse = ParseCommandLine(args);
  if (!parse.ok()) {
    std::cerr << parse.error << "\n" << kTryHelp;
    return kExitUsage;
  }
  if (parse.help) {
    PrintUsage(std::cout);
    return kExitClean;
  }
  if (parse.version) {
    std::cout << kProgramName << " " << kProgramVersion << "\n";
    return kExitClean;
  }
  const CommandArgs& a = parse.args;
  if (a.command == "verify") {
    if (!a.json) return VerifyImage(a.file, std::cout, std::cerr);
    std::string json;
    // With --json the readable report moves to standard error, and standard output gets the record
    // alone.
    const int code = VerifyImage(a.file, std::cerr, std::cerr, &json);
    // When the verification made no record, a fixed one is printed, so a reader of standard output
    // still finds one JSON object.
    std::cout << (json.empty()
                      ? "{\"program\": \"Kestrune\", \"command\": \"verify\", \"outcome\": \"failed\"}\n"
                      : json);
    return code;
  }
  if (a.command == "check-log") return CheckLog(a.file, std::cout, std::cerr);
  if (a.command == "copy") {
    if (!AttachVirtualDrives(a.virtualDrives, std::cerr)) return kExitNotDone;
    // The object must have a name: a temporary would be destroyed before the copy begins.
    const platform::WayOutAction journals(FlushVirtualDriveJournals);
    return RunCopyCommand(a.rest);
  }
  if (a.command == "scan") return RunScanCommand(a);
  if (a.command == "check") return RunCheckCommand(a);
  if (a.command == "info") return RunInfoCommand(a);
  return RunDrivesCommand(a);
}

}  // namespace kestrune::app
