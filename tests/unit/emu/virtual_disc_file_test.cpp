// Loading virtual disc files: defaults, every fixture, and a malformed file refused with a message
// naming the file and the field.
#include "emu/files/virtual_disc_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "emu_test_support.hpp"
#include "support/paths.hpp"

namespace kestrune::test {
namespace {

// Feeds JSON text and fixture files to the virtual drive loader and checks the result from the
// outside. Accepted text is judged by the drive it yields: its name and timing, the table of
// contents read through an opened device, single sector reads and the true audio behind them.
// Rejected text must yield no drive and an error that points at the place. Two small builders
// write the JSON for cases too long to spell out. The tests share no state, so they can run in any
// order.
TEST(VirtualDiscFile, DefaultsAreADriveWithThreeTwoMinuteTracks) {
  auto drive = LoadJson("{}", "plain.json");
  EXPECT_EQ(drive->Name(), "virtual:plain");
  EXPECT_EQ(drive->TimingMode(), emu::Timing::Simulated);
  auto device = drive->OpenDevice();
  EXPECT_EQ(device->ProductName(), "KESTRUNE VIRTUAL CD-RW");
  const Answer toc = ReadToc(*device, 0, 0, false, 804);
  ASSERT_TRUE(toc.Good());
  EXPECT_EQ(toc.data[3], 3);
  // A TOC reply has a 4-byte header and then 8-byte descriptors with the start address in their
  // last four bytes. Offset 4 + 8 + 4 is therefore the start of track 2, at 2 minutes x 60 x 75 =
  // 9000 frames. The fourth descriptor, at 4 + 24, is the lead-out behind three tracks, at 27000.
  EXPECT_EQ(Be32At(toc.data, 4 + 8 + 4), 9000u);
  EXPECT_EQ(Be32At(toc.data, 4 + 24 + 4), 27000u);
  // Music from the start: audible at once, different per track.
  const auto s = drive->TrueSector(10);
  EXPECT_TRUE(std::any_of(s.begin(), s.end(), [](uint8_t b) { return b != 0; }));
  // Sector 9010 is as far into track 2 as sector 10 is into track 1, so equal content here would
  // mean that the tracks carry the same music.
  EXPECT_NE(drive->TrueSector(10), drive->TrueSector(9010));
}

TEST(VirtualDiscFile, LengthsAcceptFramesAndMinutesSecondsFrames) {
  // A length may be a plain frame count or a string. The parts of a string may have leading zeros,
  // as in "001:000:001", which is 60 x 75 + 1 = 4501 frames.
  auto drive = LoadJson(
      R"({"disc": {"sessions": [{"tracks": [{"length": "1:02:03"}, {"length": 75, "pregap": "0:02:00"},
          {"length": "001:000:001"}]}]}})");
  const Answer toc = ReadToc(*drive->OpenDevice(), 0, 0, false, 804);
  // Track 1 lasts 62 x 75 + 3 = 4653 frames. The pregap of track 2 comes on top of both lengths
  // and pushes its start to 4803. Track 3 follows 75 frames later at 4878, and the lead-out at
  // 4878 + 4501 = 9379.
  EXPECT_EQ(Be32At(toc.data, 4 + 8 + 4), 62u * 75 + 3 + 150);
  EXPECT_EQ(Be32At(toc.data, 4 + 16 + 4), 62u * 75 + 3 + 150 + 75);
  EXPECT_EQ(Be32At(toc.data, 4 + 24 + 4), 62u * 75 + 3 + 150 + 75 + 60 * 75 + 1) << "up to 3 digits a part";
}

// A drive whose writes list `n` speeds, 1x to n x.
std::string WriteSpeeds(int n) {
  // The separator goes in front of every number but the first, since JSON allows no trailing
  // comma: n = 3 gives "1, 2, 3".
  std::string list;
  for (int x = 1; x <= n; ++x) list += (x > 1 ? ", " : "") + std::to_string(x);
  return R"({"drive": {"writes": {"speeds": [)" + list + "]}}}";
}

// Sessions of `tracks[i]` one-frame tracks each.
std::string Sessions(std::initializer_list<int> tracks) {
  // One entry of the list makes one session, so {99, 1} is a disc of 100 tracks split over two
  // sessions, while {100} puts them all into one.
  std::string sessions;
  for (int n : tracks) {
    std::string list;
    for (int t = 0; t < n; ++t) list += t > 0 ? R"(, {"length": 1})" : R"({"length": 1})";
    // The std::string around the literal is needed: without it the line would begin by adding two
    // character pointers, which does not compile.
    sessions += (sessions.empty() ? "" : ", ") + std::string(R"({"tracks": [)") + list + "]}";
  }
  return R"({"disc": {"sessions": [)" + sessions + "]}}";
}

TEST(VirtualDiscFile, RefusesMalformedFilesNamingTheField) {
  struct Case {
    const char* json;
    const char* message;
  };
  // These strings must be named and outlive the table, because a Case keeps only the pointer from
  // c_str(). Each one goes just past a limit: 56 speeds where 55 are allowed, and 100 tracks where
  // 99 are. The {99, 1} disc shows that tracks are counted over the whole disc and not per
  // session.
  const std::string tooManyWriteSpeeds = WriteSpeeds(56);
  const std::string hundredTracks = Sessions({100});
  const std::string hundredTracksInTwoSessions = Sessions({99, 1});
  // Many values sit near the edge of what is allowed: frame 88 in "4:12:88" when a second has 75,
  // a minute part of four digits, a c2 count of 3000 against 2352. The two long tracks add up to
  // 101 minutes, past the 99:59:74 limit, though neither is too long alone. Indices in the
  // messages count from 0, so tracks[99] is the hundredth track.
  const Case cases[] = {
      {R"([1])", "night.json: expected a JSON object"},
      {"{\n \"drive\": {,}}", "night.json:2:12: syntax error while parsing object key"},
      {R"({"disc": {"sessions": [{"tracks": [{}, {"length": "4:12:88"}]}]}})",
       "night.json: disc.sessions[0].tracks[1].length: expected frames or \"m:ss:ff\""},
      {R"({"disc": {"sessions": [{"tracks": [{"length": "0001:00:00"}]}]}})",
       "night.json: disc.sessions[0].tracks[0].length: expected frames or \"m:ss:ff\""},
      {R"({"disc": {"sessions": [{"tracks": [{"length": true}]}]}})",
       "night.json: disc.sessions[0].tracks[0].length: expected frames or \"m:ss:ff\""},
      {R"({"disc": {"sessions": [{"tracks": [{"length": 0}]}]}})",
       "disc.sessions[0].tracks[0].length: expected frames from 1"},
      {R"({"disc": {"sessions": []}})", "disc.sessions: expected a list of sessions"},
      {R"({"disc": {"sessions": [{}]}})",
       "disc.sessions[0].tracks: missing: a session needs a list of tracks"},
      {hundredTracks.c_str(), "night.json: disc.sessions[0].tracks[99]: more than 99 tracks"},
      {hundredTracksInTwoSessions.c_str(), "night.json: disc.sessions[1].tracks[0]: more than 99 tracks"},
      {R"({"disc": {"sessions": [{"tracks": [{"number": 3}, {"number": 5}]}]}})",
       "disc.sessions[0].tracks[1].number: expected 4"},
      {R"({"disc": {"sessions": [{"tracks": [{"type": "video"}]}]}})",
       "disc.sessions[0].tracks[0].type: expected one of \"audio\", \"data\""},
      {R"({"disc": {"sessions": [{"tracks": [{"isrc": "US-XYZ-01"}]}]}})",
       "disc.sessions[0].tracks[0].isrc: expected 12"},
      {R"({"disc": {"sessions": [{"tracks": [{"audio": {"kind": "sine"}}]}]}})",
       "disc.sessions[0].tracks[0].audio.kind: expected one of"},
      {R"({"disc": {"sessions": [{"tracks": [{"audio": [{"kind": "silence"}, {"kind": "music"}]}]}]}})",
       "disc.sessions[0].tracks[0].audio[0].length: required for every segment but the last"},
      {R"({"disc": {"sessions": [{"tracks": [{"audio": {"kind": "tone", "level": 3}}]}]}})",
       "disc.sessions[0].tracks[0].audio.level: expected a number from -120 to 0"},
      {R"({"disc": {"sessions": [{"tracks": [{"audio": {"kind": "dc", "value": 40000}}]}]}})",
       "disc.sessions[0].tracks[0].audio.value: expected an integer from -32768 to 32767"},
      {R"({"disc": {"sessions": [{"tracks": []}]}})",
       "disc.sessions[0].tracks: the list is empty: a session needs at least one track"},
      {R"({"disc": {"sessions": [{"tracks": {}}]}})", "disc.sessions[0].tracks: expected a list of tracks"},
      {R"({"disc": {"mcn": "12345"}})", "disc.mcn: expected 13 digits"},
      {R"({"disc": {"profile": "DVD"}})", "disc.profile: expected one of \"CD-ROM\", \"CD-R\", \"CD-RW\""},
      {R"({"disc": {"hiddenAudio": {"kind": "music"}}})", "disc.hiddenAudio: needs firstTrackStart above 0"},
      {R"({"disc": {"sessions": [{"tracks": [{"length": "99:00:00"}, {"length": "2:00:00"}]}]}})",
       "disc.sessions: the disc with its lead-out is longer than 99:59:74"},
      {R"({"drive": {"readOffset": 1.5}})", "drive.readOffset: expected an integer"},
      {R"({"drive": {"vendor": "MUCH TOO LONG"}})", "drive.vendor: longer than 8 bytes"},
      {R"({"drive": {"c2": ["pointers", "both"]}})", "drive.c2[1]: expected \"pointers\" or \"block\""},
      {R"({"drive": {"readSpeeds": [4, 52], "maxReadSpeed": 48}})",
       "drive.readSpeeds: 52 is above maxReadSpeed 48"},
      {R"({"drive": {"reject": ["READ EVERYTHING"]}})",
       "drive.reject[0]: unknown command \"READ EVERYTHING\""},
      {R"({"drive": {"timing": "fast"}})",
       "drive.timing: expected one of \"simulated\", \"realtime\", \"instant\""},
      {R"({"drive": {"loading": "drawer"}})", "drive.loading: expected one of"},
      {R"({"drive": {"writes": 3}})", "drive.writes: expected false or an object"},
      {tooManyWriteSpeeds.c_str(), "night.json: drive.writes.speeds: expected at most 55 speeds"},
      {R"({"drive": {"serial": ""}})", "drive.serial: expected a serial number"},
      {R"({"faults": [{"c2": 3}]})", "faults[0].lba: missing"},
      {R"({"faults": [{"lba": "300-200", "c2": 3}]})", "faults[0].lba: the range ends before it starts"},
      {R"({"faults": [{"lba": "1-2-3", "c2": 3}]})", "faults[0].lba: expected an LBA or \"first-last\""},
      {R"({"faults": [{"lba": 5}]})", "faults[0]: no effect given"},
      {R"({"faults": [{"lba": 5, "flaky": true}]})", "faults[0].flaky: needs c2 or corrupt"},
      {R"({"faults": [{"lba": 5, "c2": 3000}]})", "faults[0].c2: expected an integer from 1 to 2352"},
      {R"({"faults": [{"lba": 5, "subchannel": "noisy"}]})",
       "faults[0].subchannel: expected one of \"bad-crc\", \"zero\""},
      {R"({"events": {"insertAfterPolls": -1}})", "events.insertAfterPolls: expected an integer from 0"},
      {R"({"image": "missing.cue"})", "image: missing.cue: file not found"},
      {R"({"disc": {"image": "x.cue", "sessions": [{"tracks": [{}]}]}})",
       "disc.sessions: give either sessions or an image"},
  };
  for (const Case& c : cases) {
    // The text is handed over from memory, and the name beside it is what the messages have to
    // quote. The directory does not exist, so the missing.cue case must not depend on a real file.
    const emu::LoadResult r = emu::LoadVirtualDriveFromJson(c.json, "night.json", "/nonexistent-dir");
    EXPECT_FALSE(r.drive) << c.json;
    // A search anywhere in the error, because many entries give only the field part and leave out
    // the file name or the end of the sentence.
    EXPECT_NE(r.error.find(c.message), std::string::npos) << c.json << "\n  gave: " << r.error;
  }
}

// Text that is no JSON: the message names the file and where it went wrong, as a line and column
// counted from the start of the file (the last byte of the token in error).
TEST(VirtualDiscFile, RefusesTextThatIsNoJsonNamingLineAndColumn) {
  struct Case {
    // Owns its text, unlike the table above, since two entries are built at run time.
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "night.json:1:1: syntax error"},
      {"{\n  \"drive\": {\"vendor\": \"A\"}\n  \"disc\": {}}", "night.json:3:8: syntax error"},
      {"{\"drive\": {\"vendor\": \"\xC3\"}}", "night.json:1:"},
      {"{\"drive\": {\"readOffset\": 1e999}}", "night.json: number overflow"},
      {"{\"disc\": 1} 2", "night.json:1:13: syntax error"},
      {std::string(1000, '[') + std::string(1000, ']'), "night.json: nesting deeper than 64 levels"},
      {std::string(100000, '['), "night.json:1:100001: syntax error"},
  };
  for (const Case& c : cases) {
    const emu::LoadResult r = emu::LoadVirtualDriveFromJson(c.text, "night.json", "");
    EXPECT_FALSE(r.drive) << c.text.substr(0, 40);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test:
    // nothing may stand before the file name.
    EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << c.text.substr(0, 40) << "\n  gave: " << r.error;
  }
}

TEST(VirtualDiscFile, AByteOrderMarkInFrontIsAccepted) {
  auto drive = LoadJson("\xEF\xBB\xBF{\"drive\": {\"vendor\": \"BOM\"}}");
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->OpenDevice()->ProductName(), "BOM VIRTUAL CD-RW");
}

TEST(VirtualDiscFile, AcceptsNegativeAndLeadOutFaultRanges) {
  // In "-150--100" the first and third hyphens are signs and the second separates the ends. The
  // second fault lies at 27100, which is 100 frames past the lead-out of the default disc at
  // 27000.
  auto drive =
      LoadJson(R"({"drive": {"overreadLeadIn": true}, "faults": [{"lba": "-150--100", "unreadable": true},
      {"lba": 27100, "c2": 2}]})");
  auto device = drive->OpenDevice();
  // Sense key 3 is a medium error, which is how an unreadable sector shows. LBA -120 is inside the
  // range, while -99 is the first sector behind it and must read well.
  EXPECT_EQ(ReadCd(*device, -120, 1, 0x10).Key(), 3);
  EXPECT_TRUE(ReadCd(*device, -99, 1, 0x10).Good());
  // A c2 fault, unlike an unreadable one, leaves the command itself successful.
  EXPECT_TRUE(ReadCd(*device, 27100, 1, 0xFA).Good());
}

TEST(VirtualDiscFile, EveryFixtureLoadsAndSaysItsQuirk) {
  const std::filesystem::path dir = FixturePath("");
  int loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    const emu::LoadResult r = emu::LoadVirtualDrive(entry.path().string());
    EXPECT_TRUE(r.drive) << r.error;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Looks for the quoted key in the raw text, as the loaded drive offers nothing here to ask for
    // it.
    EXPECT_NE(text.find("\"comment\""), std::string::npos) << entry.path() << " says what it carries";
    ++loaded;
  }
  // Without this an empty fixture directory would pass, as the loop would check nothing.
  EXPECT_GT(loaded, 0);
}

TEST(VirtualDiscFile, TheDemoDiscIsAPlextorWithHiddenAudioAndText) {
  const emu::LoadResult r = emu::LoadDemoDrive();
  ASSERT_TRUE(r.drive) << r.error;
  EXPECT_EQ(r.drive->Name(), "virtual:demo");
  EXPECT_EQ(r.drive->TimingMode(), emu::Timing::Realtime);
  auto device = r.drive->OpenDevice();
  EXPECT_EQ(device->ProductName(), "PLEXTOR DVDR   PX-716A");
  std::array<uint8_t, 804> toc{};
  ASSERT_TRUE(device->ReadOsToc(toc));
  EXPECT_GE(toc[3], 4);
  // Bytes 8 to 11 are the big-endian start address in the first descriptor. The bytes are widened
  // before shifting, as a plain uint8_t would become a signed int and could overflow at 24 bits.
  const uint32_t firstStart =
      (uint32_t{toc[8]} << 24) | (uint32_t{toc[9]} << 16) | (uint32_t{toc[10]} << 8) | toc[11];
  // 2250 frames are 30 seconds at 75 frames a second, the least room wanted in front of track 1.
  EXPECT_GE(firstStart, 2250u);
  // Sector 150 lies before the first track, whose start was just shown to be 2250 or later, so
  // sound here can only be the hidden audio.
  const auto hidden = r.drive->TrueSector(150);
  EXPECT_TRUE(std::any_of(hidden.begin(), hidden.end(), [](uint8_t b) { return b != 0; }))
      << "hidden track audio";
}

}  // namespace
}  // namespace kestrune::test
