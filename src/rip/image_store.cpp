/*
 * Stores a ripped image in files written under partial names and gives them their final names
 * together in Commit. Prepare plans the files, CreateFiles opens them, and Append adds sectors in
 * image order while recording where they went as segments. Find looks up those segments, so that
 * later reads and rewrites can turn a sector index into a file and an offset. The first failure
 * recorded during writing is kept in failure_ and makes later steps refuse to work. A store
 * destroyed without a successful Commit goes through Discard.
 */
#include "rip/image_store.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.hpp"
#include "platform/folder_entries.hpp"
#include "rip/interrupted_save.hpp"

namespace kestrune::rip {

namespace {

constexpr uint64_t kAudio = disc::kSectorBytes;
constexpr uint64_t kSub = disc::kSubchannelBytes;

}  // namespace

ImageStore::~ImageStore() {
  if (!committed_) Discard();
}

// Each File is allocated on its own, so references to it stay valid while files_ grows. Its index
// in files_ serves as its handle elsewhere.
ImageStore::File& ImageStore::AddFile(const std::string& finalPath, std::string failureWhat) {
  files_.push_back(std::make_unique<File>());
  files_.back()->finalPath = finalPath;
  files_.back()->failureWhat = std::move(failureWhat);
  return *files_.back();
}

bool ImageStore::FailWith(std::string what, const File& file) {
  // Later failures are often consequences of the first, so only the first is kept. The constant
  // false lets callers return this call directly.
  if (!failure_) failure_ = StoreFailure{std::move(what), file.finalPath, file.file.Reason()};
  return false;
}

bool ImageStore::CreateFile(File& file) {
  if (platform::IsLink(file.finalPath)) {
    if (!failure_)
      failure_ = StoreFailure{file.failureWhat, file.finalPath, "it is a symbolic link; not written through"};
    return false;
  }
  // This flag marks the partial file as the store's own, and Discard removes only files that carry
  // it.
  file.created = file.file.OpenPartialFor(file.finalPath);
  if (file.created) return true;
  return FailWith(file.failureWhat, file);
}

bool ImageStore::Create(const std::string& base, const disc::RipOptions& options,
                        const std::vector<disc::PlannedTrack>& plan) {
  Prepare(base, options, plan);
  return CreateFiles();
}

bool ImageStore::CreateFiles() {
  // From here on AddTextFile creates its file at once instead of leaving it to this loop.
  filesCreated_ = true;
  for (auto& file : files_) {
    // Files already created are skipped, so a further call does not open them a second time.
    if (!file->created && !CreateFile(*file)) return false;
  }
  return true;
}

std::vector<std::string> ImageStore::LinkedFinalPaths() const {
  std::vector<std::string> links;
  // FinalPaths also names the CUE, so a link in its place is found although no File exists for it
  // before Commit.
  for (const std::string& path : FinalPaths()) {
    if (platform::IsLink(path)) links.push_back(path);
  }
  return links;
}

void ImageStore::Prepare(const std::string& base, const disc::RipOptions& options,
                         const std::vector<disc::PlannedTrack>& plan) {
  // Must come before files_ is cleared, since Discard finds the partial files through it. It also
  // has to see the old keepPartials_, or partial files kept after a failed commit would be
  // deleted.
  Discard();
  files_.clear();
  segments_.clear();
  leftOut_.clear();
  failure_.reset();
  committed_ = false;
  inUse_ = false;
  keepPartials_ = false;
  keptAs_.clear();
  stored_ = 0;
  lastFound_ = 0;
  filesCreated_ = false;
  options_ = options;
  plan_ = plan;
  binFile_ = 0;
  AddFile(base + ".bin", "Error: Cannot create file: ");
  // An index of -1 means there is no such file, here and in pregapFileOf_.
  subFile_ = -1;
  if (options.includeSubchannel) {
    subFile_ = static_cast<int>(files_.size());
    AddFile(base + ".sub", "Error: Cannot create file: ");
  }
  // One entry per planned track; those left at -1 send their pregap sectors to the BIN.
  pregapFileOf_.assign(plan.size(), -1);
  if (options.pregapMode == disc::PregapMode::Separate) {
    for (size_t p = 0; p < plan.size(); ++p) {
      if (plan[p].pregapSectors == 0) continue;
      pregapFileOf_[p] = static_cast<int>(files_.size());
      AddFile(base + "_track" + std::to_string(plan[p].track->number) + "_pregap.bin",
              "Error: Cannot create pregap file: ");
    }
  }
}

bool ImageStore::Append(size_t planIndex, uint32_t lba, std::span<const uint8_t> sector) {
  if (failure_ || planIndex >= plan_.size() || sector.size() < kAudio) return false;
  const disc::PlannedTrack& planned = plan_[planIndex];
  // Sectors before the track's start belong to its pregap, but they leave the BIN only if the
  // track has a pregap file.
  const bool inPregapFile = pregapFileOf_[planIndex] >= 0 && lba < planned.track->start;
  const int audioFile = inPregapFile ? pregapFileOf_[planIndex] : binFile_;
  // Block n of the SUB is the subchannel of sector n of the BIN, data sectors included.
  const int subFile = !inPregapFile && subFile_ >= 0 && sector.size() >= kAudio + kSub ? subFile_ : -1;
  // A segment is a run of sectors lying one after another in the same files. Take a first track of
  // 1000 sectors and a second with 150 pregap sectors in a separate file: segments start at
  // indices 0, 1000 and 1150. The third has firstAudioRecord 1000, because the pregap took no room
  // in the BIN.
  Segment* last = segments_.empty() ? nullptr : &segments_.back();
  if (last == nullptr || last->planIndex != planIndex || last->audioFile != audioFile ||
      last->subFile != subFile) {
    // A pregap file is complete once its track's own sectors begin.
    if (last != nullptr && last->audioFile != binFile_ && last->audioFile != audioFile) {
      File& done = *files_[static_cast<size_t>(last->audioFile)];
      if (!done.file.Release()) return FailWith("Error: Cannot write file: ", done);
    }
    Segment next;
    next.firstIndex = stored_;
    next.planIndex = planIndex;
    next.audioFile = audioFile;
    // The file's sector count before the write is the record number this sector is about to get.
    next.firstAudioRecord = files_[static_cast<size_t>(audioFile)]->sectors;
    next.subFile = subFile;
    next.firstSubRecord = subFile >= 0 ? files_[static_cast<size_t>(subFile)]->sectors : 0;
    segments_.push_back(next);
    // push_back may have moved the segments, so the pointer is taken again.
    last = &segments_.back();
  }
  File& audio = *files_[static_cast<size_t>(audioFile)];
  if (!audio.file.Write(sector.first(kAudio))) return FailWith("Error: Cannot write file: ", audio);
  ++audio.sectors;
  if (subFile >= 0) {
    File& sub = *files_[static_cast<size_t>(subFile)];
    if (!sub.file.Write(sector.subspan(kAudio, kSub))) return FailWith("Error: Cannot write file: ", sub);
    ++sub.sectors;
  }
  // The sector is counted only after its audio and any subchannel are written, so Find does not
  // return one that was stored in part.
  ++last->count;
  ++stored_;
  return true;
}

const ImageStore::Segment* ImageStore::Find(size_t index) {
  if (index >= stored_) return nullptr;
  // Passes over the image go forward: the segment of the last look-up or the next one is usually it.
  for (size_t s = lastFound_; s < segments_.size() && s <= lastFound_ + 1; ++s) {
    const Segment& segment = segments_[s];
    if (index >= segment.firstIndex && index < segment.firstIndex + segment.count) {
      lastFound_ = s;
      return &segment;
    }
  }
  // Finds the first segment that starts after the index; the one before it holds the sector,
  // because segments follow each other without gaps. With starts 0, 1000 and 1150, index 1100
  // stops at 1150 and yields the segment starting at 1000.
  const auto after =
      std::upper_bound(segments_.begin(), segments_.end(), index,
                       [](size_t i, const Segment& segment) { return i < segment.firstIndex; });
  if (after == segments_.begin()) return nullptr;
  lastFound_ = static_cast<size_t>(after - segments_.begin()) - 1;
  return &segments_[lastFound_];
}

// Replaces a stored sector in place, so segments and counts stay as they are.
bool ImageStore::Rewrite(size_t index, std::span<const uint8_t> sector) {
  const Segment* segment = Find(index);
  if (failure_ || segment == nullptr || sector.size() < kAudio) return false;
  // The distance into the segment is the same in both files. In a segment with firstIndex 1150 and
  // firstAudioRecord 1000, index 1200 gives k = 50 and the audio offset 1050 * kAudio.
  const uint64_t k = index - segment->firstIndex;
  File& audio = *files_[static_cast<size_t>(segment->audioFile)];
  if (!audio.file.WriteAt((segment->firstAudioRecord + k) * kAudio, sector.first(kAudio)))
    return FailWith("Error: Cannot write file: ", audio);
  // A sector given without subchannel leaves the stored subchannel as it was.
  if (segment->subFile >= 0 && sector.size() >= kAudio + kSub) {
    File& sub = *files_[static_cast<size_t>(segment->subFile)];
    if (!sub.file.WriteAt((segment->firstSubRecord + k) * kSub, sector.subspan(kAudio, kSub)))
      return FailWith("Error: Cannot write file: ", sub);
  }
  return true;
}

bool ImageStore::Read(size_t index, std::span<uint8_t> sector) {
  const Segment* segment = Find(index);
  if (failure_ || segment == nullptr || sector.size() < kAudio) return false;
  const uint64_t k = index - segment->firstIndex;
  File& audio = *files_[static_cast<size_t>(segment->audioFile)];
  if (!audio.file.ReadAt((segment->firstAudioRecord + k) * kAudio, sector.first(kAudio)))
    return FailWith("Error: Cannot read file: ", audio);
  // The size of the caller's buffer decides whether the subchannel is wanted too.
  if (sector.size() < kAudio + kSub) return true;
  const std::span<uint8_t> subchannel = sector.subspan(kAudio, kSub);
  if (segment->subFile < 0) {
    // Sectors stored without subchannel read back as zeros, so the buffer keeps no bytes from an
    // earlier read.
    std::fill(subchannel.begin(), subchannel.end(), uint8_t{0});
    return true;
  }
  File& sub = *files_[static_cast<size_t>(segment->subFile)];
  if (!sub.file.ReadAt((segment->firstSubRecord + k) * kSub, subchannel))
    return FailWith("Error: Cannot read file: ", sub);
  return true;
}

// Cuts a range of sectors at segment borders and calls visit with the file, the offset in it, the
// offset in the caller's range and the length in bytes. With segments starting at 0, 1000 and
// 1150, a range of 300 sectors from 900 is visited as 100, 150 and 50 sectors. A false from visit
// ends the walk.
bool ImageStore::EachAudioPiece(size_t first, size_t count, const AudioVisit& visit) {
  size_t done = 0;
  while (done < count) {
    const Segment* segment = Find(first + done);
    if (failure_ || segment == nullptr) return false;
    const uint64_t k = first + done - segment->firstIndex;
    const size_t piece = std::min<size_t>(count - done, segment->count - k);
    File& file = *files_[static_cast<size_t>(segment->audioFile)];
    if (!visit(file, (segment->firstAudioRecord + k) * kAudio, done * kAudio, piece * kAudio)) return false;
    done += piece;
  }
  return true;
}

bool ImageStore::ReadAudio(size_t first, size_t count, std::span<uint8_t> audio) {
  if (audio.size() < count * kAudio) return false;
  return EachAudioPiece(first, count, [&](File& file, uint64_t offset, size_t at, size_t bytes) {
    // FailWith returns false, so a failed read is recorded and also stops the walk.
    return file.file.ReadAt(offset, audio.subspan(at, bytes)) || FailWith("Error: Cannot read file: ", file);
  });
}

bool ImageStore::WriteAudio(size_t first, size_t count, std::span<const uint8_t> audio) {
  if (audio.size() < count * kAudio) return false;
  return EachAudioPiece(first, count, [&](File& file, uint64_t offset, size_t at, size_t bytes) {
    return file.file.WriteAt(offset, audio.subspan(at, bytes)) ||
           FailWith("Error: Cannot write file: ", file);
  });
}

std::vector<ImageStore::AudioPiece> ImageStore::AudioPieces(size_t first, size_t count) {
  std::vector<AudioPiece> pieces;
  // Comparing with stored_ - first avoids the sum first + count, which could overflow.
  if (count == 0 || first >= stored_ || count > stored_ - first) return pieces;
  const bool whole =
      EachAudioPiece(first, count, [&pieces](File& file, uint64_t offset, size_t, size_t bytes) {
        // Segments also end at track borders where the BIN simply runs on. Pieces that touch in
        // the same file are joined, so two neighbouring tracks in the BIN give one piece. The
        // paths are final names, which the new files get only in Commit.
        if (!pieces.empty() && pieces.back().path == file.finalPath &&
            pieces.back().offset + pieces.back().bytes == offset) {
          pieces.back().bytes += bytes;
        } else {
          pieces.push_back(AudioPiece{file.finalPath, offset, bytes});
        }
        return true;
      });
  if (!whole) pieces.clear();
  return pieces;
}

uint32_t ImageStore::StoredBytes(size_t index) {
  const Segment* segment = Find(index);
  if (segment == nullptr) return 0;
  return segment->subFile >= 0 ? disc::kSectorWithSubBytes : disc::kSectorBytes;
}

std::vector<std::string> ImageStore::FinalPaths() const {
  std::vector<std::string> paths;
  for (const auto& file : files_) paths.push_back(file->finalPath);
  if (binFile_ >= 0) {
    const std::string& bin = files_[static_cast<size_t>(binFile_)]->finalPath;
    // Prepare ends the name with ".bin", so cutting four characters gives the base: "disc.bin"
    // becomes "disc.cue".
    paths.push_back(bin.substr(0, bin.size() - 4) + ".cue");
  }
  return paths;
}

std::vector<std::string> ImageStore::PregapFiles() const {
  std::vector<std::string> paths;
  for (const int f : pregapFileOf_) {
    if (f >= 0) paths.push_back(files_[static_cast<size_t>(f)]->finalPath);
  }
  return paths;
}

int ImageStore::AddTextFile(const std::string& finalPath) {
  if (failure_) return -1;
  File& file = AddFile(finalPath, "Error: Cannot create file: ");
  // Before CreateFiles has run the file is only listed, and CreateFiles opens it with the rest.
  if (filesCreated_ && !CreateFile(file)) return -1;
  return static_cast<int>(files_.size()) - 1;
}

bool ImageStore::WriteText(int handle, const std::function<bool(platform::OutputFile&)>& write) {
  if (failure_ || handle < 0 || static_cast<size_t>(handle) >= files_.size()) return false;
  File& file = *files_[static_cast<size_t>(handle)];
  // The conditions run in order: the file must be open, the callback must succeed, and closing
  // must succeed. As the file is closed here, a handle can be written only once, and a second call
  // records a failure.
  if (!file.file.IsOpen() || !write(file.file) || !file.file.Close(true))
    return FailWith("Error: Cannot write file: ", file);
  return true;
}

bool ImageStore::Rename(const std::string& from, const std::string& to) {
  // Only a file in use is worth waiting for; other failures return at once. There are at most
  // kInUseRetries + 1 attempts, with a pause between them. On failure inUse_ tells Commit which of
  // the two cases it was.
  for (uint32_t attempt = 0;; ++attempt) {
    const platform::MoveOutcome outcome = rename_ ? rename_(from, to) : platform::MoveOver(from, to);
    if (outcome == platform::MoveOutcome::Moved) return true;
    if (outcome != platform::MoveOutcome::InUse || attempt >= kInUseRetries) {
      inUse_ = outcome == platform::MoveOutcome::InUse;
      return false;
    }
    platform::SleepMs(kInUseRetryMs);
  }
}

// Closes the files, writes the CUE, checks all names and writes the commit record before it
// touches a final name, so a failure up to there leaves the earlier copy in place. Then the old
// files move aside and the new ones take their names, and a failure in that part goes through
// rollBack.
bool ImageStore::Commit(std::string_view cueSheet) {
  if (failure_ || files_.empty()) return false;
  const std::string bin = files_[static_cast<size_t>(binFile_)]->finalPath;
  const std::string cuePath = bin.substr(0, bin.size() - 4) + ".cue";
  // Every file complete and on the disk before any name changes: a crash after the renames must
  // not find a name that points at data still in the system's cache.
  for (auto& file : files_) {
    if (file->file.IsOpen() && !file->file.Close(true)) return FailWith("Error: Cannot write file: ", *file);
  }
  // The CUE joins files_ last, so it also takes its final name last. It must be added before the
  // vectors below are sized by files_.
  File& cue = AddFile(cuePath, "Error: Cannot create file: ");
  if (!CreateFile(cue)) return false;
  if (!cue.file.Write(cueSheet) || !cue.file.Close(true)) return FailWith("Error: Cannot write file: ", cue);
  const std::string folder = platform::FolderOf(bin);
  // The partial names themselves must be on the disk before the renames build on them.
  if (!platform::SyncDirectory(folder)) {
    failure_ = StoreFailure{"Error: Cannot write file: ", bin, "the folder could not be synced"};
    return false;
  }

  // The earlier copy's files go aside, then the new ones take their names. Any failure puts back
  // what was moved, in reverse order.
  std::vector<std::string> asideOf(files_.size());  // "" where nothing was there before
  // Shares its index with files_ and asideOf; together they tell rollBack which moves to undo.
  std::vector<bool> placed(files_.size(), false);
  std::vector<std::string> retiredAside(retired_.size());  // "" where it was not there
  // What each rename will be, first: a name taken by a folder fails the save before anything moves,
  // and the commit record can name every move before the first.
  CommitRecord record;
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& file = *files_[i];
    // A link under a final name is neither moved aside nor written through.
    if (platform::IsLink(file.finalPath)) {
      failure_ =
          StoreFailure{"Error: Cannot replace file: ", file.finalPath, "it is a symbolic link; not replaced"};
      return false;
    }
    if (!platform::PathExists(file.finalPath)) continue;
    if (platform::GetPathKind(file.finalPath) != platform::PathKind::File) {
      failure_ = StoreFailure{"Error: Cannot replace file: ", file.finalPath, ""};
      return false;
    }
    asideOf[i] = file.finalPath + std::string(kAsideSuffix);
  }
  // Retired files are moved aside without a successor. A name that is missing, a link or not a
  // regular file is left alone.
  for (size_t i = 0; i < retired_.size(); ++i) {
    if (!platform::IsLink(retired_[i]) && platform::GetPathKind(retired_[i]) == platform::PathKind::File)
      retiredAside[i] = retired_[i] + std::string(kAsideSuffix);
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& file = *files_[i];
    // A partial file that has disappeared is noticed here, while nothing has been moved yet.
    const std::optional<uint64_t> bytes = platform::RegularFileSize(file.PartialPath());
    if (!bytes) {
      failure_ = StoreFailure{"Error: Cannot write file: ", file.finalPath, "the file written is gone"};
      return false;
    }
    record.moves.push_back(CommitMove{file.PartialPath(), file.finalPath, asideOf[i], *bytes});
  }
  for (size_t i = 0; i < retired_.size(); ++i) {
    // The empty partial path and the size 0 stand for a move that puts no new file in place.
    if (!retiredAside[i].empty()) record.moves.push_back(CommitMove{"", retired_[i], retiredAside[i], 0});
  }
  // A crash from here on leaves the record, and whoever meets this base next finishes or undoes
  // the save from it (RecoverInterruptedSave).
  const std::string base = bin.substr(0, bin.size() - 4);
  std::string recordReason;
  if (!WriteCommitRecord(base, record, recordReason)) {
    failure_ = StoreFailure{"Error: Cannot write file: ", CommitRecordPath(base), recordReason};
    return false;
  }

  // KESTRUNE_TEST_KILL_AT_RENAME=N exists for the tests only: the process ends at once, as in a
  // crash, right before the Nth rename of the commit.
  uint64_t killAt = 0;
  if (const char* kill = std::getenv("KESTRUNE_TEST_KILL_AT_RENAME"))
    killAt = std::strtoull(kill, nullptr, 10);
  uint64_t renames = 0;
  auto move = [&](const std::string& from, const std::string& to) {
    // The count is raised before the comparison and so starts at 1; killAt stays 0 without the
    // variable and does not match. Renames made by rollBack bypass this lambda and are not
    // counted.
    if (++renames == killAt) std::_Exit(kKilledAtRenameExitCode);
    return Rename(from, to);
  };

  auto rollBack = [&](std::string what, const std::string& path) {
    std::string reason;
    // For each file the new one must leave the final name before the earlier one can return to it.
    for (size_t i = files_.size(); i-- > 0;) {
      const File& file = *files_[i];
      // If the new file cannot go back to its partial name it is deleted, because the final name
      // has to be free for the earlier file.
      if (placed[i] && !Rename(file.finalPath, file.PartialPath())) platform::RemoveFile(file.finalPath);
      // asideOf was filled for all files before the first move, so the existence check passes over
      // those whose turn had not come.
      if (!asideOf[i].empty() && platform::PathExists(asideOf[i]) && !Rename(asideOf[i], file.finalPath)) {
        reason = "the earlier file is kept as " + asideOf[i];
      }
    }
    for (size_t i = retired_.size(); i-- > 0;) {
      if (!retiredAside[i].empty() && platform::PathExists(retiredAside[i]) &&
          !Rename(retiredAside[i], retired_[i]))
        reason = "the earlier file is kept as " + retiredAside[i];
    }
    // Once every earlier file is back the record has nothing left to undo; otherwise it stays, and
    // with this save's partial files gone the next meeting with the base puts the rest back.
    if (platform::SyncDirectory(folder) && reason.empty()) {
      platform::RemoveFile(CommitRecordPath(base));
      (void)platform::SyncDirectory(folder);
    }
    failure_ = StoreFailure{std::move(what), path, reason};
    // Only a file in use stopped a complete copy: it stays under its partial names, said where.
    if (inUse_ && reason.empty()) {
      failure_->reason = "it is in use by another program (a player, an indexer, an anti-virus?)";
      // Makes Discard leave the partial files, and keptAs_ pairs each final name with the partial
      // name that now holds the data.
      keepPartials_ = true;
      for (const auto& file : files_) {
        if (file->created && platform::PathExists(file->PartialPath()))
          keptAs_.emplace_back(file->finalPath, file->PartialPath());
      }
    }
    return false;
  };
  for (size_t i = 0; i < files_.size(); ++i) {
    if (asideOf[i].empty()) continue;
    if (!move(files_[i]->finalPath, asideOf[i])) {
      const std::string path = files_[i]->finalPath;
      // The move failed, so the earlier file still has its own name and rollBack has nothing to
      // restore for it.
      asideOf[i].clear();
      return rollBack("Error: Cannot replace file: ", path);
    }
  }
  for (size_t i = 0; i < retired_.size(); ++i) {
    if (retiredAside[i].empty()) continue;
    if (!move(retired_[i], retiredAside[i])) {
      retiredAside[i].clear();
      return rollBack("Error: Cannot replace file: ", retired_[i]);
    }
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    const File& file = *files_[i];
    if (!move(file.PartialPath(), file.finalPath))
      return rollBack("Error: Cannot create file: ", file.finalPath);
    // Set only after the rename, so that rollBack does not treat an earlier file under this name
    // as a new one.
    placed[i] = true;
  }
  // Until the new names are synced the save can still be undone, so a failure here rolls back as
  // well.
  if (!platform::SyncDirectory(folder)) return rollBack("Error: Cannot write file: ", bin);
  // The new copy counts as saved from here on. What follows is cleanup, and its failures do not
  // change the result.
  committed_ = true;
  // The record goes before the earlier files: while it is there, they are what undoing needs.
  platform::RemoveFile(CommitRecordPath(base));
  // If the record is still there, or its removal could not be synced, the earlier files stay
  // aside, because a recovery working from the record would need them.
  if (platform::PathExists(CommitRecordPath(base)) || !platform::SyncDirectory(folder)) return true;
  for (const std::vector<std::string>* asides : {&asideOf, &retiredAside}) {
    for (const std::string& aside : *asides) {
      if (!aside.empty()) platform::RemoveFile(aside);
    }
  }
  return true;
}

void ImageStore::Discard() {
  for (auto& file : files_) {
    // Closed before removal, since some systems refuse to delete a file that is open.
    if (file->file.IsOpen()) (void)file->file.Close();
    // Only a name this store created: a failed open's name may be somebody else's file.
    if (file->created && !keepPartials_) platform::RemoveFile(file->PartialPath());
    // A second Discard then finds nothing to remove, for example when the destructor runs after an
    // explicit call.
    file->created = false;
  }
}

}  // namespace kestrune::rip
