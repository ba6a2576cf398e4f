#include "disc/cdtext.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "drive/bytes.hpp"
#include "drive/cdb.hpp"

namespace kestrune::disc {

namespace {

constexpr size_t kPackTextBytes = 12;
constexpr size_t kIsrcAnswerBytes = 24;
constexpr size_t kIsrcLength = 12;
constexpr uint16_t kCdTextMaxBytes = 0xFFFF;

// One kind of text (titles or performers) as it runs on across packs: a text that does not fit
// one pack continues in the next, which names the same track; a NUL ends it and the next text
// belongs to the following track.
class TextStream {
 public:
  TextStream(std::string& album, std::vector<std::string>& tracks) : album_(album), tracks_(tracks) {}

  void AddPack(uint32_t track, std::span<const uint8_t> text) {
    if (open_ && track != track_) Finish();
    if (!open_) {
      open_ = true;
      track_ = track;
      text_.clear();
    }
    for (uint8_t c : text) {
      if (c == 0) {
        Finish();
        open_ = true;
        ++track_;
      } else {
        text_.push_back(static_cast<char>(c));
      }
    }
  }

  void Finish() {
    if (open_ && !text_.empty()) Store(track_, text_);
    text_.clear();
    open_ = false;
  }

 private:
  void Store(uint32_t track, const std::string& text) {
    // A lone TAB stands for "the same as the previous track".
    if (text == "\t" && track >= 2 && track - 1 < tracks_.size()) {
      if (!tracks_[track - 2].empty()) tracks_[track - 1] = tracks_[track - 2];
      return;
    }
    if (track == 0)
      album_ = text;
    else if (track <= tracks_.size())
      tracks_[track - 1] = text;
  }

  std::string& album_;
  std::vector<std::string>& tracks_;
  bool open_ = false;
  uint32_t track_ = 0;
  std::string text_;
};

}  // namespace

bool ParseCdTextPacks(std::span<const uint8_t> response, size_t trackCount, DiscToc& toc) {
  if (response.size() < 4) return false;
  const size_t said = size_t{drive::GetBe16(response, 0)} + 2;
  if (said < 6) return false;
  const size_t limit = std::min(said, response.size());

  toc.albumTitle.clear();
  toc.albumPerformer.clear();
  toc.trackTitles.assign(trackCount, std::string());
  toc.trackPerformers.assign(trackCount, std::string());
  TextStream titles(toc.albumTitle, toc.trackTitles);
  TextStream performers(toc.albumPerformer, toc.trackPerformers);

  for (size_t pos = 4; pos + kCdTextPackBytes <= limit; pos += kCdTextPackBytes) {
    const std::span<const uint8_t> pack = response.subspan(pos, kCdTextPackBytes);
    const uint8_t block = (pack[3] >> 4) & 0x07;
    if (block != 0) continue;  // further language blocks repeat the texts in another language
    const uint32_t track = pack[1] & 0x7F;
    const std::span<const uint8_t> text = pack.subspan(4, kPackTextBytes);
    if (pack[0] == kPackTitle)
      titles.AddPack(track, text);
    else if (pack[0] == kPackPerformer)
      performers.AddPack(track, text);
  }
  titles.Finish();
  performers.Finish();
  return !toc.albumTitle.empty() || !toc.albumPerformer.empty();
}

bool ReadCdText(drive::ScsiDrive& d, DiscToc& toc) {
  std::vector<uint8_t> answer;
  const drive::CdbForAllocation makeCdb = [](uint16_t allocation) {
    const drive::Cdb10 cdb = drive::ReadTocCdb(drive::toc_format::kCdText, 0, allocation);
    return std::vector<uint8_t>(cdb.begin(), cdb.end());
  };
  if (!drive::ReadLengthPrefixed(d, makeCdb, 4, 2, kCdTextMaxBytes, answer)) return false;
  return ParseCdTextPacks(answer, toc.tracks.size(), toc);
}

std::string CleanIsrc(std::span<const uint8_t> raw) {
  std::string isrc;
  for (uint8_t c : raw) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
      isrc.push_back(static_cast<char>(c));
    else if (c >= 'a' && c <= 'z')
      isrc.push_back(static_cast<char>(c - 'a' + 'A'));
  }
  return isrc;
}

std::optional<std::string> ParseIsrcAnswer(std::span<const uint8_t> response) {
  if (response.size() < 9 + kIsrcLength || !(response[8] & 0x80)) return std::nullopt;
  std::string isrc = CleanIsrc(response.subspan(9, kIsrcLength));
  if (isrc.size() != kIsrcLength) return std::nullopt;
  return isrc;
}

IsrcReadResult ReadIsrcCodes(drive::ScsiDrive& d, DiscToc& toc, const IsrcObserver& observer,
                             const CancelCheck& cancelled) {
  IsrcReadResult result;
  std::vector<uint8_t> answer;
  for (TrackEntry& t : toc.tracks) {
    if (!t.audio) continue;
    if (CancelRequested(cancelled)) {
      result.outcome = Outcome::Cancelled;
      return result;
    }
    answer.assign(kIsrcAnswerBytes, 0);
    const drive::Cdb10 cdb = drive::ReadSubChannelCdb(drive::subchannel_format::kIsrc,
                                                      static_cast<uint8_t>(t.number), kIsrcAnswerBytes);
    const drive::CommandResult r =
        drive::SendCommandWithSense(d, cdb, answer, drive::DataDirection::FromDevice);
    if (!r.Succeeded()) continue;
    const auto isrc = ParseIsrcAnswer(drive::ReceivedBytes(answer, r));
    if (!isrc) continue;
    t.isrc = *isrc;
    result.found.push_back({t.number, t.isrc});
    if (observer) observer(result.found.back());
  }
  return result;
}

}  // namespace kestrune::disc
