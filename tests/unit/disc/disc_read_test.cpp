// The disc read against the virtual drive: TOC, pregaps, hidden track audio, CD-TEXT and ISRC.
#include <gtest/gtest.h>

#include "../drive/scripted_device.hpp"
#include "../drive/virtual_disc_drive.hpp"
#include "disc/cdtext.hpp"
#include "disc/pregap.hpp"
#include "disc/rip_plan.hpp"
#include "disc/toc_reader.hpp"
#include "emu/virtual_drive.hpp"

namespace kestrune::disc {
namespace {

using CoutCapture = test::CaptureStdout;

}  // namespace

// Both printers sit in kestrune::disc itself, outside the unnamed namespaces, because GoogleTest
// finds PrintTo by argument-dependent lookup in the namespace of the printed type. That lookup
// does not see into an unnamed namespace, so moving them there would turn failure messages into
// raw bytes.
void PrintTo(const PregapLine& l, std::ostream* os) {
  *os << "{track " << l.track << (l.firstTrack ? ", first" : "") << (l.dataTrack ? ", data" : "") << ", "
      << l.frames << " frames}";
}
void PrintTo(const IsrcFound& f, std::ostream* os) {
  *os << "{track " << f.track << ", " << f.isrc << "}";
}

namespace {

using test::VirtualDiscDrive;

// Builds the JSON of a disc with a single session. `discFields` is pasted directly before
// "sessions", so when it isn't empty it has to end with its own comma; `tracks` is a
// comma-separated list of track objects without a trailing comma.
std::string Disc(const std::string& discFields, const std::string& tracks) {
  return R"({"disc": {)" + discFields + R"("sessions": [{"tracks": [)" + tracks + "]}]}}";
}

TEST(ReadDisc, StandardPregapShortensThePreviousTrack) {
  VirtualDiscDrive v(
      Disc("", R"({"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150}, {"length": "0:20:00"})"));
  ASSERT_TRUE(v.Loaded());
  DiscToc toc;
  CoutCapture out;
  // Collects both callbacks in one list, so the check below covers their order as well as their
  // number: the search is announced once, ahead of the first track's line.
  std::vector<std::string> heard;  // what the observer was told, in order
  DiscReadObserver observer;
  observer.pregapSearchStarted = [&] { heard.push_back("search"); };
  observer.pregapExamined = [&](const PregapLine& line) { heard.push_back(std::to_string(line.track)); };
  const DiscReadResult r = ReadDisc(v.drive, toc, observer, {});
  ASSERT_EQ(r.outcome, Outcome::Done);
  ASSERT_EQ(toc.tracks.size(), 3u);
  const TrackEntry& t1 = toc.tracks[0];
  const TrackEntry& t2 = toc.tracks[1];
  const TrackEntry& t3 = toc.tracks[2];
  // At 75 frames a second, 0:30:00 is 2,250 frames, so track 1 fills LBA 0 to 2249. The pregap
  // takes 2250 to 2399 and INDEX 01 of track 2 falls on 2400. Track 3 then starts at 4650 and the
  // lead-out is at 6150.
  EXPECT_EQ(t2.start, 2400u);
  EXPECT_EQ(t2.pregapStart, 2250u);
  EXPECT_EQ(t1.end, 2249u);
  EXPECT_EQ(t1.pregapStart, 0u);
  EXPECT_EQ(t3.pregapStart, t3.start);  // no pregap: index 0 never appears
  EXPECT_EQ(t2.end, t3.start - 1);
  EXPECT_EQ(toc.leadOut, t3.start + 1500);
  EXPECT_EQ(toc.sessionCount, 1);

  EXPECT_EQ(r.trackCount, 3u);
  // A track without a pregap still gets a line, with 0 frames. The fields are the track number,
  // the first-track flag, the data-track flag and the frames.
  EXPECT_EQ(r.pregaps.lines,
            (std::vector<PregapLine>{{1, true, false, 0}, {2, false, false, 150}, {3, false, false, 0}}));
  EXPECT_EQ(heard, (std::vector<std::string>{"search", "1", "2", "3"}));
  EXPECT_FALSE(r.hiddenTrack.checked);  // track 1 at LBA 0: nothing to check
  EXPECT_EQ(v.drive.readSpeed, drive::kMaxReadSpeed);
  EXPECT_EQ(out.Text(), "") << "the disc room prints nothing";
}

// The virtual drive puts the MCN frame where (LBA + 150) mod 100 is 10, so track 2's pregap starts
// on one when track 1 is 3,060 frames long, and has it on its second frame at 3,059.
TEST(ReadDisc, CatalogueFrameInThePregapKeepsTheWholePregap) {
  // The third length, 3,061, puts the MCN frame of LBA 3060 on track 1's last frame, right before
  // the pregap, where it must not pull the pregap's start forward. The next one, at LBA 3160, lies
  // well inside the pregap and must not split it.
  for (const uint32_t trackOneFrames : {3060u, 3059u, 3061u}) {
    // Lengths are minutes:seconds:frames and 40 seconds are 3,000 frames, so 3,060 becomes
    // "0:40:60". The remainder has to stay below 75 to be a valid frame count.
    const std::string length = "\"0:40:" + std::to_string(trackOneFrames - 3000) + "\"";
    VirtualDiscDrive v(
        Disc(R"("mcn": "0123456789012",)", R"({"length": )" + length + R"(, "isrc": "ZZKST2500001"},
                               {"length": "0:30:00", "pregap": 150, "isrc": "ZZKST2500002"})"));
    ASSERT_TRUE(v.Loaded());
    DiscToc toc;
    const DiscReadResult r = ReadDisc(v.drive, toc, {}, {});
    ASSERT_EQ(r.outcome, Outcome::Done);
    ASSERT_EQ(toc.tracks.size(), 2u);
    EXPECT_EQ(toc.tracks[1].start, trackOneFrames + 150);
    EXPECT_EQ(toc.tracks[1].pregapStart, trackOneFrames) << trackOneFrames;
    EXPECT_EQ(toc.tracks[0].end, trackOneFrames - 1);
    ASSERT_EQ(r.pregaps.lines.size(), 2u);
    EXPECT_EQ(r.pregaps.lines[1].frames, 150u) << trackOneFrames;
  }
}

TEST(ReadDisc, UnreadableIndexZeroKeepsTheTrackStart) {
  // The pregap exists on the disc but its subchannel is blank: the search finds nothing and says so.
  VirtualDiscDrive v(
      R"({"disc": {"sessions": [{"tracks": [{"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150}]}]},
      "faults": [{"lba": "2250-2399", "subchannel": "zero"}]})");
  ASSERT_TRUE(v.Loaded());
  DiscToc toc;
  const DiscReadResult r = ReadDisc(v.drive, toc, {}, {});
  ASSERT_EQ(r.outcome, Outcome::Done);
  ASSERT_EQ(toc.tracks.size(), 2u);
  // With no index 0 found, pregapStart falls back to INDEX 01 at LBA 2400. Track 1 therefore ends
  // at 2399 and takes in the 150 frames, so no sector is lost between the two tracks.
  EXPECT_EQ(toc.tracks[1].pregapStart, toc.tracks[1].start);
  EXPECT_EQ(toc.tracks[0].end, toc.tracks[1].start - 1);
  ASSERT_EQ(r.pregaps.lines.size(), 2u);
  EXPECT_EQ(r.pregaps.lines[1], (PregapLine{2, false, false, 0}));
}

TEST(ReadDisc, HiddenTrackAudioBeforeTrackOne) {
  const std::string musicFrom150 =
      R"("hiddenAudio": [{"kind": "silence", "length": 150}, {"kind": "music", "seed": 7}], )";
  const struct {
    const char* name;
    uint32_t start;  // track 1's INDEX 01
    // Goes in among the disc's fields before "sessions", so it ends with a comma. `faults` is
    // added behind the disc object, so it begins with one.
    std::string hidden;
    std::string faults;
    bool found;
    uint32_t pregapStart;
  } cases[] = {
      {"silence", 33000, "", "", false, 0},  // the pregap search's answer stays
      // The length is that of everything before INDEX 01, from LBA 0.
      {"music from LBA 150", 33000, musicFrom150, "", true, 0},
      // Index 0 unreadable up to LBA 999: the hidden audio still makes the copy start at LBA 0.
      {"music from LBA 150, index 0 seen late", 33000, musicFrom150,
       R"(, "faults": [{"lba": "0-999", "subchannel": "zero"}])", true, 0},
      {"music only in the last second before INDEX 01", 2400,
       R"("hiddenAudio": [{"kind": "silence", "length": 2325}, {"kind": "music", "seed": 7}], )", "", true,
       0},
      {"100 frames of music", 100, R"("hiddenAudio": {"kind": "music", "seed": 7}, )", "", true, 0},
      {"150 frames of music", 150, R"("hiddenAudio": {"kind": "music", "seed": 7}, )", "", true, 0},
      // A sector that cannot be read hides nothing after it.
      {"music after an unreadable sector", 300, R"("hiddenAudio": {"kind": "music", "seed": 7}, )",
       R"(, "faults": [{"lba": 0, "unreadable": true}])", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string json = Disc(R"("firstTrackStart": )" + std::to_string(c.start) + ", " + c.hidden,
                            R"({"length": "0:30:00"}, {"length": "0:30:00"})");
    // Inserts before the last closing brace, which makes "faults" a sibling of "disc" at the top
    // level of the JSON. An empty string leaves the text as it was.
    json.insert(json.size() - 1, c.faults);
    VirtualDiscDrive v(json);
    ASSERT_TRUE(v.Loaded());
    DiscToc toc;
    const DiscReadResult r = ReadDisc(v.drive, toc, {}, {});
    ASSERT_EQ(r.outcome, Outcome::Done);
    // Blank or unreadable sectors at the start of the disc can hide where index 0 begins, so the
    // search's own line for track 1 is checked just for discs without faults. The hidden track
    // result below has to hold for both kinds.
    if (c.faults.empty()) {
      EXPECT_EQ(r.pregaps.lines.front(), (PregapLine{1, true, false, c.start}));
    }
    // `checked` says that the audio before INDEX 01 was looked at, `found` that something audible
    // was there. The silent case has the first without the second, and then reports 0 frames.
    EXPECT_TRUE(r.hiddenTrack.checked);
    EXPECT_EQ(r.hiddenTrack.found, c.found);
    // The length runs from LBA 0 to INDEX 01, not from the first audible sector: with music from
    // LBA 150 and track 1 at 33000 it is 33,000 frames, not 32,850.
    EXPECT_EQ(r.hiddenTrack.frames, c.found ? c.start : 0u);
    EXPECT_EQ(toc.tracks[0].pregapStart, c.pregapStart);
    EXPECT_EQ(v.drive.readSpeed, drive::kMaxReadSpeed);
  }
}

TEST(ReadDisc, EnhancedCdDataTrackInSecondSession) {
  VirtualDiscDrive v(R"({"disc": {"sessions": [
      {"tracks": [{"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150}]},
      {"tracks": [{"type": "data", "length": "0:40:00"}]}]}})");
  ASSERT_TRUE(v.Loaded());
  DiscToc toc;
  const DiscReadResult r = ReadDisc(v.drive, toc, {}, {});
  ASSERT_EQ(r.outcome, Outcome::Done);
  ASSERT_EQ(toc.tracks.size(), 3u);
  EXPECT_EQ(toc.sessionCount, 2);
  const TrackEntry& data = toc.tracks[2];
  EXPECT_TRUE(data.data);
  EXPECT_FALSE(data.audio);
  EXPECT_EQ(data.session, 2);
  EXPECT_EQ(toc.tracks[1].session, 1);
  EXPECT_EQ(toc.tracks[1].end, data.start - 1);  // the session gap counts to the last audio track
  EXPECT_EQ(toc.tracks[1].pregapStart, toc.tracks[1].start - 150);
  ASSERT_EQ(r.pregaps.lines.size(), 3u);
  // The data track is listed and flagged, but has no pregap frames.
  EXPECT_EQ(r.pregaps.lines[2], (PregapLine{3, false, true, 0}));
}

TEST(ReadDisc, SelectedSessionLimitsThePregapSearch) {
  VirtualDiscDrive v(R"({"disc": {"sessions": [
      {"tracks": [{"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150}]},
      {"tracks": [{"length": "0:30:00", "pregap": 150}]}]}})");
  ASSERT_TRUE(v.Loaded());
  DiscToc toc;
  // The selection is an input carried in the record itself: it is set before the read and has to
  // survive ReadToc filling in the rest.
  toc.selectedSession = 2;
  const DiscReadResult r = ReadDisc(v.drive, toc, {}, {});
  ASSERT_EQ(r.outcome, Outcome::Done);
  ASSERT_EQ(toc.tracks.size(), 3u);
  EXPECT_EQ(toc.tracks[1].pregapStart, toc.tracks[1].start);  // session 1: not examined
  EXPECT_EQ(toc.tracks[2].pregapStart, toc.tracks[2].start - 150);
  // Track 3 opens session 2 and is the first one examined, yet its first-track flag is false: the
  // flag does not mark the first track of a session.
  EXPECT_EQ(r.pregaps.lines, (std::vector<PregapLine>{{3, false, false, 150}}));
}

TEST(ReadDisc, CancelDuringThePregapSearchComesBackCancelled) {
  // The check is asked before tracks 2 and 3; it says stop at the given ask.
  const struct {
    int stopAt;
    size_t lines;  // examined before the stop
  } cases[] = {{1, 1}, {2, 2}};
  for (const auto& c : cases) {
    VirtualDiscDrive v(Disc("", R"({"length": "0:30:00"}, {"length": "0:30:00", "pregap": 150},
                               {"length": "0:30:00", "pregap": 150})"));
    ASSERT_TRUE(v.Loaded());
    DiscToc toc;
    int asked = 0;
    // Answers true at exactly one ask and false again afterwards, so a read that carried on after
    // the stop would show up in `asked` and in the number of lines.
    const DiscReadResult r = ReadDisc(v.drive, toc, {}, [&] { return ++asked == c.stopAt; });
    EXPECT_EQ(r.outcome, Outcome::Cancelled) << c.stopAt;
    EXPECT_EQ(asked, c.stopAt);
    EXPECT_EQ(r.pregaps.lines.size(), c.lines) << c.stopAt;
    EXPECT_FALSE(r.hiddenTrack.checked);
    EXPECT_EQ(toc.tracks[2].pregapStart, toc.tracks[2].start) << "an unexamined track is left as it was";
    EXPECT_EQ(v.drive.readSpeed, drive::kMaxReadSpeed) << "the drive is not left slowed down";
  }
}

TEST(ReadToc, FailsWithTheRecordUnchanged) {
  VirtualDiscDrive noDisc(R"({"disc": {"present": false}})");
  ASSERT_TRUE(noDisc.Loaded());
  DiscToc toc;
  // Values a fresh record would not plausibly hold, so that a reset to defaults shows up just as a
  // partial write would. They are checked after both ReadToc and ReadDisc have failed on the same
  // record.
  toc.sessionCount = 7;
  toc.leadOut = 1234;
  EXPECT_FALSE(ReadToc(noDisc.drive, toc));
  EXPECT_EQ(ReadDisc(noDisc.drive, toc, {}, {}).outcome, Outcome::Failed);
  EXPECT_EQ(toc.sessionCount, 7);
  EXPECT_EQ(toc.leadOut, 1234u);
  EXPECT_TRUE(toc.tracks.empty());
}

TEST(ReadToc, SessionsWithoutTheFullToc) {
  // Older drives refuse the full TOC; the session information still names the last session's
  // first track, so an Enhanced CD keeps its two sessions and its copy plan.
  const std::string sessions =
      R"("disc": {"sessions": [{"tracks": [{"length": "0:30:00"}, {"length": "0:30:00"}]},
      {"tracks": [{"type": "data", "length": "0:40:00"}]}]}})";
  for (const std::string reject : {"", R"("reject": ["READ TOC FORMAT 2"])",
                                   R"("reject": ["READ TOC FORMAT 1", "READ TOC FORMAT 2"])"}) {
    // The outer brace opened here is closed by the tail of `sessions`. With nothing to reject, the
    // drive object is simply empty.
    VirtualDiscDrive v(R"({"drive": {)" + reject + "}, " + sessions);
    ASSERT_TRUE(v.Loaded());
    DiscToc toc;
    ASSERT_TRUE(ReadToc(v.drive, toc));
    ASSERT_EQ(toc.tracks.size(), 3u) << reject;
    // Refusing format 2 alone still leaves the session information of format 1. Once that is
    // refused too, the tracks all count as session 1, and the plan for session 1 grows from 2
    // tracks to 3 because it takes in the data track.
    const bool known = reject.find("FORMAT 1") == std::string::npos;
    EXPECT_EQ(toc.sessionCount, known ? 2 : 1) << reject;
    EXPECT_EQ(toc.tracks[0].session, 1) << reject;
    EXPECT_EQ(toc.tracks[1].session, 1) << reject;
    EXPECT_EQ(toc.tracks[2].session, known ? 2 : 1) << reject;
    EXPECT_TRUE(toc.tracks[2].data);
    RipOptions firstSession;
    firstSession.selectedSession = 1;
    EXPECT_EQ(PlanRip(toc, firstSession).size(), known ? 2u : 3u) << reject;
    // The last audio track stops before the gap between the sessions.
    if (known) {
      EXPECT_EQ(LastSectorOf(toc, 1), toc.tracks[2].start - kSessionGapFrames - 1);
    }
  }
}

TEST(ReadToc, RefusedTocSaysWhy) {
  // Track 2's descriptor carries the lead-out's number: a CUE sheet would get "TRACK 170".
  const std::vector<uint8_t> hostile = {0, 34,   1,    3,    0, 0x10, 1,    0,    0, 0,    0,    0,
                                        0, 0x10, 0xAA, 0,    0, 0,    0x03, 0xE8, 0, 0x10, 3,    0,
                                        0, 0,    0x07, 0xD0, 0, 0x10, 0xAA, 0,    0, 0,    0x0B, 0xB8};
  drive::ScsiDrive scripted = test::ScriptedDrive([&](const test::Cdb& cdb, size_t) {
    // Opcode 0x43 is READ TOC and the low four bits of byte 2 select its format. Format 0 gets the
    // table above; other requests are refused, so the full TOC and the session information cannot
    // stand in for it.
    return cdb[0] == 0x43 && (cdb[2] & 0x0F) == 0 ? test::Good(hostile) : test::Check(5, 0x24);
  });
  DiscToc toc;
  std::string why;
  EXPECT_FALSE(ReadToc(scripted, toc, &why));
  EXPECT_EQ(why, "TOC entry 2 is numbered 170 instead of 2");
  EXPECT_TRUE(toc.tracks.empty());
  // ReadDisc passes on the same text that ReadToc gives through its optional last argument.
  EXPECT_EQ(ReadDisc(scripted, toc, {}, {}).tocError, why);

  VirtualDiscDrive noDisc(R"({"disc": {"present": false}})");
  ASSERT_TRUE(noDisc.Loaded());
  // Without this the message of the scripted drive could still be in `why`, and the check for an
  // empty text would fail even if ReadToc had written nothing.
  why.clear();
  EXPECT_FALSE(ReadToc(noDisc.drive, toc, &why));
  EXPECT_EQ(why, "") << "the drive's sense is the whole story";
}

TEST(CdTextAndIsrc, ComeBackExactly) {
  VirtualDiscDrive v(R"({"disc": {"title": "Night Songs of the Long Winter", "performer": "The Virtuals",
      "mcn": "0724384260910", "sessions": [{"tracks": [
        {"length": "0:30:00", "isrc": "USXYZ0100001", "title": "Opening"},
        {"length": "0:30:00", "pregap": 150, "title": "A Second Song With A Long Name", "performer": "Guest Singer"},
        {"length": "0:30:00", "isrc": "GBABC9912345"},
        {"type": "data", "length": "0:30:00"}]}]}})");
  ASSERT_TRUE(v.Loaded());
  DiscToc toc;
  {
    CoutCapture quiet;
    ASSERT_TRUE(ReadToc(v.drive, toc));
  }
  EXPECT_TRUE(ReadCdText(v.drive, toc));
  EXPECT_EQ(toc.albumTitle, "Night Songs of the Long Winter");
  EXPECT_EQ(toc.albumPerformer, "The Virtuals");
  // The lists have one entry per track, the data track included, so that index i belongs to
  // toc.tracks[i]; a track without text gets an empty string. The long title has 30 characters and
  // a CD-TEXT pack holds 12 bytes of text, so it has to be joined across packs.
  EXPECT_EQ(toc.trackTitles, (std::vector<std::string>{"Opening", "A Second Song With A Long Name", "", ""}));
  EXPECT_EQ(toc.trackPerformers, (std::vector<std::string>{"", "Guest Singer", "", ""}));

  // Drops the commands of the TOC and CD-TEXT reads, so that the journal checks below count those
  // of the ISRC read alone.
  v.virtualDrive->ClearJournal();
  size_t heard = 0;
  const IsrcReadResult isrc = ReadIsrcCodes(v.drive, toc, [&](const IsrcFound&) { ++heard; });
  EXPECT_EQ(isrc.outcome, Outcome::Done);
  EXPECT_EQ(toc.tracks[0].isrc, "USXYZ0100001");
  EXPECT_EQ(toc.tracks[1].isrc, "");
  EXPECT_EQ(toc.tracks[2].isrc, "GBABC9912345");
  EXPECT_EQ(isrc.found, (std::vector<IsrcFound>{{1, "USXYZ0100001"}, {3, "GBABC9912345"}}));
  EXPECT_EQ(heard, 2u);
  // 0x42 is READ SUB-CHANNEL. Three audio tracks make three commands, so track 2, which has no
  // ISRC, is not asked again.
  for (const emu::JournalEntry& e : v.virtualDrive->Journal()) EXPECT_EQ(e.opcode, 0x42);
  EXPECT_EQ(v.virtualDrive->Journal().size(), 3u);  // the data track is never asked

  // A cancel before the second track: nothing more is asked.
  for (TrackEntry& t : toc.tracks) t.isrc.clear();
  v.virtualDrive->ClearJournal();
  int asked = 0;
  // The first ask lets track 1 through and the second stops before track 2, which leaves one
  // command in the journal. The code already found stays in the result.
  const IsrcReadResult stopped = ReadIsrcCodes(v.drive, toc, {}, [&] { return ++asked == 2; });
  EXPECT_EQ(stopped.outcome, Outcome::Cancelled);
  EXPECT_EQ(stopped.found, (std::vector<IsrcFound>{{1, "USXYZ0100001"}}));
  EXPECT_EQ(toc.tracks[2].isrc, "");
  EXPECT_EQ(v.virtualDrive->Journal().size(), 1u);
}

// The catalogue number comes from READ SUB-CHANNEL; a disc without one, or a drive that refuses
// the command, leaves none behind, also from an earlier disc.
TEST(CatalogueNumber, ReadFromTheDriveOrLeftEmpty) {
  const struct {
    std::string name;
    std::string json;
    // Doubles as the expected return value: an empty text means that ReadMcn has to return false.
    std::string expected;
  } cases[] = {
      {"disc with an MCN", R"({"disc": {"mcn": "0724384260910"}})", "0724384260910"},
      {"disc without one", R"({"disc": {}})", ""},
      {"drive refusing READ SUB-CHANNEL",
       R"({"drive": {"reject": ["READ SUB-CHANNEL"]}, "disc": {"mcn": "0724384260910"}})", ""},
  };
  for (const auto& c : cases) {
    VirtualDiscDrive v(c.json);
    ASSERT_TRUE(v.Loaded()) << c.name;
    DiscToc toc;
    ASSERT_TRUE(ReadToc(v.drive, toc)) << c.name;
    // Set after ReadToc, so it must be ReadMcn itself that replaces or empties the old number,
    // also when the drive refuses the command.
    toc.mcn = "1111111111111";  // what an earlier disc left
    EXPECT_EQ(ReadMcn(v.drive, toc), !c.expected.empty()) << c.name;
    EXPECT_EQ(toc.mcn, c.expected) << c.name;
  }
}

TEST(CdTextAndIsrc, DiscWithoutCdText) {
  VirtualDiscDrive v(Disc("", R"({"length": "0:30:00"})"));
  ASSERT_TRUE(v.Loaded());
  DiscToc toc;
  ASSERT_TRUE(ReadToc(v.drive, toc));
  // A disc without CD-TEXT gives false and leaves the album texts empty, while the table of
  // contents read before it remains usable.
  EXPECT_FALSE(ReadCdText(v.drive, toc));
  EXPECT_TRUE(toc.albumTitle.empty() && toc.albumPerformer.empty());
}

}  // namespace
}  // namespace kestrune::disc
