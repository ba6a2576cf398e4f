/*
 * Computes a sector's 2352 bytes or its 96 subchannel bytes afresh for each request. Sector
 * locates the LBA, then chooses between empty lead areas, image bytes and generated content;
 * Subchannel takes an image's subchannel file where there is one and otherwise synthesises. Data
 * sectors go through the two builders, which add sync and header, and for Mode 1 also EDC and
 * parity. DiscContent holds only a reference to the disc, so the disc must outlive it and be laid
 * out first.
 */
#include "emu/model/sector_content.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "emu/model/audio_synth.hpp"
#include "emu/model/disc_layout.hpp"
#include "emu/model/subchannel.hpp"

namespace kestrune::emu {

namespace {

// ECMA-130 annex: EDC (CRC-32 with the polynomial of x^32+x^31+x^16+x^15+x^4+x^3+x+1, taken LSB
// first) and the Reed-Solomon product code over GF(2^8) (P: 86 columns of 24, Q: 52 diagonals of 43).
struct EccTables {
  // Multiplication by 2 in the field, reduced by 0x11D: 0x80 becomes 0x100 ^ 0x11D = 0x1D.
  std::array<uint8_t, 256> forward{};
  // Division by 3: each i is stored at i ^ 2i, so backward[3] is 1.
  std::array<uint8_t, 256> backward{};
  // CRC remainder of each byte value, so that the EDC advances a byte at a time.
  std::array<uint32_t, 256> edc{};
  EccTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      forward[i] = static_cast<uint8_t>(j);
      backward[i ^ j] = static_cast<uint8_t>(i);
      uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
      edc[i] = e;
    }
  }
};

// Built on first use; C++ makes the initialisation of a local static happen once even with several
// threads.
const EccTables& Ecc() {
  static const EccTables tables;
  return tables;
}

// Writes two parity bytes for each of majorCount vectors: the first ones to dest[0..majorCount-1],
// the second ones right after them. Source and destination may share a sector, as long as dest
// lies outside the size bytes being read.
void EccBlock(const uint8_t* src, uint32_t majorCount, uint32_t minorCount, uint32_t majorMult,
              uint32_t minorInc, uint8_t* dest) {
  const EccTables& t = Ecc();
  const uint32_t size = majorCount * minorCount;
  for (uint32_t major = 0; major < majorCount; ++major) {
    // Even and odd vectors start on neighbouring bytes, which keeps the two bytes of each 16-bit
    // word in separate code words. For Q, vector 3 starts at 86 + 1 = 87.
    uint32_t index = (major >> 1) * majorMult + (major & 1);
    uint8_t a = 0;
    uint8_t b = 0;
    for (uint32_t minor = 0; minor < minorCount; ++minor) {
      const uint8_t value = src[index];
      index += minorInc;
      // The Q diagonals run off the end and wrap: vector 51 starts at 2151, and its next index
      // 2239 becomes 3. One subtraction is enough because the step is smaller than size.
      if (index >= size) index -= size;
      a ^= value;
      b ^= value;
      a = t.forward[a];
    }
    // Solves for the two parity bytes: the first is (2a ^ b) / 3, and the second makes the XOR
    // over the whole vector, parity included, come to zero.
    a = t.backward[t.forward[a] ^ b];
    dest[major] = a;
    dest[major + majorCount] = static_cast<uint8_t>(a ^ b);
  }
}

void WriteSyncAndHeader(int64_t lba, uint8_t mode, std::span<uint8_t, 2352> out) {
  out[0] = 0x00;
  std::fill(out.begin() + 1, out.begin() + 11, uint8_t{0xFF});
  out[11] = 0x00;
  const Msf msf = LbaToMsf(lba);
  out[12] = ToBcd(msf.minute);
  out[13] = ToBcd(msf.second);
  out[14] = ToBcd(msf.frame);
  out[15] = mode;
}

}  // namespace

void BuildMode1Sector(int64_t lba, std::span<const uint8_t> userData, std::span<uint8_t, 2352> out) {
  // Clearing first supplies the padding for short user data and the eight zero bytes before the P
  // parity. userData must not overlap out, or it would be wiped here.
  std::fill(out.begin(), out.end(), uint8_t{0});
  WriteSyncAndHeader(lba, 0x01, out);
  std::copy_n(userData.begin(), std::min<size_t>(userData.size(), 2048), out.begin() + 16);
  const EccTables& t = Ecc();
  uint32_t edc = 0;
  // Covers sync, header and user data (16 + 2048 = 0x810 bytes), so all of them must be in place
  // by now.
  for (int i = 0; i < 0x810; ++i) edc = (edc >> 8) ^ t.edc[(edc ^ out[static_cast<size_t>(i)]) & 0xFF];
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(0x810 + i)] = static_cast<uint8_t>(edc >> (8 * i));
  // P covers 2064 bytes from 0xC, EDC included, and ends at 0x81C. Q covers 2236 bytes, up to
  // 0x8C8, which takes in the 172 bytes of P parity, so P has to be computed first.
  EccBlock(out.data() + 0xC, 86, 24, 2, 86, out.data() + 0x81C);
  EccBlock(out.data() + 0xC, 52, 43, 86, 88, out.data() + 0x8C8);
}

void BuildMode2Sector(int64_t lba, std::span<const uint8_t> userData, std::span<uint8_t, 2352> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  WriteSyncAndHeader(lba, 0x02, out);
  // The 2336 bytes fill the sector to its end (16 + 2336 = 2352); no EDC or parity is computed
  // here.
  std::copy_n(userData.begin(), std::min<size_t>(userData.size(), 2336), out.begin() + 16);
}

DiscContent::DiscContent(const Disc& disc, std::shared_ptr<ImageReader> files)
    : disc_(disc), files_(std::move(files)) {}

TrackType DiscContent::TypeAt(int64_t lba) const {
  return SectorTypeAt(disc_, Locate(disc_, lba));
}

const ImageExtent* DiscContent::ExtentAt(const Track& track, int64_t lba) const {
  // Needs the extents sorted by firstLba. An LBA in a gap yields null: with 100 sectors from LBA 0
  // and the next extent at 150, LBA 120 has none.
  auto it = std::upper_bound(track.image.begin(), track.image.end(), lba,
                             [](int64_t value, const ImageExtent& e) { return value < e.firstLba; });
  if (it == track.image.begin()) return nullptr;
  --it;
  return lba < it->firstLba + it->count ? &*it : nullptr;
}

void DiscContent::ImageSector(const Track& track, int64_t lba, std::span<uint8_t, 2352> out) const {
  const ImageExtent* extent = ExtentAt(track, lba);
  const bool audio = track.IsAudio();
  // Also taken when no reader was given, so an image disc without files still delivers silence or
  // empty data sectors.
  if (extent == nullptr || extent->file < 0 || !files_) {
    if (audio) {
      std::fill(out.begin(), out.end(), uint8_t{0});
    } else if (track.type == TrackType::Mode2) {
      BuildMode2Sector(lba, {}, out);
    } else {
      BuildMode1Sector(lba, {}, out);
    }
    return;
  }
  const ImageFileInfo& file = disc_.files[static_cast<size_t>(extent->file)];
  const uint64_t offset =
      file.dataOffset + extent->byteOffset +
      static_cast<uint64_t>(lba - extent->firstLba) * static_cast<uint64_t>(extent->bytesPerSector);
  const uint64_t end = file.dataOffset + file.dataBytes;
  const size_t want = static_cast<size_t>(extent->bytesPerSector);
  // Bytes past the data (a short last sector, a WAVE chunk's end) read as zero.
  const size_t have = offset >= end ? 0 : static_cast<size_t>(std::min<uint64_t>(want, end - offset));
  if (want == kSectorBytes) {
    // A raw sector is read where it is delivered.
    if (have > 0) (void)files_->Read(file.path, offset, out.first(have));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(have), out.end(), uint8_t{0});
    if (audio && file.bigEndianAudio) {
      // Samples are delivered low byte first, so a stored 12 34 becomes 34 12.
      for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    }
    return;
  }
  std::array<uint8_t, 2352> raw{};
  if (have > 0) (void)files_->Read(file.path, offset, std::span<uint8_t>(raw.data(), have));
  if (extent->bytesPerSector == 2048) {
    BuildMode1Sector(lba, std::span<const uint8_t>(raw.data(), 2048), out);
  } else if (extent->bytesPerSector == 2336) {
    BuildMode2Sector(lba, std::span<const uint8_t>(raw.data(), 2336), out);
  } else {
    std::copy(raw.begin(), raw.end(), out.begin());
    if (audio && file.bigEndianAudio) {
      for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    }
  }
}

void DiscContent::Sector(int64_t lba, std::span<uint8_t, 2352> out) const {
  const Position where = Locate(disc_, lba);
  const TrackType type = SectorTypeAt(disc_, where);
  if (where.region != Region::Track) {
    // Lead-in and lead-out carry no program: silence, or empty data sectors next to data tracks.
    if (type == TrackType::Audio) {
      std::fill(out.begin(), out.end(), uint8_t{0});
    } else {
      BuildMode1Sector(lba, {}, out);
    }
    return;
  }
  const Track& track = disc_.tracks[where.track];
  // Tested before the generated cases because an image's extents cover the pregap too.
  if (!track.image.empty()) {
    ImageSector(track, lba, out);
    return;
  }
  if (!track.IsAudio()) {
    if (track.type == TrackType::Mode2) {
      BuildMode2Sector(lba, {}, out);
    } else {
      BuildMode1Sector(lba, {}, out);
    }
    return;
  }
  if (lba < 0) {  // before the program area: silence
    std::fill(out.begin(), out.end(), uint8_t{0});
    return;
  }
  if (lba >= track.start) {
    RenderProgramSector(track.audio, lba - track.start, out);
  } else if (where.track == 0 && disc_.hasHiddenAudio) {
    // Hidden audio is numbered from LBA 0, so the LBA serves directly as its frame number.
    RenderProgramSector(disc_.hiddenAudio, lba, out);
  } else {
    RenderProgramSector(track.pregapAudio, lba - std::max<int64_t>(track.pregapStart, 0), out);
  }
}

void DiscContent::Subchannel(int64_t lba, std::span<uint8_t, 96> out) const {
  const Position where = Locate(disc_, lba);
  if (where.region == Region::Track) {
    const Track& track = disc_.tracks[where.track];
    const ImageExtent* extent = track.image.empty() ? nullptr : ExtentAt(track, lba);
    if (extent != nullptr && extent->subFile >= 0 && files_) {
      const ImageFileInfo& sub = disc_.files[static_cast<size_t>(extent->subFile)];
      const uint64_t offset =
          extent->subOffset + static_cast<uint64_t>(lba - extent->firstLba) * kSubchannelBytes;
      // A failed read falls through to synthesis, which clears the buffer before writing.
      if (files_->Read(sub.path, offset, out)) return;
    }
  }
  SynthesizeSubchannel(disc_, lba, where, out);
}

}  // namespace kestrune::emu
