#include "rip/output_path.hpp"

#include <cctype>
#include <iostream>
#include <string_view>

#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/printable_text.hpp"
#include "platform/utf8.hpp"
#include "rip/console_out.hpp"
#include "ui/prompts.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

constexpr std::string_view kInvalidCharacters = "<>\"|?*";
constexpr std::string_view kFileNameReplaced = "<>:\"/\\|?*";
constexpr std::string_view kDefaultImageName = "AudioCD";

bool IsSeparator(char c) {
  return c == '/' || c == platform::PathSeparator();
}

bool WindowsStylePaths() {
  return platform::PathSeparator() == '\\';
}

std::string_view ValidExample() {
  return WindowsStylePaths() ? "Valid example: C:\\Music\\MyAlbum\n" : "Valid example: ~/Music/MyAlbum\n";
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsAcceptable(unsigned char c) {
  // Bytes of a multi-byte UTF-8 sequence belong to letters of other scripts far more often than not.
  if (c >= 0x80) return true;
  return std::isalnum(c) != 0 ||
         std::string_view(" -./:\\_").find(static_cast<char>(c)) != std::string_view::npos;
}

bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':';
}

// The folder the image will go into: the path itself when it ends with a separator, otherwise the
// part before its last separator ("." when there is none).
std::string TargetDirectory(const std::string& path) {
  if (IsSeparator(path.back())) return path;
  size_t cut = std::string::npos;
  for (size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) {
      cut = i;
      break;
    }
  }
  if (cut == std::string::npos) return ".";
  std::string folder = path.substr(0, cut);
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  return folder;
}

bool AskContinueAnyway(const PathCheckSystem& system) {
  std::cout << "Continue anyway? (y/n): ";
  if (!system.readKey) return ui::AskYesNo();
  std::cout.flush();
  const int key = system.readKey();
  if (key >= 32 && key < 127) std::cout << static_cast<char>(key);
  std::cout << "\n";
  return key == 'y' || key == 'Y';
}

std::optional<uint64_t> QueryFreeBytes(const PathCheckSystem& system, const std::string& path) {
  return system.freeBytes ? system.freeBytes(path) : platform::FreeBytes(path);
}

// Drive-letter paths: the letter must name a drive that exists and answers (its free space is the
// target folder's, below). False: ask again.
bool CheckDrive(const std::string& path, const PathCheckSystem& system) {
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  if (letter < 'A' || letter > 'Z') {
    ui::PrintError("Error: Invalid drive letter.\n");
    ui::PrintWarning(ValidExample());
    return false;
  }
  const std::string root = std::string(1, letter) + ":\\";
  if (platform::GetPathKind(root) != platform::PathKind::Directory) {
    ui::PrintError("Error: Drive ");
    ErrorStream() << letter << ": does not exist.\n";
    ui::PrintWarning("Please enter a valid path or 0 to go back.\n");
    return false;
  }
  const std::optional<uint64_t> free = QueryFreeBytes(system, root);
  if (!free) {
    ui::PrintError("Error: Drive ");
    ErrorStream() << letter << ": is not accessible.\n";
    ui::PrintWarning("Check if the drive is ready and you have permission.\n");
    return false;
  }
  return true;
}

// The file system that will hold the folder (its nearest existing parent): a volume mounted in a
// folder, or a small one under a drive letter, has space of its own, not its drive root's.
bool CheckFreeSpace(const std::string& folder, const PathCheckSystem& system) {
  const std::optional<uint64_t> free = QueryFreeBytes(system, folder);
  if (!free || *free >= kLowSpaceBytes) return true;  // unknown: the write test below still decides
  ui::PrintWarning("Warning: Low disk space on ");
  ErrorStream() << platform::PrintableText(folder) << " (" << *free / 1'048'576 << " MB free)\n";
  return AskContinueAnyway(system);
}

std::string MegabytesAndBytes(uint64_t bytes) {
  return std::to_string(bytes / 1'048'576) + " MB (" + std::to_string(bytes) + " bytes)";
}

PathCheckResult Retry() {
  return {PathVerdict::Retry, {}};
}

platform::PathKind QueryPathKind(const PathCheckSystem& system, const std::string& path) {
  return system.pathKind ? system.pathKind(path) : platform::GetPathKind(path);
}

platform::PathLimits QueryLimits(const PathCheckSystem& system) {
  return system.limits ? system.limits() : platform::SystemPathLimits();
}

std::string_view LengthUnit(const platform::PathLimits& limits) {
  return limits.utf16 ? " characters" : " bytes";
}

// The longest start of text, cut at a character boundary, of at most maxUnits units.
std::string_view CutToUnits(std::string_view text, size_t maxUnits, const platform::PathLimits& limits) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
      ++length;
    const size_t add = limits.utf16 ? ((lead & 0xF8) == 0xF0 ? 2 : 1) : length;
    if (units + add > maxUnits) return text.substr(0, i);
    units += add;
    i += length;
  }
  return text;
}

// The part of the path the file systems could not take, said before any of it is created: a name
// over the name limit (the last part of a file target keeps room for the image's endings, which
// are added to it), the target folder over the folder limit, or the whole path with the shortest
// name and the longest ending over the path limit (a folder target's name is cut to fit). False:
// ask again.
bool CheckLengths(const std::string& path, bool fileTarget, const platform::PathLimits& limits) {
  const size_t longestEnding = kLongestImageSuffixBytes;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part(path.data() + start, end - start);
    const bool last = end == path.size();
    const size_t units = PathUnits(part, limits);
    const size_t limit = last && fileTarget ? limits.name - longestEnding : limits.name;
    if (units > limit) {
      ui::PrintError(last && fileTarget ? "Error: This file name is too long for the file system ("
                                        : "Error: This folder name is too long for the file system (");
      ErrorStream() << units << LengthUnit(limits) << ", at most " << limit
                    << (last && fileTarget ? " before the image's endings" : "") << "):\n  "
                    << platform::PrintableText(std::string(part)) << "\n";
      return false;
    }
    start = end + 1;
  }
  const std::string folder = fileTarget ? TargetDirectory(path) : path;
  if (const size_t units = PathUnits(folder, limits); units > limits.folder) {
    ui::PrintError("Error: The folder's path is too long for this system (");
    ErrorStream() << units << LengthUnit(limits) << ", at most " << limits.folder << "):\n  "
                  << platform::PrintableText(folder) << "\n";
    return false;
  }
  const size_t longest = PathUnits(path, limits) + (fileTarget ? longestEnding : 2 + longestEnding);
  if (longest > limits.file) {
    ui::PrintError("Error: The path is too long for the file system (");
    ErrorStream() << longest << LengthUnit(limits) << " with the image's file names, at most " << limits.file
                  << ")\n";
    return false;
  }
  return true;
}

// A name Windows keeps for a device opens the device instead of a file ("nul.rip.bin" is NUL).
// Windows refuses it in every part of a path. Elsewhere such a name is a file like any other, but
// a copy saved under it cannot be copied to Windows: it is refused in the parts this copy creates
// (the folders that do not exist yet, the image's own name) and left alone in folders that exist.
bool CheckDeviceNames(const std::string& path, const PathCheckSystem& system) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string part = path.substr(start, end - start);
    if (IsWindowsDeviceName(part) &&
        (WindowsStylePaths() || QueryPathKind(system, path.substr(0, end)) == platform::PathKind::Missing)) {
      ui::PrintError("Error: Windows keeps this name for a device, so no file can be saved under it:\n  ");
      ErrorStream() << platform::PrintableText(part) << "\n";
      ui::PrintWarning("Please choose another name, or 0 to go back.\n");
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The target as ResolveOutputBase will read it: a file target's last part is the files' own name.
bool IsFileTarget(const std::string& path, const PathCheckSystem& system) {
  if (IsSeparator(path.back())) return false;
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  if (path.find('.', cut) == std::string::npos) return false;
  return QueryPathKind(system, path) != platform::PathKind::Directory;
}

// A relative path joined to folder ("." and "./" at its start say nothing more than the folder).
std::string JoinedTo(const std::string& folder, const std::string& path) {
  std::string relative = path;
  while (relative.size() >= 2 && relative[0] == '.' && IsSeparator(relative[1])) relative.erase(0, 2);
  if (relative == ".") relative.clear();
  if (relative.empty()) return IsSeparator(folder.back()) ? folder : folder + platform::PathSeparator();
  return platform::JoinPath(folder, relative);
}

bool IsRelative(const std::string& path) {
  return !IsSeparator(path[0]) && !HasDriveLetter(path);
}

// A relative path means the folder the user started the program in, not the program's own folder
// it works in (beside the exe on Windows, maybe under Program Files).
std::string FromStartFolder(const std::string& path, const PathCheckSystem& system) {
  if (!IsRelative(path)) return path;
  const std::string start = system.startFolder ? system.startFolder() : platform::StartDirectory();
  // Where the program still works in that folder (on Linux it always does), the path stays as typed.
  if (start.empty() || start == "." || start == platform::CurrentDirectory()) return path;
  return JoinedTo(start, path);
}

// Where the files will go, said in full: the folder of a file target, a folder target itself.
void PrintSavingFolder(const std::string& path, const PathCheckSystem& system) {
  std::string folder = IsFileTarget(path, system) ? TargetDirectory(path) : path;
  if (IsRelative(folder)) folder = JoinedTo(platform::CurrentDirectory(), folder);
  std::cout << "Saving into: " << platform::PrintableText(folder) << "\n";
}

// UTF-8 decoding for the file name rule; a byte that starts no valid sequence stands for itself as
// an unknown character (kReplaced), so that nothing of it reaches the file name unchecked.
constexpr char32_t kReplaced = 0xFFFFFFFF;

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = byte < 0x80           ? 1
                    : (byte >> 5) == 0x6  ? 2
                    : (byte >> 4) == 0xE  ? 3
                    : (byte >> 3) == 0x1E ? 4
                                          : 0;
    char32_t cp = length == 1   ? byte
                  : length == 2 ? (byte & 0x1F)
                  : length == 3 ? (byte & 0x0F)
                                : (byte & 0x07);
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(kReplaced);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

}  // namespace

bool HasRoomFor(const std::string& folder, uint64_t neededBytes, const std::string& what,
                const PathCheckSystem& system) {
  if (neededBytes == 0) return true;
  const std::optional<uint64_t> free = QueryFreeBytes(system, folder);
  if (!free || *free >= neededBytes) return true;
  ui::PrintError("Error: Not enough free space: " + what + " needs " + MegabytesAndBytes(neededBytes) +
                 ", and the disk holding this folder has " + MegabytesAndBytes(*free) + " free:\n  ");
  ErrorStream() << platform::PrintableText(folder) << "\n";
  return false;
}

uint64_t PlannedImageBytes(const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options) {
  uint64_t bytes = 0;
  for (const disc::PlannedTrack& track : plan) {
    const uint64_t sectors = track.SectorCount();
    bytes += sectors * disc::kSectorBytes;
    if (!options.includeSubchannel) continue;
    // A pregap written to a file of its own has no subchannel block in the SUB.
    const uint64_t separate = options.pregapMode == disc::PregapMode::Separate ? track.pregapSectors : 0;
    bytes += (sectors - std::min(sectors, separate)) * disc::kSubchannelBytes;
  }
  return bytes;
}

CopySpace PlannedCopySpace(const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options,
                           bool accurate) {
  const uint64_t image = PlannedImageBytes(plan, options);
  if (!accurate || image == 0) return {image, "the copy"};
  // The secure reads' files hold the tracks read again, laid out as the image holds them, until
  // they are put in their places: at worst every track.
  return {2 * image, "the copy (" + std::to_string(image / 1'048'576) +
                         " MB) with the secure re-reads' files should every track be read again (" +
                         std::to_string(image / 1'048'576) + " MB)"};
}

namespace {

bool RoomForTheCopy(const std::string& folder, uint64_t neededBytes, const std::string& what,
                    const PathCheckSystem& system) {
  if (HasRoomFor(folder, neededBytes, what, system)) return true;
  ui::PrintWarning("Please enter a path on a disk with more room, or 0 to go back.\n");
  return false;
}

}  // namespace

PathCheckResult CheckOutputPath(const std::string& typed, const PathCheckSystem& system, uint64_t neededBytes,
                                const std::string& what) {
  if (typed == "0") return {PathVerdict::Back, {}};
  std::string path = Trim(typed);
  if (path.empty()) {
    ui::PrintError("Error: Empty path specified. Please try again.\n");
    return Retry();
  }
  if (path.find_first_of(kInvalidCharacters) != std::string::npos) {
    ui::PrintError("Error: Path contains invalid characters (<>\"|?*).\n");
    return Retry();
  }
  bool anyAcceptable = false;
  for (const char c : path) anyAcceptable = anyAcceptable || IsAcceptable(static_cast<unsigned char>(c));
  if (!anyAcceptable) {
    ui::PrintError("Error: Path contains only invalid characters.\n");
    ui::PrintWarning(ValidExample());
    return Retry();
  }
  path = FromStartFolder(platform::ExpandUserPath(path), system);

  const bool driveLetterPath = HasDriveLetter(path);
  if (driveLetterPath && !CheckDrive(path, system)) return Retry();

  if (!CheckLengths(path, IsFileTarget(path, system), QueryLimits(system))) return Retry();
  if (!CheckDeviceNames(path, system)) return Retry();

  const std::string folder = TargetDirectory(path);
  if (folder.empty() || folder == ".") {
    if (!RoomForTheCopy(folder.empty() ? std::string(1, platform::PathSeparator()) : folder, neededBytes,
                        what, system))
      return Retry();
    ui::PrintSuccess("Path validated successfully.\n");
    PrintSavingFolder(path, system);
    return {PathVerdict::Accepted, path};
  }

  const platform::PathKind kind = QueryPathKind(system, folder);
  if (kind == platform::PathKind::NameTooLong) {
    // A file system with shorter limits than the common ones (an encrypted home folder allows 143
    // bytes).
    ui::PrintError("Error: A name in this path is too long for the file system:\n  ");
    ErrorStream() << platform::PrintableText(folder) << "\n";
    return Retry();
  }
  if (kind == platform::PathKind::Missing) {
    if (!platform::CreateDirectories(folder)) {
      ui::PrintError("Error: Cannot create directory: ");
      ErrorStream() << platform::PrintableText(folder) << "\n";
      return Retry();
    }
    ui::PrintSuccess("Created directory: ");
    std::cout << platform::PrintableText(folder) << "\n";
  } else if (kind != platform::PathKind::Directory) {
    ui::PrintError("Error: Path exists but is not a directory: ");
    ErrorStream() << platform::PrintableText(folder) << "\n";
    return Retry();
  }

  if (!RoomForTheCopy(folder, neededBytes, what, system)) return Retry();
  if (!CheckFreeSpace(platform::NearestExistingParent(folder), system)) return Retry();

  if (!platform::WriteTest(folder)) {
    ui::PrintError("Error: Cannot write to directory: ");
    ErrorStream() << platform::PrintableText(folder) << "\n";
    return Retry();
  }
  ui::PrintSuccess("Path validated successfully.\n");
  PrintSavingFolder(path, system);
  return {PathVerdict::Accepted, path};
}

std::optional<std::string> PromptOutputPath(const PathCheckSystem& system, uint64_t neededBytes,
                                            const std::string& what) {
  const std::string_view examples = WindowsStylePaths()
                                        ? "  Examples: C:\\Music\\MyAlbum  or  D:\\Rips\\  or  .\\output\n"
                                        : "  Examples: ~/Music/MyAlbum  or  /media/rips/  or  ./output\n";
  for (;;) {
    std::cout << "\nOutput path (no extension, or 0 to go back):\n";
    ui::SetTextAttribute(ui::kAttrGrey);
    std::cout << examples;
    std::cout << kOutputPathRule;
    ui::ResetStyle();
    std::cout << "Path: ";
    std::cout.flush();
    std::string line;
    // The end of input (or a Ctrl+C that ends the read) leaves the question the way "0" does; the
    // menu's next prompt then ends the program.
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const PathCheckResult result = CheckOutputPath(line, system, neededBytes, what);
    if (result.verdict == PathVerdict::Back) return std::nullopt;
    if (result.verdict == PathVerdict::Accepted) return result.path;
  }
}

bool IsWindowsDeviceName(std::string_view name) {
  std::string upper;
  for (const char c : name.substr(0, name.find('.')))
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$")
    return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // COM1 to COM9, and the superscript digits Windows takes for 1, 2 and 3 (COM0 is a plain name).
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" ||
         number == "\xc2\xb2" || number == "\xc2\xb3";
}

std::string SafeFileNamePart(std::string_view text, size_t maxBytes) {
  std::string name;
  for (const char32_t cp : DecodeUtf8(text)) {
    // Controls of every kind (C0, DEL, C1) are no part of a name: a CSI would reach the terminal.
    const bool refused =
        cp == kReplaced || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||
        (cp < 0x80 && kFileNameReplaced.find(static_cast<char>(cp)) != std::string_view::npos);
    std::string piece;
    platform::AppendUtf8(piece, refused ? U'_' : cp);
    // Whole characters only, so that the name with its longest suffix fits a file system's limit.
    if (name.size() + piece.size() > maxBytes) break;
    name += piece;
  }
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  return name;
}

namespace {

const std::string* FieldNamed(std::string_view name, const NameFields& f) {
  static constexpr std::string_view kNames[] = {"base", "album", "artist", "albumartist", "date",
                                                "year", "track", "title",  "disc"};
  const std::string* values[] = {&f.base, &f.album, &f.artist, &f.albumartist, &f.date,
                                 &f.year, &f.track, &f.title,  &f.disc};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == name) return values[i];
  }
  return nullptr;
}

}  // namespace

std::string CheckNameTemplate(std::string_view pattern) {
  const NameFields none;
  for (size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '{') {
      const size_t close = pattern.find('}', at);
      if (close == std::string_view::npos) return "a \"{\" without its \"}\"";
      const std::string_view name = pattern.substr(at + 1, close - at - 1);
      if (FieldNamed(name, none) == nullptr)
        return "it names {" + std::string(name) + "}, which is no placeholder";
      at = close;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || kFileNameReplaced.find(c) != std::string_view::npos || c == '}')
      return std::string("it holds the character \"") +
             (u < 0x20 || u == 0x7F ? std::string("^?") : std::string(1, c)) +
             "\", which no file name may hold";
  }
  if (pattern.find("..") != std::string_view::npos) return "it holds \"..\"";
  return {};
}

std::string ExpandNameTemplate(std::string_view pattern, const NameFields& fields, size_t maxBytes) {
  if (!CheckNameTemplate(pattern).empty()) return {};
  std::string text;
  for (size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] != '{') {
      text += pattern[at];
      continue;
    }
    const size_t close = pattern.find('}', at);
    text += SafeFileNamePart(*FieldNamed(pattern.substr(at + 1, close - at - 1), fields), maxBytes);
    at = close;
  }
  std::string name = SafeFileNamePart(text, maxBytes);
  // An empty value leaves its separator behind ("Album - 01 - ").
  while (!name.empty() && (name.back() == ' ' || name.back() == '.' || name.back() == '-')) name.pop_back();
  while (!name.empty() && (name.front() == ' ' || name.front() == '-')) name.erase(0, 1);
  if (name.empty() || name == "." || name == "..") return {};
  if (IsWindowsDeviceName(name)) name.insert(0, "_");
  return name.size() > maxBytes ? SafeFileNamePart(name, maxBytes) : name;
}

std::string ImageNameFromCdText(const disc::DiscToc& toc) {
  std::string text;
  if (!toc.albumTitle.empty()) {
    text = toc.albumPerformer.empty() ? toc.albumTitle : toc.albumPerformer + " - " + toc.albumTitle;
  }
  std::string name = SafeFileNamePart(text, kMaxImageNameBytes);
  if (name.empty()) return std::string(kDefaultImageName);
  if (IsWindowsDeviceName(name)) name.insert(0, "_");
  return name;
}

size_t PathUnits(std::string_view path, const platform::PathLimits& limits) {
  if (!limits.utf16) return path.size();
  size_t units = 0;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) units += 1;  // one unit per character ...
    if ((byte & 0xF8) == 0xF0) units += 1;  // ... two beyond the Basic Multilingual Plane
  }
  return units;
}

size_t RoomInPath(std::string_view pathSoFar, size_t tailUnits, const platform::PathLimits& limits) {
  const size_t used = PathUnits(pathSoFar, limits) + tailUnits;
  return used < limits.file ? limits.file - used : 0;
}

std::string PathLengthProblem(const std::vector<std::string>& paths, const platform::PathLimits& limits) {
  const std::string_view unit = LengthUnit(limits);
  auto separator = [&](char c) { return c == '/' || (limits.utf16 && c == '\\'); };
  for (const std::string& path : paths) {
    // Every file is written under its partial name first, so that is the name that must fit.
    const size_t tag = platform::kPartialTagBytes;
    size_t cut = path.size();
    while (cut > 0 && !separator(path[cut - 1])) --cut;
    const std::string folder = cut > 1 ? path.substr(0, cut - 1) : std::string();
    size_t start = 0;
    while (start < path.size()) {
      size_t end = start;
      while (end < path.size() && !separator(path[end])) ++end;
      const std::string_view part(path.data() + start, end - start);
      const size_t units = PathUnits(part, limits) + (end == path.size() ? tag : 0);
      if (units > limits.name)
        return "the name \"" + std::string(part) + "\" is " + std::to_string(units) + std::string(unit) +
               (end == path.size() ? " with its partial ending" : "") + ", at most " +
               std::to_string(limits.name);
      start = end + 1;
    }
    if (const size_t units = PathUnits(folder, limits); units > limits.folder)
      return "the folder " + folder + " is " + std::to_string(units) + std::string(unit) + ", at most " +
             std::to_string(limits.folder);
    if (const size_t units = PathUnits(path, limits) + tag; units > limits.file)
      return "the file " + path + " is " + std::to_string(units) + std::string(unit) +
             " with its partial ending, at most " + std::to_string(limits.file);
  }
  return {};
}

bool FitsPathLimits(const std::vector<std::string>& paths, const platform::PathLimits& limits) {
  const std::string problem = PathLengthProblem(paths, limits);
  if (problem.empty()) return true;
  ui::PrintError("Error: A file of the copy cannot be created on this system: " +
                 platform::PrintableText(problem) + ". Choose a shorter path.\n");
  return false;
}

std::optional<std::string> ResolveOutputBase(const std::string& path, const disc::DiscToc& toc,
                                             const platform::PathLimits& limits) {
  if (path.empty()) return std::nullopt;
  size_t lastSeparator = std::string::npos;
  for (size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) {
      lastSeparator = i;
      break;
    }
  }
  const std::string lastPart = lastSeparator == std::string::npos ? path : path.substr(lastSeparator + 1);
  const bool directoryTarget = IsSeparator(path.back()) ||
                               platform::GetPathKind(path) == platform::PathKind::Directory ||
                               lastPart.find('.') == std::string::npos;
  if (directoryTarget) {
    std::string folder = path;
    if (!IsSeparator(folder.back())) folder += platform::PathSeparator();
    if (!platform::CreateDirectories(folder)) {
      ui::PrintError("Failed to create directory: ");
      std::cout << platform::PrintableText(folder) << "\n";
      return std::nullopt;
    }
    // A name from the disc or a server is cut to leave room for the longest file of the image,
    // rather than refusing a folder that fits; a folder that leaves no room keeps the whole name
    // and the length check names it.
    std::string name = ImageNameFromCdText(toc);
    if (const size_t room = RoomInPath(folder, kLongestImageSuffixBytes, limits);
        room > 1 && PathUnits(name, limits) > room) {
      name = std::string(CutToUnits(name, room, limits));
      while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
      if (IsWindowsDeviceName(name)) name = "_" + std::string(CutToUnits(name, room - 1, limits));
      if (name.empty()) name = std::string(CutToUnits(kDefaultImageName, room, limits));
    }
    std::string base = folder + name;
    std::cout << "Using filename: " << platform::PrintableText(base) << "\n";
    return base;
  }
  if (lastSeparator != std::string::npos && lastSeparator > 0) {
    const std::string folder = path.substr(0, lastSeparator);
    if (!platform::CreateDirectories(folder)) {
      ui::PrintError("Failed to create directory: ");
      std::cout << platform::PrintableText(folder) << "\n";
      return std::nullopt;
    }
  }
  return path;
}

std::string BaseLockPath(const std::string& base) {
  return base + ".lock";
}

bool ClaimOutputBase(const std::string& base, platform::FileLock& lock) {
  const std::string lockPath = BaseLockPath(base);
  switch (lock.Acquire(lockPath)) {
    case platform::FileLock::Result::Locked:
      return true;
    case platform::FileLock::Result::Busy:
      ui::PrintError(platform::PrintableText(base) +
                     " is being written by another copy. Choose another path.\n");
      return false;
    case platform::FileLock::Result::Failed:
      break;
  }
  ui::PrintError("Error: Cannot lock " + platform::PrintableText(lockPath) +
                 (lock.Reason().empty() ? "" : " (" + platform::PrintableText(lock.Reason()) + ")") + "\n");
  return false;
}

bool RefuseLinkedNames(const std::vector<std::string>& finalPaths) {
  bool none = true;
  for (const std::string& path : finalPaths) {
    if (!platform::IsLink(path)) continue;
    ui::PrintError("Error: " + platform::PrintableText(platform::LinkRefusal(path)) +
                   ". Choose another path.\n");
    none = false;
  }
  return none;
}

}  // namespace kestrune::rip
