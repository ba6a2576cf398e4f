/*
 * Turns the settings file into a Settings value and back, and records offsets and answers in it.
 * Reading is all or nothing: the helpers throw Refusal at the first bad value, ParseSettings turns
 * that into a reason and hands out no settings, and LoadSettings wraps the reason into a note for
 * the user. The Remember functions change the file through Update, which loads, alters and saves
 * it whole, and stops before writing when the file was not usable. Such a file therefore stays as
 * it is until the user deals with it.
 */
#include "identity/settings_file.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <nlohmann/json.hpp>

#include "identity/json_nesting.hpp"
#include "platform/config_files.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/utf8_path.hpp"

namespace kestrune::identity {

namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kMaxNesting = 16;
constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxTextBytes = 256;
constexpr const char* kResetHint = "; delete it to start afresh";

// Not derived from std::exception, so ParseSettings needs a handler for it beside the one for
// nlohmann's errors.
struct Refusal {
  std::string why;
};

// By default dump throws on text that is not valid UTF-8. The replace handler writes the
// replacement character instead, so such a string cannot make saving throw. An indent of -1 gives
// one line.
std::string Dump(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Accepts whole numbers as JSON writes them: 6 passes, 6.0 and "6" are refused. `high` must not be
// negative, because the unsigned branch casts it, and both bounds must fit int32_t for the final
// casts to keep the value.
int32_t IntegerIn(const Json& value, int64_t low, int64_t high, const std::string& name) {
  const std::string range =
      " is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  // The parser stores numbers without a minus sign as unsigned, and is_number_integer is true for
  // those too. They are compared as uint64_t first, since a value above INT64_MAX would turn
  // negative when read as int64_t.
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    // The lower bound is tested only when it is positive. With low = -58800 the cast would give
    // 18446744073709492816, and an offset such as 6 would be refused as too small.
    if (number > static_cast<uint64_t>(high) || (low > 0 && number < static_cast<uint64_t>(low)))
      throw Refusal{name + range};
    return static_cast<int32_t>(number);
  }
  if (!value.is_number_integer()) throw Refusal{name + range};
  const int64_t number = value.get<int64_t>();
  if (number < low || number > high) throw Refusal{name + range};
  return static_cast<int32_t>(number);
}

std::string Text(const Json& value, size_t maxBytes, const std::string& name) {
  if (!value.is_string()) throw Refusal{name + " is not a text"};
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() > maxBytes) throw Refusal{name + " is longer than " + std::to_string(maxBytes) + " bytes"};
  return text;
}

// `name` says where the entry stands, so a bad offset in the third drive reads
// "drives[2].readOffset is not a whole number from -58800 to 58800". A detected entry must have a
// confidence but may lack a method; in a typed one neither is looked at.
RememberedOffset ParseDrive(const Json& entry, const std::string& name) {
  if (!entry.is_object()) throw Refusal{name + " is not an object"};
  RememberedOffset remembered;
  const auto field = [&](const char* key) -> const Json* {
    const auto found = entry.find(key);
    return found == entry.end() ? nullptr : &*found;
  };
  const auto required = [&](const char* key) -> const Json& {
    const Json* value = field(key);
    if (value == nullptr) throw Refusal{name + "." + key + " is missing"};
    return *value;
  };
  remembered.drive.vendor = Text(required("vendor"), kMaxNameBytes, name + ".vendor");
  remembered.drive.product = Text(required("product"), kMaxNameBytes, name + ".product");
  // ReadDriveIdentity gives no identity without a product, so an entry like this could never match
  // a drive.
  if (remembered.drive.product.empty()) throw Refusal{name + ".product is empty"};
  remembered.drive.revision = Text(required("revision"), kMaxNameBytes, name + ".revision");
  remembered.offset =
      IntegerIn(required("readOffset"), -kMaxReadOffset, kMaxReadOffset, name + ".readOffset");
  const std::string how = Text(required("foundBy"), kMaxNameBytes, name + ".foundBy");
  if (how == "typed") {
    remembered.how = RememberedHow::Typed;
  } else if (how == "detected") {
    remembered.how = RememberedHow::Detected;
    remembered.confidence = IntegerIn(required("confidence"), 0, 100, name + ".confidence");
    if (const Json* method = field("method"))
      remembered.method = Text(*method, kMaxTextBytes, name + ".method");
  } else {
    throw Refusal{name + ".foundBy is neither \"typed\" nor \"detected\""};
  }
  remembered.date = Text(required("date"), kMaxNameBytes, name + ".date");
  return remembered;
}

void ParseDefaults(const Json& defaults, DefaultAnswers& answers) {
  if (!defaults.is_object()) throw Refusal{"defaults is not an object"};
  // An absent key leaves the optional empty, which is different from an answer of 0: trackFiles
  // allows 0 as a value.
  const auto take = [&](const char* key, int64_t low, int64_t high, std::optional<int32_t>& into) {
    const auto found = defaults.find(key);
    if (found != defaults.end()) into = IntegerIn(*found, low, high, std::string("defaults.") + key);
  };
  take("ripMode", 1, 7, answers.ripMode);
  take("errorHandling", 1, 3, answers.errorHandling);
  take("pregaps", 1, 3, answers.pregaps);
  take("trackFiles", 0, 2, answers.trackFiles);
  take("speed", 1, 3, answers.speed);
  take("subchannel", 1, 2, answers.subchannel);
  take("cacheDefeat", 1, 2, answers.cacheDefeat);
}

Json DriveJson(const RememberedOffset& remembered) {
  Json entry;
  entry["vendor"] = remembered.drive.vendor;
  entry["product"] = remembered.drive.product;
  entry["revision"] = remembered.drive.revision;
  entry["readOffset"] = remembered.offset;
  entry["foundBy"] = remembered.how == RememberedHow::Typed ? "typed" : "detected";
  // ParseDrive requires a confidence for "detected", so the two must stay in step.
  if (remembered.how == RememberedHow::Detected) {
    entry["confidence"] = remembered.confidence;
    entry["method"] = remembered.method;
  }
  entry["date"] = remembered.date;
  return entry;
}

// Returns an empty string when no path is given and the system names no folder, and callers test
// for that. A path already resolved comes back unchanged, so Update can pass its `file` on to
// LoadSettings and SaveSettings.
std::string PathOrDefault(const std::string& path) {
  return path.empty() ? SettingsPath() : path;
}

// Loads, lets `change` alter the settings, saves; "" or the note for the user.
template <typename Change>
std::string Update(const std::string& path, Change change) {
  const std::string file = PathOrDefault(path);
  if (file.empty()) return "Note: not remembered: this system names no folder for settings.";
  SettingsLoad loaded = LoadSettings(file);
  // Saving here would replace the user's file with near-empty settings.
  if (!loaded.usable) return loaded.note;
  change(loaded.settings);
  std::string reason;
  if (!SaveSettings(loaded.settings, reason, file)) return "Note: not remembered: " + reason;
  return "";
}

}  // namespace

SettingsLoad ParseSettings(std::string_view text) {
  SettingsLoad load;
  try {
    // Measured on the raw text before a tree is built, because dump later descends one call per
    // level.
    if (JsonNestingDepth(text) > kMaxNesting) throw Refusal{"it nests deeper than any settings file"};
    // With exceptions off, a syntax error gives a discarded value, which the next line turns into
    // a reason of our own.
    const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) throw Refusal{"it is not valid JSON"};
    if (!root.is_object()) throw Refusal{"it is not a JSON object"};
    // Filled apart from `load` and moved in at the end, so a refusal halfway, say in the second
    // drive, does not leave the first one in the result.
    Settings settings;
    for (const auto& [key, value] : root.items()) {
      if (key == "version") {
        (void)IntegerIn(value, 1, INT32_MAX, "version");
      } else if (key == "drives") {
        if (!value.is_array()) throw Refusal{"drives is not a list"};
        // Tested before any entry is parsed. RememberOffset trims the list to the same limit, so
        // what it saves passes here.
        if (value.size() > kMaxRememberedDrives)
          throw Refusal{"drives holds more than " + std::to_string(kMaxRememberedDrives) + " entries"};
        for (size_t i = 0; i < value.size(); ++i)
          settings.offsets.push_back(ParseDrive(value[i], "drives[" + std::to_string(i) + "]"));
      } else if (key == "defaults") {
        ParseDefaults(value, settings.defaults);
      } else if (key == "nameTemplate") {
        settings.nameTemplate = Text(value, kMaxTextBytes, "nameTemplate");
      } else {
        // Kept as JSON text so that SettingsText can write the field back. This covers top-level
        // fields; unknown keys inside a drive or the defaults are not carried over.
        settings.otherFields.emplace_back(key, Dump(value));
      }
    }
    load.settings = std::move(settings);
  } catch (const Refusal& refusal) {
    load.usable = false;
    load.note = refusal.why;
  } catch (const std::exception& error) {  // nlohmann's own, on a value it cannot take
    load.usable = false;
    load.note = std::string("it cannot be read: ") + error.what();
  }
  return load;
}

// Writes the form ParseSettings reads. Json is the ordered variant, so fields appear in the order
// they are set here, with the carried-over ones last.
std::string SettingsText(const Settings& settings) {
  Json root;
  root["version"] = kSettingsVersion;
  Json drives = Json::array();
  for (const RememberedOffset& remembered : settings.offsets) drives.push_back(DriveJson(remembered));
  root["drives"] = std::move(drives);
  Json defaults = Json::object();
  const auto put = [&defaults](const char* key, const std::optional<int32_t>& value) {
    if (value) defaults[key] = *value;
  };
  put("ripMode", settings.defaults.ripMode);
  put("errorHandling", settings.defaults.errorHandling);
  put("pregaps", settings.defaults.pregaps);
  put("trackFiles", settings.defaults.trackFiles);
  put("speed", settings.defaults.speed);
  put("subchannel", settings.defaults.subchannel);
  put("cacheDefeat", settings.defaults.cacheDefeat);
  root["defaults"] = std::move(defaults);
  if (!settings.nameTemplate.empty()) root["nameTemplate"] = settings.nameTemplate;
  for (const auto& [key, text] : settings.otherFields) {
    // A field already written above wins over a carried-over one of the same name.
    if (root.contains(key)) continue;
    const Json value = Json::parse(text, nullptr, false);
    if (!value.is_discarded()) root[key] = value;
  }
  return Dump(root, 2) + "\n";
}

std::string SettingsPath() {
  const std::string folder = platform::ConfigFolder();
  return folder.empty() ? "" : platform::JoinPath(folder, "config.json");
}

// A missing file or folder is no error: the load is returned as constructed, without a note. A
// file that is refused or does not parse gives usable = false and a full note.
SettingsLoad LoadSettings(const std::string& path) {
  const std::string file = PathOrDefault(path);
  SettingsLoad load;
  if (file.empty()) return load;
  const platform::SmallFileRead read = platform::ReadSmallFile(file, kMaxSettingsBytes);
  if (read.status == platform::SmallFileRead::Status::Missing) return load;
  if (read.status == platform::SmallFileRead::Status::Read) load = ParseSettings(read.text);
  if (read.status == platform::SmallFileRead::Status::Refused) {
    load.usable = false;
    load.note = "it " + read.reason;
  }
  // Both failures so far hold a bare reason starting with "it", and this makes the sentence:
  // "Note: the settings file F is not used: it is not valid JSON; delete it to start afresh."
  if (!load.usable)
    load.note = "Note: the settings file " + file + " is not used: " + load.note + kResetHint + ".";
  return load;
}

bool SaveSettings(const Settings& settings, std::string& reason, const std::string& path) {
  const std::string file = PathOrDefault(path);
  if (file.empty()) {
    reason = "this system names no folder for settings";
    return false;
  }
  // The folder may not exist before the first save. A path without a folder part skips this step.
  const std::string folder = platform::FolderOf(file);
  if (!folder.empty() && !platform::CreateDirectories(folder)) {
    reason = "cannot create the folder " + folder;
    return false;
  }
  return platform::WriteFileAtomically(file, SettingsText(settings), reason);
}

std::string RememberOffset(const RememberedOffset& entry, const std::string& path) {
  return Update(path, [&entry](Settings& settings) {
    // Storing a drive already listed keeps the size, while a new drive can bring it one past the
    // limit, and ParseSettings would then refuse the whole file. Entries are dropped from the
    // front, where the oldest stand.
    StoreRememberedOffset(settings.offsets, entry);
    // The oldest entries give way, so that the file never outgrows what it may hold.
    if (settings.offsets.size() > kMaxRememberedDrives)
      settings.offsets.erase(settings.offsets.begin(),
                             settings.offsets.end() - static_cast<std::ptrdiff_t>(kMaxRememberedDrives));
  });
}

std::string RememberDefaultAnswers(const DefaultAnswers& answers, const std::string& path) {
  return Update(path, [&answers](Settings& settings) {
    // An answer left unset keeps the one in the file: giving just a speed changes the speed and
    // leaves the other six alone.
    const auto keep = [](std::optional<int32_t>& into, const std::optional<int32_t>& value) {
      if (value) into = value;
    };
    keep(settings.defaults.ripMode, answers.ripMode);
    keep(settings.defaults.errorHandling, answers.errorHandling);
    keep(settings.defaults.pregaps, answers.pregaps);
    keep(settings.defaults.trackFiles, answers.trackFiles);
    keep(settings.defaults.speed, answers.speed);
    keep(settings.defaults.subchannel, answers.subchannel);
    keep(settings.defaults.cacheDefeat, answers.cacheDefeat);
  });
}

AutomaticOffset ChooseAndRememberOffset(drive::ScsiDrive& drive, const OffsetProgress& progress,
                                        const disc::CancelCheck& cancelled,
                                        const AccurateRipSettings& settings, const std::string& path) {
  AutomaticOffset chosen;
  const SettingsLoad loaded = LoadSettings(path);
  if (!loaded.note.empty()) chosen.notes.push_back(loaded.note);
  // After an unusable file the list is empty, so the choice still runs, on the table and detection
  // alone.
  chosen.result = ChooseAutomaticOffset(drive, loaded.settings.offsets, progress, cancelled, settings);
  // A damaged file said so already; it is not written.
  if (loaded.usable && WorthRemembering(chosen.result)) {
    // Update reads the file again here, so the entry is added to what the file holds after
    // detection, not to `loaded`. An empty note also means "not worth remembering", which is why
    // that is tested before `remembered` is set.
    const std::string note = RememberDetectedOffset(drive, chosen.result, path);
    if (note.empty()) {
      chosen.remembered = true;
    } else {
      chosen.notes.push_back(note);
    }
  }
  return chosen;
}

// Asks the drive for its identity again, because the detection result does not carry it. The
// return value is empty on success and also when there was nothing worth storing.
std::string RememberDetectedOffset(drive::ScsiDrive& drive, const OffsetDetectionResult& detected,
                                   const std::string& path) {
  if (!WorthRemembering(detected)) return "";
  const auto identity = ReadDriveIdentity(drive);
  if (!identity) return "Note: not remembered: the drive does not name itself.";
  RememberedOffset entry;
  entry.drive = *identity;
  entry.offset = detected.offset;
  entry.how = RememberedHow::Detected;
  entry.confidence = detected.confidence;
  // The wording goes into the file, not the enum value; ParseDrive accepts at most kMaxTextBytes
  // (256) bytes of it.
  entry.method = detected.description;
  entry.date = TodayUtc();
  return RememberOffset(entry, path);
}

// The offset is stored as given, without a range check, so the caller must keep it within
// kMaxReadOffset either way: ParseDrive refuses a file with a larger one.
std::string RememberTypedOffset(drive::ScsiDrive& drive, int32_t offset, const std::string& path) {
  const auto identity = ReadDriveIdentity(drive);
  if (!identity) return "Note: not remembered: the drive does not name itself.";
  RememberedOffset entry;
  entry.drive = *identity;
  entry.offset = offset;
  entry.how = RememberedHow::Typed;
  entry.date = TodayUtc();
  return RememberOffset(entry, path);
}

// Relies on the timestamp opening with the date, whose form "2025-03-01" takes 10 characters.
std::string TodayUtc() {
  return platform::UtcTimestamp().substr(0, 10);
}

}  // namespace kestrune::identity
