/*
 * Turns the command line into an OptionsResult and prints the usage text. ParseOptions goes
 * through the arguments once, from left to right, and stops at the first one it cannot accept,
 * with a message in result.error. It neither prints nor exits, so the caller must look at error
 * before using the options, which may be partly filled by then. File names are stored without
 * being opened.
 */
#include "app/options.hpp"

namespace kestrune::app {

namespace {

constexpr std::string_view kVirtualDrive = "--virtual-drive";
constexpr std::string_view kVerify = "--verify";
constexpr std::string_view kCheckLog = "--check-log";

}  // namespace

OptionsResult ParseOptions(const std::vector<std::string_view>& args) {
  OptionsResult result;
  bool demoAdded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a wrong argument later in the line still produces an error.
      result.options.showHelp = true;
    } else if (arg == "--demo") {
      // The demo drive is one drive; naming it twice does not attach a second copy.
      if (!demoAdded) result.options.virtualDrives.push_back({true, {}});
      demoAdded = true;
    } else if (arg == kVirtualDrive) {
      // The bound is tested before args[i + 1] is read. Whatever follows is taken as the file,
      // even if it begins with a dash: "--virtual-drive --demo" attaches a file named "--demo".
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        result.error = "option --virtual-drive needs a FILE";
        return result;
      }
      // ++i also consumes the value, so the loop does not meet it again as an unexpected argument.
      // Repeated options add drives in the order given.
      result.options.virtualDrives.push_back({false, std::string(args[++i])});
    } else if (arg.starts_with(std::string(kVirtualDrive) + "=")) {
      // The + 1 skips the equals sign: the name has 15 characters, so "--virtual-drive=a.cue" is
      // cut at 16 and leaves "a.cue".
      const std::string_view file = arg.substr(kVirtualDrive.size() + 1);
      if (file.empty()) {
        result.error = "option --virtual-drive needs a FILE";
        return result;
      }
      result.options.virtualDrives.push_back({false, std::string(file)});
    } else if (arg == kVerify || arg.starts_with(std::string(kVerify) + "=")) {
      // Both spellings end up in this view. It stays empty when the option is the last argument or
      // nothing follows the equals sign, so a single test below covers both cases.
      std::string_view file;
      if (arg == kVerify) {
        if (i + 1 < args.size()) file = args[++i];
      } else {
        file = arg.substr(kVerify.size() + 1);
      }
      if (file.empty()) {
        result.error = "option --verify needs a FILE.cue";
        return result;
      }
      // A stored name doubles as the mark that the option was seen. This works because an empty
      // name has already been refused above.
      if (!result.options.verifyImage.empty()) {
        result.error = "option --verify is given more than once";
        return result;
      }
      result.options.verifyImage = std::string(file);
    } else if (arg == kCheckLog || arg.starts_with(std::string(kCheckLog) + "=")) {
      // Follows the same steps as --verify, with checkLog as its own mark of having been given.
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
      // Must stay below the known options, since they begin with a dash too. A lone "-" also ends
      // here.
      result.error = "unknown option '" + std::string(arg) + "'";
      return result;
    } else {
      result.error = "unexpected argument '" + std::string(arg) + "'";
      return result;
    }
  }
  // Tested after the loop, when both fields are final, so the order of the two options makes no
  // difference.
  if (!result.options.verifyImage.empty() && !result.options.checkLog.empty())
    result.error = "options --verify and --check-log cannot be given together";
  return result;
}

// The option names are typed out here, apart from the constants and comparisons ParseOptions uses,
// so a new or renamed option has to be changed in both places.
void PrintUsage(std::ostream& out) {
  // Every line fits a console of 80 columns.
  out << "Usage: kestrune [--demo] [--virtual-drive FILE]... [--help]\n"
         "       kestrune --verify FILE.cue\n"
         "       kestrune --check-log FILE\n"
         "\n"
         "Copies audio CDs bit-exactly and tells whether a disc and a drive can be\n"
         "trusted. Without options it uses the optical drives of this machine.\n"
         "\n"
         "Options:\n"
         "  --demo                 attach a virtual drive holding the built-in demo disc\n"
         "  --virtual-drive FILE   attach a virtual drive serving FILE: a virtual disc\n"
         "                         file (.json) or a CUE sheet with its BIN files; may be\n"
         "                         given more than once\n"
         "  --verify FILE.cue      verify an image saved earlier against the AccurateRip\n"
         "                         database and exit: 0 when every audio track was\n"
         "                         accurately ripped, 1 when not or when the database\n"
         "                         cannot tell, 2 when the image cannot be read\n"
         "  --check-log FILE       check that a rip log (_rip.log) is as the copy wrote\n"
         "                         it, from the checksum on its last line, and exit: 0\n"
         "                         when it is, 1 when it was changed, 2 when the file\n"
         "                         cannot be read or has no checksum line (a checksum\n"
         "                         shows changes, it is no signature)\n"
         "  --help                 show this help and exit\n"
         "\n"
         "Virtual drives are listed after the real ones, each with the key to type to\n"
         "choose it.\n"
         "\n"
         "Environment:\n"
         "  KESTRUNE_DEBUG            when set, diagnostic lines (capability probing) go\n"
         "                            to standard error\n"
         "  KESTRUNE_ACCURATERIP_URL  the AccurateRip server as scheme://host:port\n"
         "                            (default http://www.accuraterip.com:80)\n"
         "\n"
         "Press ESC or Ctrl+C at any time to leave safely; the end of standard input\n"
         "counts as a cancel.\n";
}

}  // namespace kestrune::app
