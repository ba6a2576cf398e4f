// The settings the program remembers between runs, in one JSON file in the user's settings folder
// (platform::ConfigFolder()/config.json): per drive its read offset and how it was found, and the
// answers last given at the copy's questions, offered as the defaults next time.
//
// The file is outside input: it is read with a size cap, never through a link, and checked field by
// field. A file that fails any check is not used and not overwritten (the user may want it back);
// the one-line note says why and how to start afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity/remembered_offsets.hpp"

namespace kestrune::identity {

inline constexpr uint64_t kMaxSettingsBytes = 64 * 1024;
inline constexpr size_t kMaxRememberedDrives = 256;
inline constexpr int32_t kSettingsVersion = 1;

// The copy's last answers, by the numbers of their menus; nothing for a question not yet answered.
struct DefaultAnswers {
  std::optional<int32_t> ripMode;        // 1 standard, 2 burst, 3 secure ...
  std::optional<int32_t> errorHandling;  // 1 abort, 2 fill with silence, 3 skip
  std::optional<int32_t> pregaps;        // 1 in the image, 2 skipped, 3 separate files
  std::optional<int32_t> trackFiles;     // 0 none, 1 FLAC, 2 WAV
  std::optional<int32_t> speed;          // 1 maximum, 2 1x, 3 custom
  std::optional<int32_t> subchannel;     // 1 included, 2 audio only
  std::optional<int32_t> cacheDefeat;    // 1 enabled, 2 disabled
  bool operator==(const DefaultAnswers&) const = default;
};

struct Settings {
  std::vector<RememberedOffset> offsets;
  DefaultAnswers defaults;
  // How the per-track files are named (see rip::ExpandNameTemplate); set by hand, "" for the
  // built-in "<base> - NN - <Title>".
  std::string nameTemplate;
  // Top-level fields of a newer version, kept as they were (name, JSON text) when the file is
  // rewritten.
  std::vector<std::pair<std::string, std::string>> otherFields;
};

struct SettingsLoad {
  Settings settings;
  bool usable = true;  // false: the file is damaged or refused; it is neither used nor overwritten
  std::string note;    // one line for the user when the file is not used ("" otherwise)
};

// The settings of a file's text; a text that fails a check gives empty settings, usable false and
// the reason in note (without the file's name).
SettingsLoad ParseSettings(std::string_view text);

// The file's text: what the program knows, and the other fields kept.
std::string SettingsText(const Settings& settings);

// Where the file lives; "" when the system names no settings folder.
std::string SettingsPath();

// The settings of the file at `path` ("" for SettingsPath()); a missing file gives empty, usable
// settings and no note.
SettingsLoad LoadSettings(const std::string& path = "");

// Writes the settings (the folder created when missing), atomically. False with the reason.
[[nodiscard]] bool SaveSettings(const Settings& settings, std::string& reason, const std::string& path = "");

// Remembers this entry in the file (loaded afresh, so another run's entries are kept). "" when
// that worked; otherwise the one-line note to show: the file is damaged or cannot be written.
std::string RememberOffset(const RememberedOffset& entry, const std::string& path = "");

// Stores the copy's answers as the next defaults; "" or the note, as RememberOffset.
std::string RememberDefaultAnswers(const DefaultAnswers& answers, const std::string& path = "");

// An automatic offset with this drive's remembered one (ChooseAutomaticOffset over the file's
// entries), and a detection sure enough remembered for next time. notes: the lines to show (the
// file is not used, or could not be written); remembered: this detection was stored.
struct AutomaticOffset {
  OffsetDetectionResult result;
  std::vector<std::string> notes;
  bool remembered = false;
};
[[nodiscard]] AutomaticOffset ChooseAndRememberOffset(
    drive::ScsiDrive& drive, const OffsetProgress& progress = {}, const disc::CancelCheck& cancelled = {},
    const AccurateRipSettings& settings = DefaultAccurateRipSettings(), const std::string& path = "");

// Remembers a detection of entry 13 (when WorthRemembering) for this drive; "" or the note.
std::string RememberDetectedOffset(drive::ScsiDrive& drive, const OffsetDetectionResult& detected,
                                   const std::string& path = "");

// Remembers an offset the user typed for this drive; "" or the note.
std::string RememberTypedOffset(drive::ScsiDrive& drive, int32_t offset, const std::string& path = "");

// Today's date in UTC as "YYYY-MM-DD", the date of a remembered entry.
std::string TodayUtc();

}  // namespace kestrune::identity
