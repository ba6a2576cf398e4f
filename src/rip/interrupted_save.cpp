/*
 * Settles a save that was cut off while its files were being moved to their final names.
 * WriteCommitRecord puts a text record of the planned moves on disk, and RecoverInterruptedSave
 * later reads it back and compares it with the files that exist. If every new file is found whole,
 * Complete finishes the moves; if one is missing or has the wrong size, RollBack undoes them all.
 * The record is removed only after that has worked, and the earlier copy's set-aside files only
 * after the record, so an interrupted recovery can be run again. Names from the record or the
 * folder are acted on only when IsFileOfBase and IsLeftoverOf recognise them.
 */
#include "rip/interrupted_save.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/folder_entries.hpp"
#include "platform/output_file.hpp"
#include "platform/utf8_path.hpp"
#include "rip/image_store.hpp"

namespace kestrune::rip {

namespace {

// The first line of a record must equal this exactly; with any other, the record counts as damaged
// and no file is moved.
constexpr std::string_view kHeader = "kestrune commit record 1";
// A record names at most a few hundred files; anything far larger is not one.
constexpr size_t kMaxRecordBytes = 1 << 20;

// Fields are separated by tabs and records by line breaks, so these are escaped in a name.
std::string Escape(std::string_view text) {
  // The percent sign is escaped as well, or a name that really contains "%09" would come back with
  // a tab in it. A tab becomes "%09" and "100%" becomes "100%25".
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41"
    // passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step skips the percent sign.
    i += 2;
  }
  return out;
}

// Empty fields are kept and the result has at least one part, so an empty partial or aside name
// does not shift the fields after it. The parts are views into text, which has to outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The whole field must be digits: a sign, a blank, trailing characters or a number beyond 64 bits
// give no value instead of a partly read one.
std::optional<uint64_t> ParseCount(std::string_view text) {
  uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string NameOf(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != platform::PathSeparator()) --cut;
  return path.substr(cut);
}

// Keeps the closing separator, so folder plus name gives the path back: "rips/" for "rips/disc",
// and nothing for a bare name.
std::string FolderPart(const std::string& path) {
  return path.substr(0, path.size() - NameOf(path).size());
}

bool AllDigits(std::string_view text, size_t minimum, size_t maximum) {
  return text.size() >= minimum && text.size() <= maximum &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsHex(std::string_view text) {
  // all_of is true for an empty range, so an empty tag has to be refused separately.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

// The name of the image's file that a leftover stands for ("" when it is no leftover): both the
// plain and the random-tagged partial name are read, the tag being hex digits.
std::vector<std::string> FinalNamesOfLeftover(std::string_view name) {
  // A name can yield two candidates. With the partial suffix taken off, "disc.bin.4f2a" may be a
  // file's own name or "disc.bin" with a tag; both are returned and ListLeftovers lets
  // IsFileOfBase decide. The stem "disc.bin" yields only itself, as "bin" is not hex.
  std::vector<std::string> finals;
  if (name.ends_with(kAsideSuffix)) finals.emplace_back(name.substr(0, name.size() - kAsideSuffix.size()));
  if (name.ends_with(kPartialSuffix)) {
    const std::string_view stem = name.substr(0, name.size() - kPartialSuffix.size());
    finals.emplace_back(stem);
    const size_t dot = stem.rfind('.');
    if (dot != std::string_view::npos && IsHex(stem.substr(dot + 1)))
      finals.emplace_back(stem.substr(0, dot));
  }
  return finals;
}

std::optional<uint64_t> SizeOf(const std::string& path) {
  return platform::RegularFileSize(path);
}

bool Exists(const std::string& path) {
  return platform::PathExists(path);
}

// Removes a file and says whether it is gone.
bool Remove(const std::string& path) {
  // Success is judged by absence, so a path that was never there also counts as removed, which a
  // repeated rollback relies on.
  platform::RemoveFile(path);
  return !Exists(path);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  // The last block is usually short: read then fails but gcount still holds its bytes. The next
  // read on the failed stream sets gcount to 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxRecordBytes) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return text;
}

void ListLeftovers(const std::string& base, SaveRecovery& recovery) {
  const std::string folder = FolderPart(base);
  const std::optional<std::vector<std::string>> entries = platform::FolderEntries(folder);
  if (!entries) return;
  for (const std::string& name : *entries) {
    const std::string path = folder + name;
    if (!SizeOf(path)) continue;  // only regular files are ever pieces of a save
    for (const std::string& final : FinalNamesOfLeftover(name)) {
      if (IsFileOfBase(folder + final, base)) {
        recovery.leftovers.push_back(path);
        // One match is enough; without the break a file with two matching candidates would be
        // listed twice.
        break;
      }
    }
  }
}

// Where the new file of a move is now.
enum class NewAt { Partial, Final, Missing };

NewAt WhereIsNew(const CommitMove& move) {
  // SizeOf gives no value for a file that is not there, and that never equals bytes, not even when
  // bytes is 0. A partial file of the wrong size falls through to Missing, which makes the whole
  // save roll back.
  if (SizeOf(move.partial) == move.bytes) return NewAt::Partial;
  // Under its final name it is the new file only once the earlier one has gone aside (the aside
  // files are removed after the record).
  if (!Exists(move.partial) && SizeOf(move.final) == move.bytes && (move.aside.empty() || Exists(move.aside)))
    return NewAt::Final;
  return NewAt::Missing;
}

// Collects for the message those files of the record that exist at this moment, each path once.
void NameFiles(const CommitRecord& record, SaveRecovery& recovery) {
  for (const CommitMove& move : record.moves) {
    for (const std::string* path : {&move.final, &move.partial, &move.aside}) {
      if (!path->empty() && Exists(*path) &&
          std::find(recovery.named.begin(), recovery.named.end(), *path) == recovery.named.end())
        recovery.named.push_back(*path);
    }
  }
}

// Returns false so that a step can fail and return in one statement. It leaves the record alone,
// so a failure before its removal can be taken up by the next recovery.
bool Fail(SaveRecovery& recovery, const CommitRecord& record, std::string reason) {
  recovery.outcome = SaveRecoveryOutcome::Failed;
  recovery.reason = std::move(reason);
  NameFiles(record, recovery);
  return false;
}

bool Move(SaveRecovery& recovery, const CommitRecord& record, const std::string& from,
          const std::string& to) {
  if (platform::ReplaceFile(from, to)) return true;
  return Fail(recovery, record, "cannot rename " + from + " to " + to);
}

// Does what the save had left to do: the earlier files aside, the new ones in place.
bool Complete(const CommitRecord& record, SaveRecovery& recovery) {
  for (const CommitMove& move : record.moves) {
    // The earlier file must go aside before the new one takes its name, or the move below would
    // overwrite it. It goes only while the new file is still under its partial name; after that,
    // the file under the final name is the new one. Each step looks at the disk first, so moves
    // made before the interruption are skipped. A retired file has no partial name and is only set
    // aside.
    if (!move.aside.empty() && !Exists(move.aside) && Exists(move.final) &&
        (move.partial.empty() || WhereIsNew(move) == NewAt::Partial)) {
      if (!Move(recovery, record, move.final, move.aside)) return false;
    }
    if (!move.partial.empty() && WhereIsNew(move) == NewAt::Partial) {
      if (!Move(recovery, record, move.partial, move.final)) return false;
    }
  }
  recovery.outcome = SaveRecoveryOutcome::Completed;
  return true;
}

// Undoes what the save had done: the new files out, the earlier ones back.
bool RollBack(const CommitRecord& record, SaveRecovery& recovery) {
  for (const CommitMove& move : record.moves) {
    const bool asideThere = !move.aside.empty() && Exists(move.aside);
    // The size alone does not prove that the file is the new one, as an earlier file may be just
    // as long. The proof is either that the earlier file is already aside, or that none is
    // recorded and the partial file has gone.
    if (!move.partial.empty() && Exists(move.final) && SizeOf(move.final) == move.bytes &&
        (asideThere || (move.aside.empty() && !Exists(move.partial)))) {
      // The new file took the name; anything else under it is no file of this save and stays.
      if (!Remove(move.final)) return Fail(recovery, record, "cannot remove " + move.final);
    }
    if (asideThere) {
      // Whatever still holds the name was not recognised as this save's file. The move would
      // replace it, so the rollback stops with both files intact.
      if (Exists(move.final))
        return Fail(recovery, record, move.final + " is in the way of the earlier file");
      if (!Move(recovery, record, move.aside, move.final)) return false;
    }
    // Counts an earlier file even if it had not been moved yet; it only chooses the wording in
    // RecoveryMessage.
    if (!move.aside.empty()) recovery.hadEarlierCopy = true;
    if (!move.partial.empty() && Exists(move.partial) && !Remove(move.partial))
      return Fail(recovery, record, "cannot remove " + move.partial);
  }
  recovery.outcome = SaveRecoveryOutcome::Restored;
  return true;
}

}  // namespace

std::string CommitRecordPath(const std::string& base) {
  return base + std::string(kCommitRecordSuffix);
}

// Writes the header, one line of five tab-separated fields for each move, and a closing line with
// the number of moves. Names that do not apply stay as empty fields, and a move without a partial
// name is a "retire". The closing count lets ParseCommitRecord notice lost lines.
std::string FormatCommitRecord(const CommitRecord& record) {
  std::string text = std::string(kHeader) + "\n";
  for (const CommitMove& move : record.moves) {
    text += move.partial.empty() ? "retire" : "new";
    text += "\t" + Escape(move.partial) + "\t" + Escape(move.final) + "\t" + Escape(move.aside) + "\t" +
            std::to_string(move.bytes) + "\n";
  }
  text += "end\t" + std::to_string(record.moves.size()) + "\n";
  return text;
}

// Accepts a record completely or not at all, since recovery renames and deletes by what it says.
// The text must have its final line break, the exact header, a matching count and only moves of
// the shapes FormatCommitRecord writes for files of this base.
std::optional<CommitRecord> ParseCommitRecord(std::string_view text, const std::string& base) {
  if (!text.ends_with('\n')) return std::nullopt;  // cut short
  const std::vector<std::string_view> lines = Split(text.substr(0, text.size() - 1), '\n');
  if (lines.size() < 2 || lines.front() != kHeader) return std::nullopt;
  const std::vector<std::string_view> end = Split(lines.back(), '\t');
  // Header and closing line are not moves: a record of two moves has four lines, and "end" must
  // say 4 - 2 = 2.
  if (end.size() != 2 || end[0] != "end" || ParseCount(end[1]) != lines.size() - 2) return std::nullopt;
  CommitRecord record;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::vector<std::string_view> fields = Split(lines[i], '\t');
    if (fields.size() != 5 || (fields[0] != "new" && fields[0] != "retire")) return std::nullopt;
    std::optional<std::string> partial = Unescape(fields[1]);
    std::optional<std::string> final = Unescape(fields[2]);
    std::optional<std::string> aside = Unescape(fields[3]);
    const std::optional<uint64_t> bytes = ParseCount(fields[4]);
    if (!partial || !final || !aside || !bytes) return std::nullopt;
    // Every file of a save lies beside its base: the names are taken in the base's folder as it is
    // spelled now (the save may have named it relatively, or the folder may have moved since).
    for (std::string* path : {&*partial, &*final, &*aside}) {
      if (!path->empty()) *path = FolderPart(base) + NameOf(*path);
    }
    const bool isNew = fields[0] == "new";
    // Only the image's own names, each piece under the form the save gives it.
    if (!IsFileOfBase(*final, base) || isNew == partial->empty()) return std::nullopt;
    if (isNew && (!IsLeftoverOf(*partial, *final) || !partial->ends_with(kPartialSuffix)))
      return std::nullopt;
    // A retired file is only set aside, so it needs an aside name, and there is no new file whose
    // size could be given.
    if (!isNew && (aside->empty() || *bytes != 0)) return std::nullopt;
    if (!aside->empty() && *aside != *final + std::string(kAsideSuffix)) return std::nullopt;
    record.moves.push_back(CommitMove{*partial, *final, *aside, *bytes});
  }
  return record;
}

// The text is completed under a partial name and then renamed, so a write cut short does not leave
// half a record under the name that recovery looks for.
bool WriteCommitRecord(const std::string& base, const CommitRecord& record, std::string& reason) {
  const std::string path = CommitRecordPath(base);
  const std::string temporary = path + std::string(kPartialSuffix);
  platform::RemoveFile(temporary);
  platform::OutputFile file;
  const std::string text = FormatCommitRecord(record);
  if (!file.Open(temporary) || !file.Write(std::string_view(text)) || !file.Close(true)) {
    reason = file.Reason().empty() ? "the commit record could not be written" : file.Reason();
    platform::RemoveFile(temporary);
    return false;
  }
  // The rename has to reach the disk as well, hence the folder sync. If either fails, both names
  // are removed, so that a save reported as failed does not leave a record for a later recovery to
  // act on.
  if (!platform::ReplaceFile(temporary, path) || !platform::SyncDirectory(platform::FolderOf(path))) {
    reason = "the commit record could not be put in place";
    platform::RemoveFile(temporary);
    platform::RemoveFile(path);
    return false;
  }
  return true;
}

bool IsLeftoverOf(const std::string& path, const std::string& finalName) {
  if (path == finalName + std::string(kAsideSuffix) || path == finalName + std::string(kPartialSuffix))
    return true;
  if (!path.starts_with(finalName + ".") || !path.ends_with(kPartialSuffix)) return false;
  const size_t tagStart = finalName.size() + 1;
  const size_t tagEnd = path.size() - kPartialSuffix.size();
  // For "disc.bin.4f2a" plus the suffix, the tag starts at 8 + 1 = 9 and ends at 13. The
  // comparison refuses an empty tag and keeps the subtraction from wrapping.
  return tagEnd > tagStart && IsHex(std::string_view(path).substr(tagStart, tagEnd - tagStart));
}

// Decides by spelling alone: the folder parts must be the same text, and what follows the base's
// name must be one of the endings listed here. A new kind of output file has to be added here, or
// recovery will refuse a record that names it.
bool IsFileOfBase(const std::string& path, const std::string& base) {
  if (FolderPart(path) != FolderPart(base)) return false;
  const std::string name = NameOf(path);
  const std::string stem = NameOf(base);
  // Every name starts with an empty stem, so a base without a file name would otherwise claim
  // unrelated files.
  if (stem.empty() || !name.starts_with(stem)) return false;
  const std::string_view rest = std::string_view(name).substr(stem.size());
  for (const std::string_view ending : {".bin", ".sub", ".cue", ".log", "_secure.log", "_rip.log",
                                        "_rip.failed.log", ".commit", " (tracks).cue"}) {
    if (rest == ending) return true;
  }
  const std::string rereads(kSecureRereadsSuffix);
  if (rest == rereads + ".bin" || rest == rereads + ".sub") return true;
  // "_trackN_pregap.bin"
  if (rest.starts_with("_track") && rest.ends_with("_pregap.bin")) {
    // 6 and 11 are the lengths of "_track" and "_pregap.bin". "_track12_pregap.bin" has 19
    // characters, which leaves 2 for "12". The two parts cannot overlap, so the subtraction does
    // not wrap.
    const std::string_view number = rest.substr(6, rest.size() - 6 - 11);
    if (AllDigits(number, 1, 2)) return true;
  }
  // Per-track files: " - NN.flac", " - NN - Title.wav" ...
  if (rest.starts_with(" - ") && rest.size() >= 5 && AllDigits(rest.substr(3, 2), 2, 2) &&
      (rest.ends_with(".flac") || rest.ends_with(".wav"))) {
    // What follows the two digits must be the extension or another " - ": " - 03.flac" and " - 03
    // - Title.wav" match, " - 03x.wav" does not.
    const std::string_view after = rest.substr(5);
    return after == ".flac" || after == ".wav" || after.starts_with(" - ");
  }
  return false;
}

SaveRecovery RecoverInterruptedSave(const std::string& base) {
  SaveRecovery recovery;
  recovery.recordPath = CommitRecordPath(base);
  if (Exists(recovery.recordPath)) {
    const std::optional<std::string> text = ReadSmallFile(recovery.recordPath);
    // A record that cannot be read, is too large or does not parse is handled the same way, as
    // damaged.
    const std::optional<CommitRecord> record = text ? ParseCommitRecord(*text, base) : std::nullopt;
    if (!record) {
      // Without a record to trust, any move could destroy the only whole copy.
      recovery.outcome = SaveRecoveryOutcome::Damaged;
      recovery.named.push_back(recovery.recordPath);
      ListLeftovers(base, recovery);
      for (const std::string& path : recovery.leftovers) {
        if (path != recovery.recordPath) recovery.named.push_back(path);
      }
      // The pieces were moved to named, to be shown. The list is emptied so that a caller passing
      // leftovers to RemoveLeftovers deletes none of them.
      recovery.leftovers.clear();
      return recovery;
    }
    bool whole = true;
    for (const CommitMove& move : record->moves) {
      // One new file that is missing or of the wrong size decides for all moves, so new and
      // earlier files are not mixed. Retired files have no new file and do not count.
      if (!move.partial.empty() && WhereIsNew(move) == NewAt::Missing) whole = false;
    }
    if (!(whole ? Complete(*record, recovery) : RollBack(*record, recovery))) return recovery;
    const std::string folder = platform::FolderOf(recovery.recordPath);
    // The order matters: first the moves reach the disk, then the record goes, then its removal
    // reaches the disk. Without the first sync, a power cut could lose the moves together with the
    // record that could repeat them.
    if (!platform::SyncDirectory(folder) || !Remove(recovery.recordPath) ||
        !platform::SyncDirectory(folder)) {
      Fail(recovery, *record, "cannot remove " + recovery.recordPath);
      return recovery;
    }
    // Once the record is gone the earlier files are no longer needed to undo anything.
    for (const CommitMove& move : record->moves) {
      // After a rollback these names are already free again. After a completed save the earlier
      // copy goes here, and a file that cannot be removed is picked up by ListLeftovers below.
      if (!move.aside.empty()) platform::RemoveFile(move.aside);
    }
  }
  // Without a record this is the only step. The pieces are only listed; deleting them is left to
  // RemoveLeftovers.
  ListLeftovers(base, recovery);
  return recovery;
}

// The texts for Damaged and Failed end in "Its files:", and the paths that belong under them are
// in recovery.named.
std::string RecoveryMessage(const SaveRecovery& recovery) {
  switch (recovery.outcome) {
    case SaveRecoveryOutcome::None:
      return {};
    case SaveRecoveryOutcome::Completed:
      return "An earlier save of this copy was interrupted: completed.";
    case SaveRecoveryOutcome::Restored:
      return recovery.hadEarlierCopy
                 ? "An earlier save of this copy was interrupted: the earlier copy was restored."
                 : "An earlier save of this copy was interrupted: its files were incomplete and were "
                   "removed.";
    case SaveRecoveryOutcome::Damaged:
      return "An earlier save of this copy was interrupted, and its record " + recovery.recordPath +
             " is damaged: nothing was changed. Its files:";
    case SaveRecoveryOutcome::Failed:
      return "An earlier save of this copy was interrupted and could not be settled (" + recovery.reason +
             "). Its files:";
  }
  return {};
}

// Returns the paths still on disk after the attempt; an empty result means that all are gone.
std::vector<std::string> RemoveLeftovers(const std::vector<std::string>& leftovers) {
  std::vector<std::string> kept;
  for (const std::string& path : leftovers) {
    if (!Remove(path)) kept.push_back(path);
  }
  return kept;
}

}  // namespace kestrune::rip
