#include "disc/cdtext.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "drive/bytes.hpp"
#include "drive/cdb.hpp"
#include "platform/utf8.hpp"

namespace kestrune::disc {

namespace {

constexpr size_t kPackTextBytes = 12;
constexpr size_t kIsrcAnswerBytes = 24;
constexpr size_t kIsrcLength = 12;
constexpr size_t kMcnAnswerBytes = 24;
constexpr size_t kMcnLength = 13;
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

namespace {

constexpr uint8_t kPackSizeInfo = 0x8F;
constexpr uint8_t kDoubleByteFlag = 0x80;  // in the block/character byte
constexpr size_t kBlocks = 8;

// CRC-16 (x^16 + x^12 + x^5 + 1, initial 0) over the first 16 bytes, stored inverted in the last two.
bool PackCrcMatches(std::span<const uint8_t> pack) {
  uint16_t crc = 0;
  for (const uint8_t byte : pack.first(16)) {
    crc = static_cast<uint16_t>(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  }
  return static_cast<uint16_t>(~crc) == static_cast<uint16_t>(pack[16] << 8 | pack[17]);
}

// One language block as its packs describe it.
struct BlockInfo {
  bool present = false;
  bool doubleByte = false;
  std::optional<uint8_t> characterCode;  // from the first size information pack
};

bool Readable(const BlockInfo& b) {
  if (b.doubleByte) return false;
  const uint8_t code = b.characterCode.value_or(kCharCodeIso8859_1);
  return code != kCharCodeMsJis && code != kCharCodeKorean && code != kCharCodeMandarin;
}

std::string CharacterSetName(uint8_t code) {
  switch (code) {
    case kCharCodeMsJis:
      return "MS-JIS (Japanese)";
    case kCharCodeKorean:
      return "Korean";
    case kCharCodeMandarin:
      return "Mandarin Chinese";
    default:
      return "a double-byte character set";
  }
}

}  // namespace

namespace {

// The code points of `raw` when it is valid UTF-8 holding at least one multi-byte sequence.
std::optional<std::u32string> DecodeUtf8(std::string_view raw) {
  std::u32string out;
  bool multiByte = false;
  for (size_t i = 0; i < raw.size();) {
    const auto c = static_cast<uint8_t>(raw[i]);
    const size_t length = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (length == 0 || i + length > raw.size()) return std::nullopt;
    char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(raw[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    multiByte = multiByte || length > 1;
    out.push_back(cp);
    i += length;
  }
  if (!multiByte) return std::nullopt;
  return out;
}

bool IsControl(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

std::string CdTextToUtf8(std::string_view raw, uint8_t characterCode) {
  std::u32string codePoints;
  if (characterCode == kCharCodeIso8859_1) {
    // Some mastering tools wrote UTF-8 into CD-TEXT that calls itself ISO 8859-1. Such bytes are
    // almost never also a sensible Latin-1 text, so a valid UTF-8 text is taken as one.
    if (auto decoded = DecodeUtf8(raw))
      codePoints = std::move(*decoded);
    else
      for (const char ch : raw) codePoints.push_back(static_cast<uint8_t>(ch));  // the first 256 code points
  } else {
    for (const char ch : raw) {
      const auto c = static_cast<uint8_t>(ch);
      codePoints.push_back(c < 0x80 ? c : U'?');  // the 7-bit set has nothing above 0x7F
    }
  }
  std::string out;
  out.reserve(raw.size());
  // A control (an escape sequence, a C1 CSI) has no place in a title.
  for (const char32_t cp : codePoints) platform::AppendUtf8(out, IsControl(cp) ? U'?' : cp);
  return out;
}

bool ParseCdTextPacks(std::span<const uint8_t> response, size_t trackCount, DiscToc& toc,
                      CdTextNotes* notes) {
  CdTextNotes local;
  CdTextNotes& note = notes != nullptr ? *notes : local;
  note = CdTextNotes{};
  toc.albumTitle.clear();
  toc.albumPerformer.clear();
  toc.trackTitles.assign(trackCount, std::string());
  toc.trackPerformers.assign(trackCount, std::string());
  if (response.size() < 4) return false;
  const size_t said = size_t{drive::GetBe16(response, 0)} + 2;
  if (said < 6) return false;
  const size_t limit = std::min(said, response.size());

  std::vector<std::span<const uint8_t>> packs;
  for (size_t pos = 4; pos + kCdTextPackBytes <= limit; pos += kCdTextPackBytes)
    packs.push_back(response.subspan(pos, kCdTextPackBytes));
  // Some drives hand the packs over with the CRC field cleared; only when every pack has one is
  // it checked. A pack that fails it is damaged and is dropped whole.
  const bool crcsGiven =
      std::any_of(packs.begin(), packs.end(), [](auto pack) { return pack[16] != 0 || pack[17] != 0; });
  if (crcsGiven) {
    const auto bad =
        std::remove_if(packs.begin(), packs.end(), [](auto pack) { return !PackCrcMatches(pack); });
    note.damagedPacks = static_cast<size_t>(packs.end() - bad);
    packs.erase(bad, packs.end());
  }

  std::array<BlockInfo, kBlocks> blocks{};
  for (const auto pack : packs) {
    BlockInfo& b = blocks[(pack[3] >> 4) & 0x07];
    b.present = true;
    if (pack[3] & kDoubleByteFlag) b.doubleByte = true;
    // The first of a block's three size information packs (track byte 0) starts with its code.
    if (pack[0] == kPackSizeInfo && (pack[1] & 0x7F) == 0 && !b.characterCode) b.characterCode = pack[4];
  }
  // Block 0 normally; when it is in a character set this program cannot show, a further language
  // block in a single-byte set stands in.
  std::optional<size_t> chosen;
  std::optional<uint8_t> unreadable;
  for (size_t i = 0; i < kBlocks && !chosen; ++i) {
    if (!blocks[i].present) continue;
    if (Readable(blocks[i]))
      chosen = i;
    else if (!unreadable)
      unreadable = blocks[i].characterCode.value_or(kCharCodeMsJis);
  }
  if (unreadable) {
    note.text = "CD-TEXT in " + CharacterSetName(*unreadable) + " is not shown";
    if (chosen) note.text += "; another language block is shown instead";
  }
  if (!chosen) return false;
  const uint8_t code = blocks[*chosen].characterCode.value_or(kCharCodeIso8859_1);
  note.characterCode = code;

  TextStream titles(toc.albumTitle, toc.trackTitles);
  TextStream performers(toc.albumPerformer, toc.trackPerformers);
  for (const auto pack : packs) {
    if (((pack[3] >> 4) & 0x07) != *chosen) continue;  // other blocks repeat the texts in another language
    const uint32_t track = pack[1] & 0x7F;
    const std::span<const uint8_t> text = pack.subspan(4, kPackTextBytes);
    if (pack[0] == kPackTitle)
      titles.AddPack(track, text);
    else if (pack[0] == kPackPerformer)
      performers.AddPack(track, text);
  }
  titles.Finish();
  performers.Finish();
  auto convert = [code](std::string& text) { text = CdTextToUtf8(text, code); };
  convert(toc.albumTitle);
  convert(toc.albumPerformer);
  std::for_each(toc.trackTitles.begin(), toc.trackTitles.end(), convert);
  std::for_each(toc.trackPerformers.begin(), toc.trackPerformers.end(), convert);
  return !toc.albumTitle.empty() || !toc.albumPerformer.empty();
}

bool ReadCdText(drive::ScsiDrive& d, DiscToc& toc, CdTextNotes* notes) {
  std::vector<uint8_t> answer;
  const drive::CdbForAllocation makeCdb = [](uint16_t allocation) {
    const drive::Cdb10 cdb = drive::ReadTocCdb(drive::toc_format::kCdText, 0, allocation);
    return std::vector<uint8_t>(cdb.begin(), cdb.end());
  };
  if (!drive::ReadLengthPrefixed(d, makeCdb, 4, 2, kCdTextMaxBytes, answer)) return false;
  return ParseCdTextPacks(answer, toc.tracks.size(), toc, notes);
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

bool IsValidMcn(std::string_view mcn) {
  return mcn.size() == kMcnLength &&
         std::all_of(mcn.begin(), mcn.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         mcn.find_first_not_of('0') != std::string_view::npos;
}

std::optional<std::string> ParseMcnAnswer(std::span<const uint8_t> response) {
  if (response.size() < 9 + kMcnLength || !(response[8] & 0x80)) return std::nullopt;
  const auto digits = response.subspan(9, kMcnLength);
  std::string mcn(digits.begin(), digits.end());
  if (!IsValidMcn(mcn)) return std::nullopt;
  return mcn;
}

bool ReadMcn(drive::ScsiDrive& d, DiscToc& toc) {
  toc.mcn.clear();
  std::vector<uint8_t> answer(kMcnAnswerBytes, 0);
  const drive::Cdb10 cdb = drive::ReadSubChannelCdb(drive::subchannel_format::kMcn, 0, kMcnAnswerBytes);
  const drive::CommandResult r =
      drive::SendCommandWithSense(d, cdb, answer, drive::DataDirection::FromDevice);
  if (!r.Succeeded()) return false;
  const auto mcn = ParseMcnAnswer(drive::ReceivedBytes(answer, r));
  if (!mcn) return false;
  toc.mcn = *mcn;
  return true;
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
