// A save that was cut off while it moved its files into place (a crash, a power cut, a kill).
// Before its first rename the save writes a commit record beside the image: every file it moves,
// under its old and new names. Whoever meets that base again (the path question of a new copy,
// --verify of its CUE) finishes or undoes that save from the record, so that the image's names
// always hold one whole copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::rip {

// The accurate mode's secure re-reads lie in files of their own while it reads: base + this +
// ".bin" / ".sub" (under partial names; a crash can leave them).
inline constexpr std::string_view kSecureRereadsSuffix = "_secure-reads";

// The commit record of the save of base: base + this.
inline constexpr std::string_view kCommitRecordSuffix = ".commit";

// One file a save moves.
struct CommitMove {
  std::string partial;  // the new file under its partial name; "" for an earlier file the save retires
  std::string final;    // the file's name in the image
  std::string aside;    // where the earlier file under that name waits; "" when there was none
  uint64_t bytes = 0;   // the new file's size (0 for a retired file)
};

struct CommitRecord {
  std::vector<CommitMove> moves;
};

std::string CommitRecordPath(const std::string& base);

// The record as text, and back. ParseCommitRecord takes any bytes: nullopt when they are not a
// whole record, or when a file in it is not one of base's (a record names only the image's files,
// so that it can never make the program move anything else). The files are read as lying in base's
// folder, however the save spelled it.
std::string FormatCommitRecord(const CommitRecord& record);
std::optional<CommitRecord> ParseCommitRecord(std::string_view text, const std::string& base);

// Writes the record durably: under a temporary name, synced, renamed, its folder synced. False
// with the system's reason when any of it failed (nothing of it is left then).
[[nodiscard]] bool WriteCommitRecord(const std::string& base, const CommitRecord& record,
                                     std::string& reason);

// Whether path is a piece of an unfinished save of the file finalName: "<name>.partial",
// "<name>.<hex>.partial" or "<name>.before".
bool IsLeftoverOf(const std::string& path, const std::string& finalName);

// Whether path (a file in base's folder) is one of the files a copy under base writes: the
// image, its logs, pregap and per-track files, the commit record.
bool IsFileOfBase(const std::string& path, const std::string& base);

enum class SaveRecoveryOutcome {
  None,       // no record: nothing was interrupted (leftovers may still be listed)
  Completed,  // the interrupted save was finished: the new copy is in place
  Restored,   // it was undone: the earlier copy is back (or, with none, the new files are gone)
  Damaged,    // the record cannot be read: nothing was touched
  Failed,     // a rename of the recovery failed: the record stays for the next attempt
};

struct SaveRecovery {
  SaveRecoveryOutcome outcome = SaveRecoveryOutcome::None;
  bool hadEarlierCopy = false;  // Restored: whether the save replaced an earlier copy (now back)
  std::string recordPath;
  std::vector<std::string> named;  // Damaged, Failed: the files of the interrupted save
  std::string reason;              // Failed: what could not be done
  // Partial and aside files of base without a record: pieces of a save that ended before its
  // record was written or after it was removed. Never removed here.
  std::vector<std::string> leftovers;
};

// Finishes or undoes the interrupted save of base, when its record is there (the rule: when every
// new file is present and whole, under its partial or its final name, the save is finished;
// otherwise the earlier files are put back and the new ones removed), and lists the leftovers.
SaveRecovery RecoverInterruptedSave(const std::string& base);

// What the recovery did, in the words the user sees ("" for None).
std::string RecoveryMessage(const SaveRecovery& recovery);

// Removes the listed leftovers; the ones that could not be removed.
std::vector<std::string> RemoveLeftovers(const std::vector<std::string>& leftovers);

}  // namespace kestrune::rip
