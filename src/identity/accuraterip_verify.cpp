/*
 * Compares the checksums of a disc's audio with the records of its dBAR file and words the outcome
 * for the user. Audio comes in batches of sectors from the caller's reader and goes through an
 * accumulator that sums v1 and v2 together; both sums are then looked up among the entries for the
 * track's position. When neither is found, the checksum of one sector inside the track is tried at
 * many shifts, and the nearest shifts that match are tested on the whole track. The text functions
 * at the end work from the finished results alone.
 */
#include "identity/accuraterip_verify.hpp"

#include <algorithm>
#include <map>

#include "drive/bytes.hpp"
#include "platform/http.hpp"

namespace kestrune::identity {

namespace {

// NotComparedReason recognises this text by comparing it with the stored reason, so
// FetchDbarAnswer has to set the reason from this same constant.
constexpr const char* kNoAudioTracks = "the disc has no audio tracks";
constexpr int64_t kFramesPerSector = disc::kFramesPerSector;
constexpr uint32_t kSectorBytes = disc::kSectorBytes;
constexpr uint32_t kReadBatchSectors = 64;
// Distinct shifts tried on the whole track for one track; a frame-450 checksum that agrees at
// more places than this belongs to audio too regular to tell pressings apart.
constexpr size_t kMaxShiftCandidates = 8;

// Rounds towards minus infinity, where plain division rounds towards zero; b must be positive. A
// shift can put a track's first frame before LBA 0: with 588 frames to a sector, frame -1 gives
// -((1 + 587) / 588) = -1, the sector that holds it, and not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The frames [begin, end) of the disc (positions in frames from LBA 0) through `reader`, in
// batches, each handed to `take` with the position of its first frame.
void ReadFrames(const DiscAudioReader& reader, int64_t begin, int64_t end,
                const std::function<void(int64_t at, std::span<const uint8_t>)>& take) {
  if (end <= begin) return;
  std::vector<uint8_t> batch(size_t{kReadBatchSectors} * kSectorBytes);
  const int64_t lastLba = FloorDiv(end - 1, kFramesPerSector);
  // Whole sectors are read and the ends cut off afterwards. For the frames from -10 up to 600 the
  // loop reads sectors -1 to 1 in one batch that begins at frame -588, leaves out its first 578
  // frames and hands on the next 610.
  for (int64_t lba = FloorDiv(begin, kFramesPerSector); lba <= lastLba;) {
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(kReadBatchSectors, lastLba - lba + 1));
    const std::span<uint8_t> bytes = std::span(batch).first(size_t{count} * kSectorBytes);
    // Clears the previous batch, so that bytes the reader leaves unwritten count as silence and
    // not as old audio.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    reader(lba, count, bytes);
    const int64_t first = lba * kFramesPerSector;
    const int64_t from = std::max(begin, first);
    const int64_t to = std::min(end, first + int64_t{count} * kFramesPerSector);
    take(from, std::span<const uint8_t>(bytes).subspan(static_cast<size_t>(from - first) * 4,
                                                       static_cast<size_t>(to - from) * 4));
    lba += count;
  }
}

// An entry with confidence 0 is treated as absent, so a track that has only such entries is
// reported as not in the database.
bool Counts(const DbarEntry& entry) {
  return entry.confidence > 0;
}

// The frame-450 checksums of a track at every shift up to kPressingSearchFrames; empty for a track
// without a sector 450.
std::vector<uint32_t> TrackFrame450Crcs(const DiscAudioReader& reader, const AccurateRipTrack& track) {
  if (track.Sectors() <= kFrame450Sector) return {};
  // Rounds the search range up to whole sectors, so that the window holds the sector at every
  // shift up to the limit in both directions. A range of 600 frames would need (600 + 587) / 588 =
  // 2 sectors on each side.
  const int64_t margin = (kPressingSearchFrames + kFramesPerSector - 1) / kFramesPerSector;
  const int64_t sector450 = (int64_t{track.start} + kFrame450Sector) * kFramesPerSector;
  const int64_t begin = sector450 - margin * kFramesPerSector;
  const int64_t end = sector450 + (margin + 1) * kFramesPerSector;
  std::vector<uint8_t> audio;
  audio.reserve(static_cast<size_t>(end - begin) * 4);
  ReadFrames(reader, begin, end, [&audio](int64_t, std::span<const uint8_t> frames) {
    audio.insert(audio.end(), frames.begin(), frames.end());
  });
  // The start is passed relative to the unshifted sector, so it is negative by the margin in
  // frames.
  return Frame450CrcsAtShifts(audio, begin - sector450, kPressingSearchFrames);
}

// The shifts at which the track's frame-450 checksum equals a record's, nearest 0 first.
std::vector<int32_t> ShiftCandidates(const std::vector<uint32_t>& frame450,
                                     const std::vector<DbarEntry>& entries) {
  std::vector<int32_t> shifts;
  for (size_t i = 0; i < frame450.size(); ++i) {
    const int32_t shift = static_cast<int32_t>(i) - kPressingSearchFrames;
    // Shift 0 is the track as it was read, whose full checksums VerifyTrackSums has already failed
    // to find.
    if (shift == 0) continue;
    for (const DbarEntry& entry : entries) {
      // Zero stands for an entry without this checksum, as in the short form, and also for a shift
      // that Frame450CrcsAtShifts could not compute; the test keeps the two from matching each
      // other. The break lists a shift once, however many records agree.
      if (entry.frame450Crc != 0 && entry.frame450Crc == frame450[i]) {
        shifts.push_back(shift);
        break;
      }
    }
  }
  // The order matters because the caller tries only the first kMaxShiftCandidates. Shifts found as
  // -30, -6, 6 come out as -6, 6, -30: the stable sort leaves the negative one of an equally
  // distant pair in front.
  std::stable_sort(shifts.begin(), shifts.end(),
                   [](int32_t a, int32_t b) { return std::abs(a) < std::abs(b); });
  return shifts;
}

// Several records can hold the same checksum for a track, so their confidences are added: entries
// of 12 and 5 give 17. A result of 0 means no match, which holds because entries with confidence 0
// were filtered out before.
uint32_t ConfidenceHolding(const std::vector<DbarEntry>& entries, uint32_t crc) {
  uint32_t sum = 0;
  for (const DbarEntry& entry : entries) {
    if (entry.crc == crc) sum += entry.confidence;
  }
  return sum;
}

}  // namespace

// Takes checksums already computed at shift 0, so audio is read here only when neither of them is
// found. `tracks` must be the whole disc's list even if one track is verified, since the shifted
// sums need it to tell the first and last track.
TrackVerification VerifyTrackSums(const DiscAudioReader& reader, const std::vector<AccurateRipTrack>& tracks,
                                  const AccurateRipTrack& track, const TrackCrcPair& crcs,
                                  const DbarFile& file) {
  TrackVerification v;
  v.trackNumber = track.number;
  v.position = track.position;
  v.crcs = crcs;

  // This track's entry of every record that has one.
  std::vector<DbarEntry> entries;
  for (const DbarRecord& record : file.records) {
    // Positions count from 1 and entries from 0. The bounds are tested first because the index in
    // Counts depends on them.
    if (track.position >= 1 && track.position <= record.entries.size() &&
        Counts(record.entries[track.position - 1]))
      entries.push_back(record.entries[track.position - 1]);
  }
  if (entries.empty()) {
    v.verdict = TrackVerdict::NotInDatabase;
    return v;
  }

  const uint32_t v1 = ConfidenceHolding(entries, v.crcs.v1);
  const uint32_t v2 = ConfidenceHolding(entries, v.crcs.v2);
  if (v1 > 0 || v2 > 0) {
    // Audio whose products all fit 32 bits has equal checksums; v2 is then the one named.
    v.verdict = TrackVerdict::Accurate;
    v.version = v1 > v2 ? 1 : 2;
    v.confidence = std::max(v1, v2);
    return v;
  }

  const std::vector<int32_t> shifts = ShiftCandidates(TrackFrame450Crcs(reader, track), entries);
  // Each candidate costs a read of the whole track, hence the limit.
  for (size_t i = 0; i < shifts.size() && i < kMaxShiftCandidates; ++i) {
    const TrackCrcPair shifted = TrackCrcsAtShift(reader, tracks, track, shifts[i]);
    const uint32_t confidence =
        std::max(ConfidenceHolding(entries, shifted.v1), ConfidenceHolding(entries, shifted.v2));
    // The comparison is strict, so of two shifts with equal confidence the earlier one, nearer to
    // 0, stays. A shift that matched on the single sector but whose full checksums are in no entry
    // has confidence 0 and cannot win.
    if (confidence > v.confidence) {
      v.verdict = TrackVerdict::AccurateAtOffset;
      v.offset = shifts[i];
      v.confidence = confidence;
    }
  }
  if (v.verdict == TrackVerdict::AccurateAtOffset) return v;

  v.verdict = TrackVerdict::NotAccurate;
  // The total over all entries of this track, which TrackVerdictText gives as the number of rips
  // with other audio.
  for (const DbarEntry& entry : entries) v.confidence += entry.confidence;
  return v;
}

namespace {

TrackVerification VerifyTrack(const DiscAudioReader& reader, const std::vector<AccurateRipTrack>& tracks,
                              const AccurateRipTrack& track, const DbarFile& file) {
  return VerifyTrackSums(reader, tracks, track, TrackCrcsAtShift(reader, tracks, track, 0), file);
}

// to_string writes the minus itself, so only the plus is added: 6 becomes "+6", while 0 stays "0".
std::string Signed(int32_t value) {
  return (value > 0 ? "+" : "") + std::to_string(value);
}

}  // namespace

// Positions count from 1 at the start of this sector, not of the track, and the sum wraps at 32
// bits. Frames of value 3 and 5 followed by silence give 1 × 3 + 2 × 5 = 13. Less than a whole
// sector gives 0, the value that ShiftCandidates never matches.
uint32_t Frame450Crc(std::span<const uint8_t> frames) {
  if (frames.size() < size_t{kFramesPerSector} * 4) return 0;
  uint32_t crc = 0;
  for (uint32_t i = 0; i < kFramesPerSector; ++i) crc += (i + 1) * drive::GetLe32(frames, size_t{i} * 4);
  return crc;
}

std::vector<uint32_t> Frame450CrcsAtShifts(std::span<const uint8_t> audio, int64_t audioStart,
                                           int32_t maxShift) {
  if (maxShift < 0) return {};
  // One slot for each shift, at index shift + maxShift, so slot 0 belongs to -maxShift and the
  // middle one to shift 0. A slot keeps its 0 when the audio does not hold the whole sector at
  // that shift.
  std::vector<uint32_t> crcs(2 * static_cast<size_t>(maxShift) + 1, 0);
  const int64_t frames = static_cast<int64_t>(audio.size() / 4);
  for (int32_t shift = -maxShift; shift <= maxShift; ++shift) {
    // Turns the shift into a frame index within the audio: with audioStart -1176 and shift -5 the
    // sector begins at frame 1171.
    const int64_t at = shift - audioStart;
    if (at < 0 || at + kFramesPerSector > frames) continue;
    crcs[static_cast<size_t>(shift + maxShift)] =
        Frame450Crc(audio.subspan(static_cast<size_t>(at) * 4, size_t{kFramesPerSector} * 4));
  }
  return crcs;
}

AccurateRipAccumulator::AccurateRipAccumulator(uint64_t trackFrames, bool firstTrack, bool lastTrack)
    : counted_(AccurateRipCountedFrames(trackFrames, firstTrack, lastTrack)) {}

// Adds a piece whose first frame has the given 0-based position in the track. Pieces must come in
// rising order, though they may overlap: after frames 0 to 999, a piece of 300 frames at 900 adds
// only 1000 to 1199. Frames skipped by a jump forward cannot be supplied later, because position_
// has passed them. Bytes of an incomplete last frame are ignored.
void AccurateRipAccumulator::AddAt(uint64_t position, std::span<const uint8_t> audio) {
  const uint64_t end = position + audio.size() / 4;
  // Frames before the end of the previous piece were counted already.
  const uint64_t first = std::max(position, position_);
  position_ = std::max(position_, end);
  // Only the frames inside the counted range enter the sums; within it the loop has no branch, so
  // it runs as wide as the processor allows.
  const uint64_t from = std::max(first, counted_.from);
  const uint64_t to = std::min(end, counted_.to);
  uint32_t v1 = v1_;
  uint32_t v2 = v2_;
  const uint8_t* data = audio.data();
  for (uint64_t p = from; p < to; ++p) {
    const uint8_t* frame = data + (p - position) * 4;
    const uint32_t value = uint32_t{frame[0]} | (uint32_t{frame[1]} << 8) | (uint32_t{frame[2]} << 16) |
                           (uint32_t{frame[3]} << 24);
    // Widening before the multiplication keeps the high half, which v2 needs. Position 3 with
    // value 0x80000000 gives 0x180000000: v1 gains 0x80000000, v2 gains that plus the high half 1,
    // so 0x80000001.
    const uint64_t product = uint64_t{static_cast<uint32_t>(p + 1)} * value;
    v1 += static_cast<uint32_t>(product);
    v2 += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
  v1_ = v1;
  v2_ = v2;
}

// Moves the window over the disc's audio while the numbering and the skipped frames stay those of
// the unshifted track. A shift of +6 starts 6 frames later and takes in 6 frames beyond the
// track's end; a negative one takes in frames before its start. The last track is told by
// comparing its position with tracks.size(), so a shortened list would leave the end frames out on
// the wrong track.
TrackCrcPair TrackCrcsAtShift(const DiscAudioReader& reader, const std::vector<AccurateRipTrack>& tracks,
                              const AccurateRipTrack& track, int32_t shift) {
  const uint64_t frames = uint64_t{track.Sectors()} * kFramesPerSector;
  AccurateRipAccumulator sums(frames, track.position == 1, track.position == tracks.size());
  const int64_t begin = int64_t{track.start} * kFramesPerSector + shift;
  ReadFrames(reader, begin, begin + static_cast<int64_t>(frames),
             [&sums](int64_t, std::span<const uint8_t> audio) { sums.Add(audio); });
  return {sums.V1(), sums.V2()};
}

size_t DiscVerification::Accurate() const {
  return static_cast<size_t>(std::count_if(tracks.begin(), tracks.end(), [](const TrackVerification& t) {
    return t.verdict == TrackVerdict::Accurate || t.verdict == TrackVerdict::AccurateAtOffset;
  }));
}

size_t DiscVerification::Compared() const {
  // VerifyWithAccurateRip lists tracks with their own checksums even when there was no answer to
  // compare them with, so the disc's verdict is checked before the tracks are counted.
  if (verdict != DiscVerdict::Known) return 0;
  return static_cast<size_t>(std::count_if(tracks.begin(), tracks.end(), [](const TrackVerification& t) {
    return t.verdict != TrackVerdict::NotInDatabase;
  }));
}

// An empty result means that at least one track was compared; VerificationLines relies on this to
// choose between the reason and the summary.
std::string NotComparedReason(const DiscVerification& verification) {
  switch (verification.verdict) {
    case DiscVerdict::NotPresent:
      return "the disc is not in the database";
    case DiscVerdict::Unavailable:
      // The detail (the transport's error, the status) is on the block's line above; the summary
      // and the tags keep to what it means.
      return verification.reason == kNoAudioTracks ? kNoAudioTracks : "no answer from the database";
    case DiscVerdict::Known:
      break;
  }
  if (verification.tracks.empty()) return "no audio track to compare";
  if (verification.Compared() == 0) return "the database holds no checksum for these tracks";
  return {};
}

// Keeps disc order whatever the order of `numbers`; a number given twice selects its track once,
// and one that no audio track has is passed over.
std::vector<AccurateRipTrack> TracksNumbered(const std::vector<AccurateRipTrack>& tracks,
                                             const std::vector<uint32_t>& numbers) {
  std::vector<AccurateRipTrack> chosen;
  for (const AccurateRipTrack& track : tracks) {
    if (std::find(numbers.begin(), numbers.end(), track.number) != numbers.end()) chosen.push_back(track);
  }
  return chosen;
}

// `tracks` is the full list of the disc's audio tracks and `verify` the part to check; handing the
// selection over as both would change which frames the sums leave out.
DiscVerification VerifyTracksAgainstDbar(const DiscAudioReader& reader,
                                         const std::vector<AccurateRipTrack>& tracks,
                                         const std::vector<AccurateRipTrack>& verify, const DbarFile& file) {
  DiscVerification result;
  if (!file.ok()) {
    result.reason = "the database's reply could not be read (" + file.error + ")";
    return result;
  }
  result.verdict = DiscVerdict::Known;
  for (const AccurateRipTrack& track : verify)
    result.tracks.push_back(VerifyTrack(reader, tracks, track, file));
  return result;
}

// Failures leave the verdict as it was constructed and fill in only the reason. NotPresent is set
// for a 404 alone and Known for a file that parsed, so a caller may use `file` only when the
// verdict is Known.
DbarAnswer FetchDbarAnswer(const AccurateRipDiscIds& ids, const AccurateRipSettings& settings) {
  DbarAnswer answer;
  if (ids.trackCount < 1) {
    answer.reason = kNoAudioTracks;
    return answer;
  }
  if (!settings.error.empty()) {
    answer.reason = settings.error;
    return answer;
  }
  const platform::HttpResponse reply = platform::HttpGet(AccurateRipLookupUrl(ids, settings),
                                                         settings.timeouts, kMaxDbarBytes, "Kestrune/1.0");
  if (!reply.ok) {
    answer.reason = "no answer from the database (" +
                    (reply.error.empty() ? std::string("request failed") : reply.error) + ")";
    return answer;
  }
  if (reply.status == 404) {
    answer.verdict = DiscVerdict::NotPresent;
    return answer;
  }
  if (reply.status != 200) {
    answer.reason = "the database answered HTTP " + std::to_string(reply.status);
    return answer;
  }
  answer.file = ParseDbar(reply.body, ids);
  if (!answer.file.ok()) {
    answer.reason = "the database's reply could not be read (" + answer.file.error + ")";
    return answer;
  }
  answer.verdict = DiscVerdict::Known;
  return answer;
}

DiscVerification VerifyWithAccurateRip(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                       const std::vector<uint32_t>& trackNumbers,
                                       const AccurateRipSettings& settings) {
  return VerifyWithAccurateRip(reader, toc, trackNumbers,
                               FetchDbarAnswer(AccurateRipDiscIdsOf(toc), settings));
}

// Makes no request itself, so an answer fetched once can serve several calls.
DiscVerification VerifyWithAccurateRip(const DiscAudioReader& reader, const disc::DiscToc& toc,
                                       const std::vector<uint32_t>& trackNumbers, const DbarAnswer& answer) {
  const std::vector<AccurateRipTrack> tracks = AccurateRipTracks(toc);
  const std::vector<AccurateRipTrack> verify = TracksNumbered(tracks, trackNumbers);
  DiscVerification result;
  if (answer.verdict == DiscVerdict::Known)
    return VerifyTracksAgainstDbar(reader, tracks, verify, answer.file);
  result.verdict = answer.verdict;
  result.reason = answer.reason;
  // Nothing to compare with, but the audio's own checksums are still worth stating.
  for (const AccurateRipTrack& track : verify) {
    TrackVerification v;
    v.trackNumber = track.number;
    v.position = track.position;
    v.crcs = TrackCrcsAtShift(reader, tracks, track, 0);
    result.tracks.push_back(v);
  }
  return result;
}

std::string TrackVerdictText(const TrackVerification& t) {
  const std::string confidence = std::to_string(t.confidence);
  switch (t.verdict) {
    case TrackVerdict::Accurate:
      return "Accurately ripped (confidence " + confidence + ", v" + std::to_string(t.version) + ")";
    case TrackVerdict::AccurateAtOffset:
      return "Accurately ripped at offset " + Signed(t.offset) + " of another pressing (confidence " +
             confidence + ")";
    case TrackVerdict::NotAccurate:
      return "Not accurately ripped (database has " + confidence + " rips of other audio)";
    case TrackVerdict::NotInDatabase:
      break;
  }
  return "Not present in database";
}

// When the disc was not compared, the reason is the same for any track number. Otherwise a number
// that was not among the verified tracks gives an empty string.
std::string TrackResultText(const DiscVerification& verification, uint32_t trackNumber) {
  if (verification.verdict != DiscVerdict::Known) return "Not compared: " + NotComparedReason(verification);
  for (const TrackVerification& t : verification.tracks) {
    if (t.trackNumber == trackNumber) return TrackVerdictText(t);
  }
  return {};
}

std::vector<std::string> VerificationLines(const DiscVerification& verification) {
  std::vector<std::string> lines{"=== AccurateRip Verification ==="};
  if (verification.verdict == DiscVerdict::NotPresent) {
    lines.push_back("  Disc not present in database");
  } else if (verification.verdict == DiscVerdict::Unavailable) {
    lines.push_back("  Not verified: " + verification.reason);
  } else {
    for (const TrackVerification& t : verification.tracks) {
      lines.push_back("  Track " + std::to_string(t.trackNumber) + ": " + TrackVerdictText(t));
    }
  }
  // The reason takes the summary's place. That includes a known disc for which the database has no
  // entry for any of the tracks, so the lines per track are then followed by this one.
  if (const std::string why = NotComparedReason(verification); !why.empty()) {
    lines.push_back("AccurateRip: not compared: " + why);
    return lines;
  }
  std::string summary = "AccurateRip: " + std::to_string(verification.Accurate()) + " of " +
                        std::to_string(verification.tracks.size()) + " tracks accurately ripped";
  // Absent tracks stay in the total and are named separately: 12 tracks with 11 accurate and 1
  // absent give "11 of 12 tracks accurately ripped (1 not in the database)".
  if (const size_t absent = verification.tracks.size() - verification.Compared(); absent > 0)
    summary += " (" + std::to_string(absent) + " not in the database)";
  lines.push_back(summary);
  return lines;
}

}  // namespace kestrune::identity
