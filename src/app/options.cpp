/*
 * Turns the arguments after the program name into ProgramOptions, or into one error message.
 * ParseOptions walks them once from left to right and stops at the first error; it opens no file
 * and prints nothing. The caller must test ok() before using the options, since those read before
 * an error remain filled in.
 */
#include "app/options.hpp"

namespace kestrune::app {

namespace {

// ParseOptions also uses the lengths of these names to cut the value out of the "=" form, so name
// and cut cannot drift apart.
constexpr std::string_view kVirtualDrive = "--virtual-drive";
constexpr std::string_view kVerify = "--verify";
constexpr std::string_view kCheckLog = "--check-log";

}  // namespace

// The values are copied into strings, so the result does not depend on the argument views. Help
// does not end the parse: "--help --bogus" is still an error.
OptionsResult ParseOptions(const std::vector<std::string_view>& args) {
  OptionsResult result;
  bool demoAdded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      result.options.showHelp = true;
    } else if (arg == "--demo") {
      // The demo drive is one drive; naming it twice does not attach a second copy.
      if (!demoAdded) result.options.virtualDrives.push_back({true, {}});
      // "--demo --virtual-drive a.cue --demo" gives two drives, the demo and then a.cue.
      demoAdded = true;
    } else if (arg == kVirtualDrive) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        result.error = "option --virtual-drive needs a FILE";
        return result;
      }
      // The increment consumes the value, so the loop does not read it again as an argument. The
      // value is taken as it stands, even with a leading dash.
      result.options.virtualDrives.push_back({false, std::string(args[++i])});
    } else if (arg.starts_with(std::string(kVirtualDrive) + "=")) {
      // For "--virtual-drive=a.cue" the name has 15 characters and the "=" one more, so the file
      // starts at 16.
      const std::string_view file = arg.substr(kVirtualDrive.size() + 1);
      if (file.empty()) {
        result.error = "option --virtual-drive needs a FILE";
        return result;
      }
      result.options.virtualDrives.push_back({false, std::string(file)});
    } else if (arg == kVerify || arg.starts_with(std::string(kVerify) + "=")) {
      std::string_view file;
      if (arg == kVerify) {
        if (i + 1 < args.size()) file = args[++i];
      } else {
        file = arg.substr(kVerify.size() + 1);
      }
      // Catches a missing next argument, an empty one and a bare "--verify=" alike, since each
      // leaves the view empty.
      if (file.empty()) {
        result.error = "option --verify needs a FILE.cue";
        return result;
      }
      // A non-empty string marks the option as already given, which works because empty values are
      // refused above.
      if (!result.options.verifyImage.empty()) {
        result.error = "option --verify is given more than once";
        return result;
      }
      result.options.verifyImage = std::string(file);
    } else if (arg == kCheckLog || arg.starts_with(std::string(kCheckLog) + "=")) {
      std::string_view file;
      if (arg == kCheckLog) {
        if (i + 1 < args.size()) file = args[++i];
      } else {
        file = arg.substr(kCheckLog.size() + 1);
      }
      if (file.empty()) {
        result.error = "option --check-log needs a FILE";
        return result;
      }
      if (!result.options.checkLog.empty()) {
        result.error = "option --check-log is given more than once";
        return result;
      }
      result.options.checkLog = std::string(file);
    } else if (arg.starts_with("-")) {
      result.error = "unknown option '" + std::string(arg) + "'";
      return result;
    } else {
      result.error = "unexpected argument '" + std::string(arg) + "'";
      return result;
    }
  }
  // Tested after the loop, so the order of the two options does not matter.
  if (!result.options.verifyImage.empty() && !result.options.checkLog.empty())
    result.error = "options --verify and --check-log cannot be given together";
  return result;
}

// The word forms such as "scan" are not read by ParseOptions, which would refuse them as
// unexpected arguments; RunProgram tests IsCommandLine before it gets there.
void PrintUsage(std::ostream& out) {
  // One line per form; the man page says the rest. Every line fits a console of 80 columns.
  out << "Usage: kestrune [--demo] [--virtual-drive FILE]...   the interactive menu\n"
         "       kestrune scan c2|bler|rot|surface|multipass --drive SOURCE [--json]\n"
         "       kestrune check CHECK --drive SOURCE [--json]\n"
         "       kestrune info --drive SOURCE [--json]\n"
         "       kestrune drives [--json]\n"
         "       kestrune copy --drive SOURCE --out PATH [--release N|MBID]\n"
         "                     [--name TEMPLATE] ...\n"
         "       kestrune verify FILE.cue [--json]   (or --verify FILE.cue)\n"
         "       kestrune check-log FILE             (or --check-log FILE)\n"
         "       kestrune --version | --help\n"
         "\n"
         "--name TEMPLATE names the track files: {base} {album} {artist} {albumartist}\n"
         "  {date} {year} {track} {title} {disc}; --release takes a number or an MBID.\n"
         "See kestrune(1) for the options, the checks, the exit codes and the environment.\n";
}

}  // namespace kestrune::app
