#include "emu/model/cd_text.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace kestrune::emu {

namespace {

constexpr size_t kTextBytes = 12;
constexpr size_t kMaxPacks = 256;  // the sequence number is one byte
constexpr uint8_t kTitle = 0x80;
constexpr uint8_t kPerformer = 0x81;
constexpr uint8_t kSizeInfo = 0x8F;
constexpr uint8_t kLanguageEnglish = 0x09;

struct PackWriter {
  std::vector<uint8_t> bytes;
  std::array<int, 16> perType{};

  size_t Count() const { return bytes.size() / kCdTextPackBytes; }

  // text must point to 12 readable bytes. Returns false and adds nothing once 256 packs exist,
  // since the sequence number would wrap.
  bool Add(uint8_t type, uint8_t track, uint8_t charPosition, const uint8_t* text) {
    if (Count() >= kMaxPacks) return false;
    std::array<uint8_t, kCdTextPackBytes> pack{};
    pack[0] = type;
    pack[1] = track;
    pack[2] = static_cast<uint8_t>(Count());
    pack[3] = static_cast<uint8_t>(charPosition > 15 ? 15 : charPosition);  // block 0, single-byte
    for (size_t i = 0; i < kTextBytes; ++i) pack[4 + i] = text[i];
    const uint16_t crc = static_cast<uint16_t>(~Crc16(std::span<const uint8_t>(pack.data(), 16)));
    pack[16] = static_cast<uint8_t>(crc >> 8);
    pack[17] = static_cast<uint8_t>(crc);
    bytes.insert(bytes.end(), pack.begin(), pack.end());
    ++perType[type & 0x0F];
    return true;
  }

  // The padded form: every string from the start of a pack of its own, NULs to the pack's end.
  void AddPaddedString(uint8_t type, uint8_t track, const std::string& text) {
    std::string s = text;
    s.push_back('\0');
    while (s.size() % kTextBytes != 0) s.push_back('\0');
    for (size_t at = 0; at < s.size(); at += kTextBytes) {
      const auto position = static_cast<uint8_t>(at > 15 ? 15 : at);
      if (!Add(type, track, position, reinterpret_cast<const uint8_t*>(s.data() + at))) return;
    }
  }

  // The standard form: the strings of one type, each ended by its NUL, back to back across the
  // packs; a pack names the track of its first character and how many characters of that
  // string came before it (up to 15). Only the last pack is filled up with NULs.
  void AddChained(uint8_t type, const std::vector<std::pair<uint8_t, std::string>>& strings) {
    std::string stream;
    std::vector<uint8_t> trackAt;     // per byte of the stream: the track its string belongs to
    std::vector<size_t> positionAt;  // ... and how many characters of that string precede it
    for (const auto& [track, text] : strings) {
      for (size_t i = 0; i <= text.size(); ++i) {
        stream.push_back(i < text.size() ? text[i] : '\0');
        trackAt.push_back(track);
        positionAt.push_back(i);
      }
    }
    for (size_t at = 0; at < stream.size(); at += kTextBytes) {
      std::array<uint8_t, kTextBytes> text{};
      for (size_t i = 0; i < kTextBytes && at + i < stream.size(); ++i) text[i] = static_cast<uint8_t>(stream[at + i]);
      const auto position = static_cast<uint8_t>(std::min<size_t>(positionAt[at], 15));
      if (!Add(type, trackAt[at], position, text.data())) return;
    }
  }
};

}  // namespace

std::vector<uint8_t> BuildCdTextPacks(const Disc& disc) {
  bool anyTitle = !disc.title.empty();
  bool anyPerformer = !disc.performer.empty();
  for (const Track& t : disc.tracks) {
    anyTitle = anyTitle || !t.title.empty();
    anyPerformer = anyPerformer || !t.performer.empty();
  }
  if ((!anyTitle && !anyPerformer) || disc.tracks.empty()) return {};

  // CD-TEXT describes the audio tracks of the first session.
  const SessionInfo& first = disc.sessions.front();
  const int firstTrack = disc.tracks[first.firstTrack].number;
  const int lastTrack = disc.tracks[first.lastTrack].number;
  PackWriter writer;
  // Three packs of size information are reserved at the end of the block.
  const size_t textLimit = kMaxPacks - 3;
  auto addType = [&](uint8_t type, bool wanted, auto field) {
    if (!wanted) return;
    std::vector<std::pair<uint8_t, std::string>> strings{{0, field(nullptr)}};
    for (size_t t = first.firstTrack; t <= first.lastTrack; ++t)
      strings.emplace_back(static_cast<uint8_t>(disc.tracks[t].number), field(&disc.tracks[t]));
    if (disc.cdTextPadded) {
      for (const auto& [track, text] : strings) {
        if (writer.Count() < textLimit) writer.AddPaddedString(type, track, text);
      }
    } else {
      writer.AddChained(type, strings);
    }
    while (writer.Count() > textLimit) {  // a long last string may overrun the reserve
      writer.bytes.resize(writer.bytes.size() - kCdTextPackBytes);
      --writer.perType[type & 0x0F];
    }
  };
  addType(kTitle, anyTitle, [&](const Track* t) { return t ? t->title : disc.title; });
  addType(kPerformer, anyPerformer, [&](const Track* t) { return t ? t->performer : disc.performer; });

  std::array<uint8_t, 36> info{};
  info[0] = 0x00;  // ISO 8859-1
  info[1] = static_cast<uint8_t>(firstTrack);
  info[2] = static_cast<uint8_t>(lastTrack);
  info[3] = 0x00;  // no copy protection flags
  writer.perType[kSizeInfo & 0x0F] = 3;
  for (size_t i = 0; i < 16; ++i) info[4 + i] = static_cast<uint8_t>(writer.perType[i]);
  info[20] = static_cast<uint8_t>(writer.Count() + 2);  // last sequence number of block 0
  info[28] = kLanguageEnglish;
  for (uint8_t i = 0; i < 3; ++i) writer.Add(kSizeInfo, i, 0, info.data() + 12 * i);
  return writer.bytes;
}

}  // namespace kestrune::emu
