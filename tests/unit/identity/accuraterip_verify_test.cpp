// Verification of ripped audio against the AccurateRip database: a local server serves dBAR files
// built from a virtual disc's true audio (and from the same audio shifted, as another pressing
// holds it); the audio verified is that true audio, damaged where a case says so.
#include "identity/accuraterip_verify.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "disc/toc_reader.hpp"
#include "emu/virtual_drive.hpp"
#include "identity_test_support.hpp"
#include "support/http_test_server.hpp"
#include "support/paths.hpp"

namespace kestrune::identity {
namespace {

using test::DbarPressing;
using test::TestReply;

// Three tracks, each with a sector 450 and room around it for shifts of a few hundred frames.
const char* kDiscJson = R"({"drive": {"timing": "instant"}, "disc": {"sessions": [{"tracks": [
    {"length": 620}, {"length": 560, "pregap": 75}, {"length": 700}]}]}})";

// One virtual disc with its table of contents and its own server. A disc that fails to load is
// recorded as a failure but does not stop the constructor's caller, so toc then keeps its default
// state; the first test checks the track count before it relies on it.
struct Rig {
  std::shared_ptr<emu::VirtualDrive> virtualDrive;
  disc::DiscToc toc;
  test::HttpTestServer server;

  Rig() {
    emu::LoadResult loaded = emu::LoadVirtualDriveFromJson(kDiscJson, "verify-test", ".");
    EXPECT_TRUE(loaded.drive) << loaded.error;
    // EXPECT_TRUE only records the failure, and gtest's fatal assertions cannot be used in a
    // constructor, so this return is what keeps the null drive from being dereferenced below.
    if (!loaded.drive) return;
    virtualDrive = loaded.drive;
    drive::ScsiDrive drive;
    drive.handle = virtualDrive->OpenDevice();
    EXPECT_TRUE(disc::ReadToc(drive, toc));
  }

  // Gives the disc's undamaged audio as a function from sector to bytes. The closure holds its own
  // shared_ptr to the drive and a copy of the lead-out, so it stays usable after the Rig is gone.
  test::TrueSectorSource Truth() const {
    const uint32_t leadOut = toc.leadOut;
    return [vd = virtualDrive, leadOut](int64_t lba) {
      // Sectors before the disc and from the lead-out on are silence, so a shifted pressing or an
      // offset search may reach over either end without asking the drive. The signed 64-bit lba
      // makes the test for negative values work.
      if (lba < 0 || lba >= leadOut) return std::vector<uint8_t>(disc::kSectorBytes, 0);
      return vd->TrueSector(lba);
    };
  }

  // Points the client at this rig's own server, so the settings are of use only while the rig
  // lives.
  AccurateRipSettings Settings() const {
    AccurateRipSettings s;
    s.baseUrl = server.BaseUrl();
    s.timeouts = {2000, 2000, 2000, 2000};
    return s;
  }

  AccurateRipDiscIds Ids() const { return AccurateRipDiscIdsOf(toc); }
  // The track numbers as the TOC lists them, which is how a test asks for the whole disc to be
  // verified.
  std::vector<uint32_t> Numbers() const {
    std::vector<uint32_t> n;
    for (const disc::TrackEntry& t : toc.tracks) n.push_back(t.number);
    return n;
  }
};

// A reader over sectors of `source`, with one byte of `damagedLba` changed when it is set.
DiscAudioReader ReaderOver(test::TrueSectorSource source, int64_t damagedLba = -1) {
  return [source = std::move(source), damagedLba](int64_t lba, uint32_t count, std::span<uint8_t> out) {
    for (uint32_t i = 0; i < count; ++i) {
      std::vector<uint8_t> sector = source(lba + i);
      // Forces the sector to its exact size, so that the copy below fills its slot in out and
      // cannot run into the next one.
      sector.resize(disc::kSectorBytes);
      // XOR changes the byte whatever it held, so the damage cannot vanish on silent audio. At 4
      // bytes a frame, byte 1000 is the first byte of frame 250 of the sector.
      if (lba + i == damagedLba) sector[1000] ^= 0x10;
      // out must hold count whole sectors. Widening i to size_t first keeps the product from being
      // computed in 32 bits.
      std::copy(sector.begin(), sector.end(), out.begin() + size_t{i} * disc::kSectorBytes);
    }
  };
}

// The record of a pressing whose audio is `source`: v1 or v2 checksums, one confidence for every
// track, and the frame-450 checksums.
DbarPressing PressingOf(const Rig& rig, const test::TrueSectorSource& source, bool v2, uint8_t confidence) {
  // The checksums come first because the confidence list takes its length from them, one per
  // track. The v2 flag affects only the track checksums; the frame-450 ones are built the same way
  // for both kinds.
  DbarPressing p;
  p.crcs = test::TrueAccurateRipCrcs(source, rig.toc, v2);
  p.confidences.assign(p.crcs.size(), confidence);
  p.frame450 = test::TrueFrame450Crcs(source, rig.toc);
  return p;
}

// Each case builds its reply from a fresh rig's true audio, lets the client fetch and judge it,
// and compares the whole printed report. Wording, confidence sums and the closing count are
// therefore all pinned here.
TEST(VerifyWithAccurateRip, GivesEachTrackItsVerdict) {
  // Serves only to find a sector number for the damage; the cases run on rigs of their own, loaded
  // from the same disc description.
  Rig probe;
  ASSERT_EQ(probe.toc.tracks.size(), 3u);
  // 200 sectors into a track of 560 lies well away from both neighbours and is not sector 450, so
  // the damage spoils track 2 alone.
  const int64_t track2Middle = probe.toc.tracks[1].start + 200;

  const struct {
    const char* name;
    // The server's reply for the disc, built from the rig's true audio.
    std::function<TestReply(const Rig&)> reply;
    // Negative for a copy left whole; the checksum comparison at the end of the loop runs only for
    // those cases.
    int64_t damagedLba;
    // The full expected report. An empty list marks the case whose reason comes from the
    // transport, where only the fixed parts of the report are checked.
    std::vector<std::string> lines;
  } cases[] = {
      {"v1 records (4 + 3) and v2 records (2 + 1); track 2's v1 records hold other audio",
       [](const Rig& rig) {
         // Confidences of matching records add up within one checksum version: 4 + 3 = 7 for v1
         // and 2 + 1 = 3 for v2. Tracks 1 and 3 match both versions, and the report names v1 with
         // 7, not the total of 10.
         std::vector<DbarPressing> p{
             PressingOf(rig, rig.Truth(), false, 4), PressingOf(rig, rig.Truth(), false, 3),
             PressingOf(rig, rig.Truth(), true, 2), PressingOf(rig, rig.Truth(), true, 1)};
         // Flipping one bit in both v1 records leaves track 2 only its v2 matches, hence
         // confidence 3, v2.
         p[0].crcs[1] ^= 1;
         p[1].crcs[1] ^= 1;
         return TestReply{200, test::BuildDbarFile(rig.Ids(), p)};
       },
       -1,
       {"=== AccurateRip Verification ===", "  Track 1: Accurately ripped (confidence 7, v1)",
        "  Track 2: Accurately ripped (confidence 3, v2)", "  Track 3: Accurately ripped (confidence 7, v1)",
        "AccurateRip: 3 of 3 tracks accurately ripped"}},
      {"one damaged track",
       [](const Rig& rig) {
         // The damaged track matches neither record, and its line counts the rips of both
         // versions, 7 + 3 = 10. The undamaged tracks still report 7 for v1 alone.
         return TestReply{200, test::BuildDbarFile(rig.Ids(), {PressingOf(rig, rig.Truth(), false, 7),
                                                               PressingOf(rig, rig.Truth(), true, 3)})};
       },
       track2Middle,
       {"=== AccurateRip Verification ===", "  Track 1: Accurately ripped (confidence 7, v1)",
        "  Track 2: Not accurately ripped (database has 10 rips of other audio)",
        "  Track 3: Accurately ripped (confidence 7, v1)", "AccurateRip: 2 of 3 tracks accurately ripped"}},
      {"a disc the database does not know",
       [](const Rig&) {
         // This status alone means an unknown disc; the server error further down must read as no
         // answer instead.
         return TestReply{404, {}};
       },
       -1,
       {"=== AccurateRip Verification ===", "  Disc not present in database",
        "AccurateRip: not compared: the disc is not in the database"}},
      {"a track without entries",
       [](const Rig& rig) {
         DbarPressing p = PressingOf(rig, rig.Truth(), false, 5);
         // The checksum of track 3 stays right, but confidence 0 makes it count as no entry. The
         // track is reported as not present and the summary sets it apart from a mismatch.
         p.confidences[2] = 0;
         return TestReply{200, test::BuildDbarFile(rig.Ids(), {p})};
       },
       -1,
       {"=== AccurateRip Verification ===", "  Track 1: Accurately ripped (confidence 5, v1)",
        "  Track 2: Accurately ripped (confidence 5, v1)", "  Track 3: Not present in database",
        "AccurateRip: 2 of 3 tracks accurately ripped (1 not in the database)"}},
      {"only another pressing, the audio 300 frames later, and one 250 frames earlier for track 3",
       [](const Rig& rig) {
         // Built as v1 and the earlier pressing as v2, so offset matches are tried against both
         // checksum versions.
         DbarPressing later =
             PressingOf(rig, test::ShiftedPressing(rig.Truth(), rig.toc.leadOut, 300), false, 6);
         DbarPressing earlier =
             PressingOf(rig, test::ShiftedPressing(rig.Truth(), rig.toc.leadOut, -250), true, 2);
         // With these zeros each track has one pressing left to match: tracks 1 and 2 the later
         // one (confidence 6), track 3 the earlier one (confidence 2). One offset for the whole
         // disc would therefore not pass; it has to be found per track.
         earlier.confidences[0] = earlier.confidences[1] = 0;
         later.confidences[2] = 0;
         return TestReply{200, test::BuildDbarFile(rig.Ids(), {later, earlier})};
       },
       -1,
       {"=== AccurateRip Verification ===",
        "  Track 1: Accurately ripped at offset +300 of another pressing (confidence 6)",
        "  Track 2: Accurately ripped at offset +300 of another pressing (confidence 6)",
        "  Track 3: Accurately ripped at offset -250 of another pressing (confidence 2)",
        "AccurateRip: 3 of 3 tracks accurately ripped"}},
      {"another pressing's frame-450 checksums agree but its track checksums do not",
       [](const Rig& rig) {
         DbarPressing p = PressingOf(rig, test::ShiftedPressing(rig.Truth(), rig.toc.leadOut, 300), false, 6);
         // The untouched frame-450 checksums still point to offset +300, but one flipped bit in
         // each track checksum denies the confirmation there. A frame-450 match alone must not
         // make a track accurate.
         for (uint32_t& crc : p.crcs) crc ^= 0x100;
         return TestReply{200, test::BuildDbarFile(rig.Ids(), {p})};
       },
       -1,
       {"=== AccurateRip Verification ===",
        "  Track 1: Not accurately ripped (database has 6 rips of other audio)",
        "  Track 2: Not accurately ripped (database has 6 rips of other audio)",
        "  Track 3: Not accurately ripped (database has 6 rips of other audio)",
        "AccurateRip: 0 of 3 tracks accurately ripped"}},
      {"a page that is no dBAR file",
       [](const Rig&) {
         // The status is 200, so only the check of the record header can reject this body. It must
         // end as no answer, not as a disc missing from the database.
         return TestReply{200, std::vector<uint8_t>(300, '<')};
       },
       -1,
       {"=== AccurateRip Verification ===",
        "  Not verified: the database's reply could not be read (the record header does not name this disc)",
        "AccurateRip: not compared: no answer from the database"}},
      {"a server error",
       [](const Rig&) {
         return TestReply{500, {}};
       },
       -1,
       {"=== AccurateRip Verification ===", "  Not verified: the database answered HTTP 500",
        "AccurateRip: not compared: no answer from the database"}},
      {"a reply cut short",
       [](const Rig& rig) {
         // The record would match all three tracks if it arrived whole, so accepting a partial
         // reply would show up as an accurate track.
         return TestReply{200, test::BuildDbarFile(rig.Ids(), {PressingOf(rig, rig.Truth(), false, 7)}),
                          test::ReplyKind::Truncated};
       },
       -1,
       {}},
  };
  for (const auto& c : cases) {
    // A new server for each case starts with an empty request log, which the count of one at the
    // end of the loop depends on.
    Rig rig;
    ASSERT_TRUE(rig.server.Listening());
    // The path is derived from the same TOC that the client is given, so the reply is found only
    // if the client asks for this disc's file.
    rig.server.SetReply(DbarPath(rig.Ids()), c.reply(rig));
    const DiscVerification v =
        VerifyWithAccurateRip(ReaderOver(rig.Truth(), c.damagedLba), rig.toc, rig.Numbers(), rig.Settings());
    const std::vector<std::string> lines = VerificationLines(v);
    if (c.lines.empty()) {
      // Whatever the transport says, the block names no track accurate.
      ASSERT_EQ(lines.size(), 3u) << c.name;
      // rfind with position 0 can match only at the start of the line, which makes this a prefix
      // test. The text after the bracket is left open.
      EXPECT_EQ(lines[1].rfind("  Not verified: no answer from the database (", 0), 0u)
          << c.name << ": " << lines[1];
      EXPECT_EQ(lines[2], "AccurateRip: not compared: no answer from the database") << c.name;
    } else {
      EXPECT_EQ(lines, c.lines) << c.name;
    }
    // Whatever the database answered, each track carries the checksums of its own audio.
    if (c.damagedLba < 0) {
      const std::vector<uint32_t> v1 = test::TrueAccurateRipCrcs(rig.Truth(), rig.toc, false);
      const std::vector<uint32_t> v2 = test::TrueAccurateRipCrcs(rig.Truth(), rig.toc, true);
      // Fatal, because the loop below indexes three tracks.
      ASSERT_EQ(v.tracks.size(), 3u) << c.name;
      for (size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(v.tracks[t].crcs.v1, v1[t]) << c.name << ", track " << t + 1;
        EXPECT_EQ(v.tracks[t].crcs.v2, v2[t]) << c.name << ", track " << t + 1;
      }
    }
    // Holds for the failure cases too: an error is not retried, and the offset search works on the
    // reply already fetched.
    EXPECT_EQ(rig.server.RequestedPaths().size(), 1u) << c.name << ": the file is fetched once";
  }
}

TEST(VerifyWithAccurateRip, VerifiesOnlyTheTracksAskedFor) {
  Rig rig;
  rig.server.SetReply(DbarPath(rig.Ids()),
                      {200, test::BuildDbarFile(rig.Ids(), {PressingOf(rig, rig.Truth(), false, 2)})});
  // The served record covers all three tracks, but only track 2 is asked for, so the report has
  // one track line and the summary counts 1 of 1.
  const DiscVerification v = VerifyWithAccurateRip(ReaderOver(rig.Truth()), rig.toc, {2}, rig.Settings());
  EXPECT_EQ(VerificationLines(v), (std::vector<std::string>{"=== AccurateRip Verification ===",
                                                            "  Track 2: Accurately ripped (confidence 2, v1)",
                                                            "AccurateRip: 1 of 1 tracks accurately ripped"}));
}

// The CUETools test image as a disc: tracks at sectors 13, 68 and 99, lead-out 136.
TEST(TrackCrcsAtShift, MatchesTheCueToolsImageAtOffsetZeroAndShifted) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  const std::vector<uint8_t> image =
      test::ReadFileBytes(test::ReferenceDataPath("audio/cuetools/seed2314_136sectors.raw"));
  // The reader below copies from any sector from 0 to 135 with no further check, so the image must
  // have exactly this size.
  ASSERT_EQ(image.size(), 136u * disc::kSectorBytes);
  const disc::DiscToc toc = test::MakeAudioToc({13, 68, 99}, 136);
  const std::vector<AccurateRipTrack> tracks = AccurateRipTracks(toc);
  // Holds the image by reference, which works because both live to the end of this test. A sector
  // outside the image is skipped, and its part of out stays as the caller left it.
  const DiscAudioReader reader = [&image](int64_t lba, uint32_t count, std::span<uint8_t> out) {
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t at = lba + i;
      if (at < 0 || at >= 136) continue;
      std::copy_n(image.begin() + at * disc::kSectorBytes, disc::kSectorBytes,
                  out.begin() + size_t{i} * disc::kSectorBytes);
    }
  };
  // CUETools AccurateRipVerifyTest.cs.
  const uint32_t v1[] = {0xde27c0ee, 0x83437168, 0xdfac96ee};
  const uint32_t v2[] = {0xedba04d2, 0x882ff830, 0xe4f488b3};
  for (size_t t = 0; t < 3; ++t) {
    const TrackCrcPair crcs = TrackCrcsAtShift(reader, tracks, tracks[t], 0);
    EXPECT_EQ(crcs.v1, v1[t]) << "track " << t + 1;
    EXPECT_EQ(crcs.v2, v2[t]) << "track " << t + 1;
  }
  // For each track, one shift back and one forward, in frames, with v1 only. track is an index
  // from 0; the failure message adds 1.
  const struct {
    size_t track;
    int32_t shift;
    uint32_t v1;
  } shifted[] = {{0, -1, 0x075fdb5b}, {0, 99, 0x75bb77e4}, {1, -3, 0x5a98449a},
                 {1, 11, 0x7e06f48c}, {2, -4, 0x5aab2d70}, {2, 55, 0x11f7893d}};
  for (const auto& s : shifted) {
    EXPECT_EQ(TrackCrcsAtShift(reader, tracks, tracks[s.track], s.shift).v1, s.v1)
        << "track " << s.track + 1 << " shift " << s.shift;
  }
}

// Checks the sums for a whole range of shifts against a plain loop over the 588 frames of a
// sector, where frame i of the window has weight i + 1.
TEST(Frame450CrcsAtShifts, IsTheWeightedSumOfTheWindowAtEachShift) {
  // Frame j of the audio has the value j + 1; the audio starts 600 frames before sector 450.
  std::vector<uint8_t> audio(1800 * 4);
  for (uint32_t j = 0; j < 1800; ++j) {
    // Writes the frame as a little-endian 32-bit value. For j = 299 the value is 300, or 0x12C,
    // stored as 2C 01 00 00.
    for (int b = 0; b < 4; ++b) audio[j * 4 + b] = static_cast<uint8_t>((j + 1) >> (8 * b));
  }
  // -600 places the audio's first frame relative to the start of sector 450, and 700 is the
  // largest shift either way: 2 * 700 + 1 = 1401 results, with shift s at index s + 700.
  const std::vector<uint32_t> crcs = Frame450CrcsAtShifts(audio, -600, 700);
  ASSERT_EQ(crcs.size(), 1401u);
  // At -600 the window starts on the first frame of the audio. At 611 it starts at frame 1211 and
  // ends before 1799, inside the 1800 frames.
  for (const int32_t shift : {-600, -1, 0, 1, 611}) {
    uint32_t expected = 0;
    // The window's frame i is audio frame 600 + shift + i, whose value is one more. At shift 0 the
    // sum therefore starts 1 * 601 + 2 * 602.
    for (uint32_t i = 0; i < 588; ++i) expected += (i + 1) * static_cast<uint32_t>(600 + shift + i + 1);
    EXPECT_EQ(crcs[static_cast<size_t>(shift + 700)], expected) << "shift " << shift;
  }
  // A window that does not fit gives 0, not a partial sum. Here it would start at frame -1.
  EXPECT_EQ(crcs[static_cast<size_t>(-601 + 700)], 0u) << "a window starting before the audio";
  // 600 + 613 + 588 = 1801, one frame more than the audio has.
  EXPECT_EQ(crcs[static_cast<size_t>(613 + 700)], 0u) << "a window running past the audio";
}

}  // namespace
}  // namespace kestrune::identity
