// Where the image goes: the output path question with its checks (a place that exists or can be
// created and can be written to), and the output base derived from it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/path_limits.hpp"

namespace kestrune::rip {

// The naming rule under the path question, in the words of the result: a folder (or a name
// without a dot) gets files named after the disc; a name with a dot is the files' own name.
inline constexpr std::string_view kOutputPathRule =
    "  A folder (or a name without a dot) holds files named after the album; a name\n"
    "  with a dot (MyAlbum.rip) names the files themselves: MyAlbum.rip.bin, .cue ...\n";

inline constexpr uint64_t kLowSpaceBytes = 1'073'741'824;  // 1 GiB: less than a CD image with subchannel

// What the path checks ask the system, so that tests can stand in for a nearly full disk.
struct PathCheckSystem {
  std::function<std::optional<uint64_t>(const std::string& path)> freeBytes;  // default: platform::FreeBytes
  std::function<int()> readKey;                                               // default: ui::ReadKey
  std::function<platform::PathKind(const std::string& path)> pathKind;  // default: platform::GetPathKind
  std::function<std::string()> startFolder;                             // default: platform::StartDirectory
  std::function<platform::PathLimits()> limits;                         // default: platform::SystemPathLimits
};

enum class PathVerdict { Accepted, Retry, Back };

struct PathCheckResult {
  PathVerdict verdict = PathVerdict::Retry;
  std::string path;  // the accepted path: trimmed, a leading "~" expanded, a relative one made
                     // absolute from the folder the program was started in
};

// Checks one typed answer and prints why it is refused (or that it was accepted). With neededBytes
// (what the files of the save will hold) a place with less free space is refused with both
// figures, before anything is read; 0 when the size is not known.
// `what` names the files in the message ("the copy").
PathCheckResult CheckOutputPath(const std::string& typed, const PathCheckSystem& system = {},
                                uint64_t neededBytes = 0, const std::string& what = "the copy");

// Asks until an answer is accepted; nullopt when the user typed "0" or the input ended.
std::optional<std::string> PromptOutputPath(const PathCheckSystem& system = {}, uint64_t neededBytes = 0,
                                            const std::string& what = "the copy");

// True when the file system holding folder has neededBytes free for this user, or when its free
// space cannot be told (the writes themselves then decide); otherwise prints both figures and
// says false. `what` names the files ("the copy", "the track files").
bool HasRoomFor(const std::string& folder, uint64_t neededBytes, const std::string& what,
                const PathCheckSystem& system = {});

// The bytes the image files of a copy hold: 2,352 per sector planned (BIN and pregap files), and 96
// more per sector in the BIN when the subchannel is saved.
uint64_t PlannedImageBytes(const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options);

// The room a copy needs before it reads, and the files it is for in words: the image, and in the
// Accurate mode as much again for the secure re-reads' own files (`<base>_secure-reads.*`), which
// hold the tracks read again until the image takes them: at worst every track.
struct CopySpace {
  uint64_t bytes = 0;
  std::string what = "the copy";
};
CopySpace PlannedCopySpace(const std::vector<disc::PlannedTrack>& plan, const disc::RipOptions& options,
                           bool accurate);

// The longest suffix a file of an image gets ("_track99_pregap.bin" while it is written under its
// partial name), and the longest derived name that leaves room for it in a 255-byte file name.
inline constexpr size_t kLongestImageSuffixBytes =
    sizeof("_track99_pregap.bin") - 1 + platform::kPartialTagBytes;
inline constexpr size_t kMaxImageNameBytes = 255 - kLongestImageSuffixBytes;

// A name Windows keeps for a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9
// (also with a superscript 1, 2 or 3), in any case, with or without an extension ("nul.rip"),
// blanks before the extension aside.
bool IsWindowsDeviceName(std::string_view name);

// Text (CD-TEXT) made fit to stand in a file name: characters that file systems refuse and control
// characters (C0, DEL, C1) become "_", the text is cut at a character boundary to maxBytes, and
// trailing blanks and dots are dropped. May be empty.
std::string SafeFileNamePart(std::string_view text, size_t maxBytes);

// The image's file name from the CD-TEXT: "performer - title", or "title", or "AudioCD". Characters
// that file systems refuse and control characters (C0, DEL, C1) become "_"; the name is cut at a
// character boundary to kMaxImageNameBytes; trailing blanks and dots are dropped; a Windows device
// name (CON, NUL, COM1, LPT9 ... with or without an extension) gets a "_" in front.
std::string ImageNameFromCdText(const disc::DiscToc& toc);

// The values a naming template may name: {base} (the image's file name), {album}, {artist} (the
// track's), {albumartist}, {date}, {year}, {track} (two digits), {title}, {disc} (the disc's number
// in its release).
struct NameFields {
  std::string base, album, artist, albumartist, date, year, track, title, disc;
};

// Why a template cannot name files ("" when it can): a placeholder it does not know, a brace left
// open, or literal text that holds a path separator, a character file systems refuse or a control.
std::string CheckNameTemplate(std::string_view pattern);

// The file name (no folder, no extension) of the template with its placeholders filled. Each value
// is made safe first (SafeFileNamePart), so a name from a server cannot make a path; the whole is
// cut at a character boundary to maxBytes, blanks, dots and dashes left at its end are dropped,
// and a Windows device name gets a "_" in front. Empty when nothing is left or the template is
// refused.
std::string ExpandNameTemplate(std::string_view pattern, const NameFields& fields, size_t maxBytes);

// The path of every output file without its extension. A directory target (ends with a separator,
// names a directory, or its last part has no dot) gets the CD-TEXT name inside it, cut at a
// character boundary so that the longest file of the image fits the system's path length; a file
// target is used as typed. Creates the folders needed; nullopt (after a message) when that fails.
std::optional<std::string> ResolveOutputBase(
    const std::string& path, const disc::DiscToc& toc,
    const platform::PathLimits& limits = platform::SystemPathLimits());

// A path's length as the system counts it (bytes, or UTF-16 units).
size_t PathUnits(std::string_view path, const platform::PathLimits& limits);

// How many units a name may have after pathSoFar (a folder with its separator, or the start of a
// file's name) when tailUnits more follow it (an ending, a partial tag): 0 when none.
size_t RoomInPath(std::string_view pathSoFar, size_t tailUnits,
                  const platform::PathLimits& limits = platform::SystemPathLimits());

// The first of a copy's files (final names; each is written under its partial name first) that
// the system cannot create, in words naming the part that is too long (a name, the folder or the
// whole path, with its length and the limit); "" when every one fits.
std::string PathLengthProblem(const std::vector<std::string>& paths, const platform::PathLimits& limits);

// Says the problem of PathLengthProblem, if any, with "Choose a shorter path."; true when all fit.
[[nodiscard]] bool FitsPathLimits(const std::vector<std::string>& paths,
                                  const platform::PathLimits& limits = platform::SystemPathLimits());

// The lock file that keeps base for one copy at a time: "<base>.lock", beside the image's files.
std::string BaseLockPath(const std::string& base);

// Locks base for this copy (lock). False after a message when another copy is writing it
// ("<base> is being written by another copy") or its lock file cannot be made; the caller asks
// for another path then.
[[nodiscard]] bool ClaimOutputBase(const std::string& base, platform::FileLock& lock);

// Refuses final names that are links: prints a message naming each; true when there was none.
[[nodiscard]] bool RefuseLinkedNames(const std::vector<std::string>& finalPaths);

}  // namespace kestrune::rip
