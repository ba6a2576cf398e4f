// How many reads the disc read costs, counted from the virtual drive's journal, on discs of twelve
// tracks with and without pregaps, and that the pregaps it finds are still exact to the frame
// where the Q subchannel carries catalogue and ISRC frames or damaged frames at the edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../drive/virtual_disc_drive.hpp"
#include "disc/toc_reader.hpp"
#include "drive/cdb.hpp"
#include "drive/qsub.hpp"
#include "emu/virtual_drive.hpp"

namespace kestrune::disc {
namespace {

constexpr size_t kTracks = 12;
constexpr uint32_t kTrackFrames = 1500;  // 20 seconds: each window of six seconds lies in one track

// A twelve-track disc: pregap[i] frames of INDEX 00 before track i + 1 (for track 1: its INDEX 01
// at that LBA, the pregap from LBA 0). phase[i], when set, moves the edge of track i + 1 (its first
// pregap frame, or the sector before INDEX 01 without a pregap) to that LBA modulo 100: the virtual
// drive puts the catalogue frame where the LBA is 60 modulo 100 and the ISRC frames where it is 10.
struct Layout {
  std::vector<uint32_t> pregap = std::vector<uint32_t>(kTracks, 0);
  std::vector<std::optional<uint32_t>> phase = std::vector<std::optional<uint32_t>>(kTracks);
  std::vector<uint32_t> length = std::vector<uint32_t>(kTracks, kTrackFrames);
  std::vector<uint32_t> start;  // INDEX 01 of each track
  std::vector<uint32_t> Edge() const {
    std::vector<uint32_t> edge;
    for (size_t i = 0; i < kTracks; ++i) edge.push_back(pregap[i] > 0 ? start[i] - pregap[i] : start[i] - 1);
    return edge;
  }
  void Place() {
    start.assign(kTracks, 0);
    start[0] = pregap[0];
    for (size_t i = 1; i < kTracks; ++i) {
      start[i] = start[i - 1] + length[i - 1] + pregap[i];
      if (!phase[i]) continue;
      const uint32_t edge = pregap[i] > 0 ? start[i] - pregap[i] : start[i] - 1;
      const uint32_t shift = (*phase[i] + 100 - edge % 100) % 100;
      length[i - 1] += shift;
      start[i] += shift;
    }
  }
};

std::string Json(const Layout& l, const std::string& discFields, const std::string& faults) {
  std::string tracks;
  for (size_t i = 0; i < kTracks; ++i) {
    tracks += std::string(i ? ", " : "") + R"({"length": )" + std::to_string(l.length[i]);
    if (i > 0) tracks += R"(, "pregap": )" + std::to_string(l.pregap[i]);
    if (!discFields.empty()) tracks += R"(, "isrc": "ZZKST25000)" + std::to_string(10 + i) + "\"";
    tracks += "}";
  }
  return R"({"disc": {)" + discFields + R"("firstTrackStart": )" + std::to_string(l.pregap[0]) +
         R"(, "sessions": [{"tracks": [)" + tracks + R"(]}]}, "faults": [)" + faults + "]}";
}

std::string Fault(uint32_t first, uint32_t last, const std::string& effect) {
  return R"({"lba": ")" + std::to_string(first) + "-" + std::to_string(last) + R"(", )" + effect + "}";
}

size_t ReadCommands(const emu::VirtualDrive& v) {
  size_t reads = 0;
  for (const emu::JournalEntry& e : v.Journal())
    reads += e.opcode == drive::opcode::kReadCd || e.opcode == drive::opcode::kVendorReadCdDa ? 1 : 0;
  return reads;
}

TEST(DiscLoad, AFewReadsPerTrackAndEveryPregapExact) {
  struct Case {
    std::string name;
    Layout layout;
    std::string discFields;
    // Faults by the placed layout's track starts and edges.
    std::function<std::string(const Layout&)> faults;
    size_t maxReads;
    // Where the layout puts catalogue or ISRC frames (checked, so the disc shows what it claims).
    std::function<std::vector<uint32_t>(const Layout&)> modeFrames;
  };
  Layout plain;
  Layout twoSeconds;
  for (uint32_t& p : twoSeconds.pregap) p = 150;
  // Pregaps of many lengths, with catalogue and ISRC frames and damaged Q where the search looks.
  Layout mixed;
  mixed.pregap = {150, 150, 0, 33, 150, 0, 7, 150, 0, 75, 449, 0};
  mixed.phase[1] = 60;  // the catalogue frame on the first pregap frame (P set)
  mixed.phase[2] = 60;  // the catalogue frame just before INDEX 01, no pregap
  mixed.phase[3] = 61;  // the catalogue frame just before the pregap, in the previous track
  mixed.phase[5] = 10;  // the previous track's ISRC frame just before INDEX 01
  mixed.phase[6] = 58;  // the catalogue frame on the third of seven pregap frames
  mixed.phase[9] = 11;  // the previous track's ISRC frame just before the pregap
  const std::string kModeFrames = R"("mcn": "0724384260910", )";
  auto none = [](const Layout&) { return std::string(); };
  auto noModeFrames = [](const Layout&) { return std::vector<uint32_t>(); };
  auto mixedModeFrames = [](const Layout& l) {
    const std::vector<uint32_t> e = l.Edge();
    return std::vector<uint32_t>{e[1], e[2], e[3] - 1, e[5], e[6] + 2, e[9] - 1};
  };
  // Q frames whose CRC fails, on the sectors the search reads first and on a pregap's first frame.
  auto badCrc = [](const Layout& l) {
    const std::vector<uint32_t> e = l.Edge();
    const std::vector<uint32_t>& s = l.start;
    return Fault(s[2] - 1, s[2] - 1, R"("subchannel": "bad-crc")") + ", " +  // a catalogue frame, no pregap
           Fault(s[4] - 3, s[4] - 1, R"("subchannel": "bad-crc")") + ", " +  // the pregap's last frames
           Fault(e[4], e[4], R"("subchannel": "bad-crc")") + ", " +          // and its first
           Fault(s[7] - 450, s[7] - 1, R"("qErrorRate": 0.5)") + ", " +      // a flaky window
           Fault(s[11] - 1, s[11] - 1, R"("subchannel": "zero")");           // nothing at all
  };
  // Sound frames that name another track or index, around the edges and through a pregap.
  auto badPositions = [](const Layout& l) {
    const std::vector<uint32_t> e = l.Edge();
    const std::vector<uint32_t>& s = l.start;
    return Fault(e[3] - 1, e[3] - 1, R"("subchannel": "bad-q")") + ", " +  // just before the pregap
           Fault(e[3] + 1, e[3] + 1, R"("subchannel": "bad-q")") + ", " +  // its second frame
           Fault(s[8] - 1, s[8] - 1, R"("subchannel": "bad-q")") + ", " +  // before INDEX 01, no pregap
           Fault(e[9] + 2, e[9] + 2, R"("subchannel": "bad-q")") + ", " +  // the third pregap frame
           Fault(s[10] - 240, s[10] - 200, R"("subchannel": "bad-q")");    // 41 frames mid-pregap
  };
  const Case cases[] = {
      {"12 tracks without pregaps", plain, "", none, 200, noModeFrames},
      {"12 tracks with 2-second pregaps", twoSeconds, "", none, 400, noModeFrames},
      {"pregaps of many lengths, catalogue and ISRC frames at the edges", mixed, kModeFrames, none, 400,
       mixedModeFrames},
      {"the same with Q frames that fail their CRC", mixed, kModeFrames, badCrc, 400, mixedModeFrames},
      // Exact still; where the damage hides the edge, the search reads the whole window.
      {"the same with damaged positions", mixed, kModeFrames, badPositions, SIZE_MAX, mixedModeFrames},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.layout.Place();
    test::VirtualDiscDrive v(Json(c.layout, c.discFields, c.faults(c.layout)));
    ASSERT_TRUE(v.Loaded());
    for (uint32_t lba : c.modeFrames(c.layout))
      ASSERT_TRUE(drive::DecodeRawQ(v.virtualDrive->TrueSubchannel(lba)).modeFrame) << "LBA " << lba;
    DiscToc toc;
    v.virtualDrive->ClearJournal();
    const DiscReadResult r = ReadDisc(v.drive, toc, {}, {});
    ASSERT_EQ(r.outcome, Outcome::Done);
    ASSERT_EQ(toc.tracks.size(), kTracks);
    for (size_t i = 0; i < kTracks; ++i) {
      ASSERT_EQ(toc.tracks[i].start, c.layout.start[i]) << "track " << i + 1;
      const uint32_t pregapStart = i == 0 ? 0 : c.layout.start[i] - c.layout.pregap[i];
      EXPECT_EQ(toc.tracks[i].pregapStart, pregapStart) << "track " << i + 1;
      if (i > 0) {
        EXPECT_EQ(toc.tracks[i - 1].end, pregapStart - 1) << "track " << i;
      }
    }
    EXPECT_LE(ReadCommands(*v.virtualDrive), c.maxReads);
  }
}

}  // namespace
}  // namespace kestrune::disc
