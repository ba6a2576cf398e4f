// The image of a copy as it is read: every sector goes to its place in the image's files the
// moment the engine has it (the audio to the BIN or, for separate pregaps, to the track's pregap
// file; the raw subchannel of every sector of the BIN to the SUB). The files carry the partial suffix
// until the save renames them all at once, so a copy that fails or is cancelled leaves nothing
// under the image's names. A sector read again later is rewritten where it lies, and every later
// pass (offset correction, checksums) reads the files back instead of keeping the disc in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disc/rip_plan.hpp"
#include "platform/output_file.hpp"

namespace kestrune::rip {

// The files of a save are written under partial names of their own (platform::PartialNameFor) and
// renamed to their names once every one of them is complete, so a failed save never leaves a short
// image (nor destroys an earlier one).
using platform::kPartialSuffix;
// While a save moves its files into place, the files of an earlier copy under the same names wait
// under this suffix; they are restored when the save fails and removed once it has worked.
inline constexpr std::string_view kAsideSuffix = ".before";
// The exit code of a process the tests end in the middle of a commit (see Commit).
inline constexpr int kKilledAtRenameExitCode = 86;

// What went wrong with one of the image's files, worded for the user.
struct StoreFailure {
  std::string what;  // "Error: Cannot create file: ", "Error: Cannot write file: " ...
  std::string path;  // the file's final name
  std::string reason;
};

// How long a save waits for a file another program holds open before it gives up on it.
inline constexpr uint32_t kInUseRetries = 20;
inline constexpr uint32_t kInUseRetryMs = 250;

class ImageStore {
 public:
  ImageStore() = default;
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;
  ~ImageStore();  // removes the partial files unless they were committed

  // Creates base + ".bin", + ".sub" (with subchannel) and, for separate pregaps, base + "_trackN_
  // pregap.bin" for each planned track with a pregap, all under partial names. False when one
  // cannot be created (Failure() says which); nothing is left behind then. Prepare and then
  // CreateFiles.
  [[nodiscard]] bool Create(const std::string& base, const disc::RipOptions& options,
                            const std::vector<disc::PlannedTrack>& plan);
  // Names the files without creating any (FinalPaths() lists them), so that the question whether
  // to overwrite an earlier copy is asked before anything of this one is on the disk.
  void Prepare(const std::string& base, const disc::RipOptions& options,
               const std::vector<disc::PlannedTrack>& plan);
  // Creates every file named so far under its partial name; false as Create.
  [[nodiscard]] bool CreateFiles();
  // The final names among FinalPaths() that are links (never written through nor replaced).
  std::vector<std::string> LinkedFinalPaths() const;

  // Stores the next sector of planned track planIndex (2,352 bytes, or 2,448 with subchannel).
  // False when the files cannot take it; the store is then failed for good.
  [[nodiscard]] bool Append(size_t planIndex, uint32_t lba, std::span<const uint8_t> sector);
  // A sector of the plan that is not in the image (ascending LBAs).
  void NoteLeftOut(uint32_t lba) { leftOut_.push_back(lba); }

  // Rewrites stored sector `index` (audio and, where it has one, subchannel).
  [[nodiscard]] bool Rewrite(size_t index, std::span<const uint8_t> sector);
  // Reads stored sector `index` back: its audio, then its subchannel when the buffer has room
  // (zero where the sector has none).
  [[nodiscard]] bool Read(size_t index, std::span<uint8_t> sector);
  // The 2,352 audio bytes of `count` stored sectors from `first`, one after the other.
  [[nodiscard]] bool ReadAudio(size_t first, size_t count, std::span<uint8_t> audio);
  [[nodiscard]] bool WriteAudio(size_t first, size_t count, std::span<const uint8_t> audio);

  // Where the audio of stored sectors [first, first + count) lies in the image's files (by their
  // final names, for reading a saved image back): runs of whole sectors, in order. Empty when the
  // range is not all stored.
  struct AudioPiece {
    std::string path;
    uint64_t offset = 0;
    uint64_t bytes = 0;
  };
  std::vector<AudioPiece> AudioPieces(size_t first, size_t count);

  size_t Stored() const { return stored_; }
  // 2,448 for a stored sector whose subchannel is kept, 2,352 for the others (0 past the end).
  uint32_t StoredBytes(size_t index);
  const std::vector<uint32_t>& LeftOut() const { return leftOut_; }
  const std::vector<disc::PlannedTrack>& Plan() const { return plan_; }
  const disc::RipOptions& Options() const { return options_; }
  const std::optional<StoreFailure>& Failure() const { return failure_; }
  // The complete new copy, kept under its partial names when only a file in use stopped the save
  // (a long secure rip is not thrown away for a player holding the earlier BIN): each final name
  // with the name it is kept under.
  const std::vector<std::pair<std::string, std::string>>& KeptAsPartial() const { return keptAs_; }
  // The pregap files, in the order they were created.
  std::vector<std::string> PregapFiles() const;
  // Every file the save will leave under its final name, the CUE sheet included, in creation order.
  std::vector<std::string> FinalPaths() const;

  // A text file that belongs to the save (a log): created under a partial name with the others
  // (at once when they already are), so that a save that cannot happen fails before the disc is
  // read, and written by WriteText before Commit. -1 when it cannot be created (Failure() says why).
  [[nodiscard]] int AddTextFile(const std::string& finalPath);
  // Writes the whole text file; write returns false when a write failed.
  [[nodiscard]] bool WriteText(int handle, const std::function<bool(platform::OutputFile&)>& write);

  // A file an earlier copy under these names left that this save does not write (a log of
  // another engine, a subchannel or pregap file): it goes with the commit, and stays when the
  // save fails.
  void RetireWithCommit(std::string path) { retired_.push_back(std::move(path)); }

  // Adds the CUE sheet, completes every file (synced to the disk) and moves them all to their
  // final names. All or nothing: the files of an earlier copy under those names are kept aside
  // until every new file is in place, and put back when any step fails. False (Failure() says
  // why) when any of it fails; the earlier copy is then as it was, and nothing of this save is
  // left.
  [[nodiscard]] bool Commit(std::string_view cueSheet);

  // Removes the partial files at once, for a program that ends without unwinding; nothing once
  // committed.
  void Abandon() {
    if (!committed_) Discard();
  }

  // How a file is moved over another (tests stand in a failing one, or one held open).
  using RenameFunction = std::function<platform::MoveOutcome(const std::string& from, const std::string& to)>;
  void SetRename(RenameFunction rename) { rename_ = std::move(rename); }

 private:
  struct File {
    std::string finalPath;
    std::string failureWhat;  // how a failure to create it is worded
    platform::OutputFile file;
    bool created = false;  // the partial name is this store's own
    uint64_t sectors = 0;  // records of this file written so far
    const std::string& PartialPath() const { return file.Path(); }
  };
  // A run of stored sectors that lie one after the other in one audio file (and in the SUB).
  struct Segment {
    size_t firstIndex = 0;
    size_t count = 0;
    size_t planIndex = 0;
    int audioFile = -1;
    uint64_t firstAudioRecord = 0;
    int subFile = -1;  // -1: no subchannel kept for these sectors
    uint64_t firstSubRecord = 0;
  };

  File& AddFile(const std::string& finalPath, std::string failureWhat);
  // Calls visit(file, offset in it, offset in the caller's buffer, bytes) for each run of the
  // stored sectors [first, first + count) that lies in one audio file; false when a visit fails.
  using AudioVisit = std::function<bool(File& file, uint64_t offset, size_t at, size_t bytes)>;
  bool EachAudioPiece(size_t first, size_t count, const AudioVisit& visit);
  bool CreateFile(File& file);
  bool FailWith(std::string what, const File& file);
  const Segment* Find(size_t index);
  void Discard();
  // A move; one of a file in use is tried again for a few seconds (inUse_ says when it never worked).
  bool Rename(const std::string& from, const std::string& to);

  disc::RipOptions options_;
  std::vector<disc::PlannedTrack> plan_;
  std::vector<std::unique_ptr<File>> files_;
  int binFile_ = -1;
  int subFile_ = -1;
  std::vector<int> pregapFileOf_;  // per planned track, -1 when its pregap stays in the BIN
  std::vector<Segment> segments_;
  size_t lastFound_ = 0;
  size_t stored_ = 0;
  std::vector<uint32_t> leftOut_;
  std::optional<StoreFailure> failure_;
  bool committed_ = false;
  bool filesCreated_ = false;
  bool inUse_ = false;
  bool keepPartials_ = false;  // the failed save's files stay under their partial names
  std::vector<std::pair<std::string, std::string>> keptAs_;
  RenameFunction rename_;
  std::vector<std::string> retired_;
};

}  // namespace kestrune::rip
