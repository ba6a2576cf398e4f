// CUE sheets: published sheets of other tools (their TOC, with files of a chosen size), images
// written by the test (BIN, SUB, separate pregap files) and the round trip rip -> image -> rip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "emu/files/cue_sheet.hpp"
#include "emu/files/image_files.hpp"
#include "emu_test_support.hpp"
#include "support/paths.hpp"

namespace kestrune::test {
namespace {

// Every audio file of a sheet holds `frames` sectors of silence; nothing else exists.
class SizedFiles final : public emu::ImageFiles {
 public:
  // A CD audio sector is 2352 bytes, so a size given in sectors is always a whole number of them.
  explicit SizedFiles(uint64_t frames) : bytes_(frames * 2352) {}
  // Answers no even for names that Probe accepts: a FILE line gets its size from Probe, while a
  // file looked up through Exists counts as absent.
  bool Exists(const std::string&) override { return false; }
  // Ignores name and type, so a WAVE entry is sized like a BINARY one, with its samples starting
  // at byte 0.
  bool Probe(const std::string&, emu::ImageFileType, emu::ImageFileProbe& probe, std::string&) override {
    probe.dataOffset = 0;
    probe.dataBytes = bytes_;
    return true;
  }
  // Succeeds at any offset, even beyond the size that Probe reported.
  bool Read(const std::string&, uint64_t, std::span<uint8_t> out) override {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return true;
  }

 private:
  uint64_t bytes_;
};

// Binary mode keeps CR LF line ends as they are stored. A file that cannot be opened gives an
// empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the start of each track from the TOC and stores the lead-out through the reference. The
// 804 bytes asked for hold the 4-byte header and 100 descriptors of 8 bytes, enough for 99 tracks
// and the lead-out.
std::vector<int64_t> TrackStarts(platform::Device& device, int64_t& leadOut) {
  const Answer toc = ReadToc(device, 0, 0, false, 804);
  std::vector<int64_t> starts;
  // Bytes 2 and 3 are the first and last track number. A disc numbered 4 to 5 gives two entries,
  // so the result is indexed from 0 and not by track number.
  const size_t n = static_cast<size_t>(toc.data[3] - toc.data[2] + 1);
  for (size_t i = 0; i < n; ++i) starts.push_back(static_cast<int32_t>(Be32At(toc.data, 4 + 8 * i + 4)));
  // The lead-out's descriptor follows that of the last track, with its address in the last four
  // bytes: for two tracks that is byte 4 + 16 + 4 = 24.
  leadOut = static_cast<int32_t>(Be32At(toc.data, 4 + 8 * n + 4));
  return starts;
}

TEST(CueReference, PublishedSheetsGiveTheirTracks) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  struct Case {
    const char* file;
    uint64_t frames;  // size chosen for the (absent) audio file
    // Checked from the first track on, so a case may list fewer starts than the disc has. An empty
    // list checks none.
    std::vector<int64_t> starts;
    // 0 leaves the lead-out unchecked.
    int64_t leadOut;
    int firstNumber;
  };
  // Positions are counted in frames, 75 to the second: 03:22:70 is (3 x 60 + 22) x 75 + 70 =
  // 15220.
  const Case cases[] = {
      // Starts and lead-out as the reference data's README gives them for the dBAR-011 disc.
      {"whipper_kings-single.cue",
       191961,
       {0, 17811, 36292, 51543, 68850, 84167, 99297, 113200, 126763, 149822, 166858},
       191961,
       1},
      // HTOA of 03:22:70 kept out of the image: PREGAP before track 1's INDEX 01.
      {"whipper_bloc.cue", 250000, {15220, 15220 + 19649}, 0, 1},
      // A 32-frame pregap of track 1 kept in the image.
      {"whipper_surferrosa.eac.single.cue", 300000, {32, 13767}, 0, 1},
      {"cyanrip_mixed.cue", 600, {0, 150, 300}, 600, 1},
      {"libcdio_cdda_4_5.cue", 20000, {}, 0, 4},
  };
  for (const Case& c : cases) {
    const std::string path = ReferenceDataPath(std::string("cue/") + c.file);
    const emu::LoadResult r =
        emu::LoadVirtualDriveFromCue(ReadText(path), c.file, "", std::make_shared<SizedFiles>(c.frames));
    ASSERT_TRUE(r.drive) << r.error;
    auto device = r.drive->OpenDevice();
    int64_t leadOut = 0;
    const std::vector<int64_t> starts = TrackStarts(*device, leadOut);
    // at() throws when the disc has fewer tracks than expected, where [] would read past the end.
    for (size_t i = 0; i < c.starts.size(); ++i)
      EXPECT_EQ(starts.at(i), c.starts[i]) << c.file << " track " << i + 1;
    if (c.leadOut != 0) {
      EXPECT_EQ(leadOut, c.leadOut) << c.file;
    }
    EXPECT_EQ(ReadToc(*device, 0, 0, false, 804).data[2], c.firstNumber) << c.file;
  }
  // The surferrosa sheet: track 3 has an INDEX 00, so its pregap reads as index 0 in Q. The sector
  // after INDEX 00 is at absolute frame 23293, where no MCN or ISRC frame replaces the position.
  const emu::LoadResult surfer =
      emu::LoadVirtualDriveFromCue(ReadText(ReferenceDataPath("cue/whipper_surferrosa.eac.single.cue")),
                                   "s.cue", "", std::make_shared<SizedFiles>(300000));
  ASSERT_TRUE(surfer.drive);
  // This comes to LBA 23142. The sector after it is 23143, and the 150 frames before LBA 0 make
  // that absolute frame 23293.
  const int64_t index0 = (5 * 60 + 8) * 75 + 42;  // 05:08:42
  const auto q = DeinterleaveQ(surfer.drive->TrueSubchannel(index0 + 1).data());
  EXPECT_EQ(q[0] & 0x0F, 1) << "a position frame, not an MCN or ISRC one";
  // Q already names track 3 here, in BCD, although the track's INDEX 01 is still to come; the
  // index in the next byte is 0.
  EXPECT_EQ(q[1], 0x03);
  EXPECT_EQ(q[2], 0x00);
}

TEST(CueReference, UnsupportedTrackModeIsRefusedWithItsLine) {
  KESTRUNE_REQUIRE_REFERENCE_DATA();
  const emu::LoadResult r =
      emu::LoadVirtualDriveFromCue(ReadText(ReferenceDataPath("cue/cuetools_Circuitry_1.cue")),
                                   "Circuitry.cue", "", std::make_shared<SizedFiles>(1000));
  EXPECT_FALSE(r.drive);
  // rfind from position 0 can match only at the very start, so this compares a prefix and leaves
  // the rest of the message free.
  EXPECT_EQ(r.error.rfind("Circuitry.cue:2: TRACK: unsupported track mode \"MODEx/2xxx\"", 0), 0u) << r.error;
}

TEST(CueSheet, MalformedSheetsAreRefusedWithFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message is the start of the expected error, with the line where the mistake shows. Frames
  // run from 00 to 74, which makes 00:00:75 malformed, whereas 99:00:00 is well formed but lies at
  // frame 445500 of a 100-sector file. A sheet with no TRACK has no line to blame, so that message
  // carries only the file name.
  const Case cases[] = {
      {"TRACK 01 AUDIO\n", "x.cue:1: TRACK before any FILE"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:75\n",
       "x.cue:3: INDEX: expected a position mm:ss:ff"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00000:00:00\n",
       "x.cue:3: INDEX: expected a position mm:ss:ff"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       "x.cue:3: track 1 has no INDEX 01"},
      {"FILE \"a.bin BINARY\n", "x.cue:1: unterminated quoted text"},
      {"FILE \"a.bin\" FLAC\n", "x.cue:1: FILE: unsupported file type FLAC"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n",
       "x.cue:4: TRACK: track numbers must follow each other"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 02 00:00:00\n",
       "x.cue:3: INDEX: index numbers must start at 00 or 01"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:10\n  TRACK 02 AUDIO\n    INDEX 01 "
       "00:00:05\n",
       "x.cue:5: INDEX before the previous track's data"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC 12\n", "x.cue:3: ISRC: expected 12 characters"},
      {"CATALOG 12AB\n", "x.cue:1: CATALOG: expected 13 digits"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    PREGAP 00:02:00\n",
       "x.cue:4: PREGAP after an INDEX of its track"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00 extra\n",
       "x.cue:3: INDEX: unexpected text"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    GAP 00:00:00\n", "x.cue:3: unknown command GAP"},
      {"REM only a comment\n", "x.cue: no TRACK in the sheet"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"b.bin\" BINARY\n",
       "x.cue:4: FILE without an INDEX"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 99:00:00\n",
       "x.cue:3: INDEX beyond the end of \"a.bin\""},
  };
  for (const Case& c : cases) {
    const emu::LoadResult r =
        emu::LoadVirtualDriveFromCue(c.text, "x.cue", "", std::make_shared<SizedFiles>(100));
    EXPECT_FALSE(r.drive) << c.text;
    EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << c.text << "\n  gave: " << r.error;
  }
}

TEST(CueSheet, PositionsTakeUpToFourDigitsAPart) {
  // 0000:0001:0005 is one second and five frames, 75 + 5 = 80, which still lies inside the
  // 100-sector file. Five digits in a part are refused by the test above.
  const emu::LoadResult r = emu::LoadVirtualDriveFromCue(
      "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 0000:00:00\n  TRACK 02 AUDIO\n"
      "    INDEX 01 0000:0001:0005\n",
      "x.cue", "", std::make_shared<SizedFiles>(100));
  ASSERT_TRUE(r.drive) << r.error;
  int64_t leadOut = 0;
  EXPECT_EQ(TrackStarts(*r.drive->OpenDevice(), leadOut), (std::vector<int64_t>{0, 80}));
}

// A folder for one test's files, emptied on creation and removed at the end. Declare it before any
// drive that reads from it, so that the drive is destroyed first: remove_all throws on failure,
// and a throw from a destructor ends the program.
class TempDir {
 public:
  TempDir() {
    // The name comes from the running test, so this works only inside a test. Two objects in the
    // same test would share one folder and must not live at the same time.
    path_ = std::filesystem::temp_directory_path() /
            ("kestrune-emu-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by a run that broke off would otherwise still lie beside the new sheet.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Replaces an existing file. Binary mode keeps a 0x0A byte from being expanded on Windows, and the
// stream closes on return, so a drive can load the file straight away.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Writes a frame count as the mm:ss:ff of a sheet; a minute is 60 x 75 = 4500 frames, so 80 gives
// 00:01:05.
std::string Msf(int64_t frames) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", static_cast<int>(frames / 4500),
                static_cast<int>(frames / 75 % 60), static_cast<int>(frames % 75));
  return b;
}

TEST(CueImage, SectorsAndSubchannelComeFromTheFiles) {
  TempDir dir;
  // 40 sectors: track 1 0-19 (pregap 0-4 via INDEX 00), track 2 20-39 with a PREGAP of 3 in its own file.
  std::vector<uint8_t> bin(40 * 2352), sub(40 * 96);
  // Adding the sector number makes every sector differ: sector k begins with 81k modulo 256. With
  // i * 7 alone the pattern would repeat every 16 sectors, and sector 16 read in place of sector 0
  // would pass.
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<uint8_t>(i * 7 + i / 2352);
  for (size_t i = 0; i < sub.size(); ++i) sub[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> pregap(3 * 2352, 0x5A);
  WriteFile(dir.File("disc.bin"), bin);
  WriteFile(dir.File("disc.sub"), sub);
  WriteFile(dir.File("disc_track2_pregap.bin"), pregap);
  WriteText(
      dir.File("disc.cue"),
      "REM Subchannel in disc.sub\r\nCATALOG 0724384260910\r\nTITLE \"Album\"\r\nFILE \"disc.bin\" BINARY\r\n"
      "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    ISRC USXYZ0100001\r\n    INDEX 00 00:00:00\r\n    INDEX "
      "01 00:00:05\r\n"
      "  TRACK 02 AUDIO\r\n    FLAGS DCP PRE\r\n    PREGAP 00:00:03\r\n    INDEX 01 00:00:20\r\n");
  const emu::LoadResult r = emu::LoadVirtualDrive(dir.File("disc.cue"));
  ASSERT_TRUE(r.drive) << r.error;
  EXPECT_EQ(r.drive->Name(), "virtual:disc");
  auto device = r.drive->OpenDevice();
  int64_t leadOut = 0;
  // INDEX positions count sectors of disc.bin, where the PREGAP is not stored. Track 2 is at file
  // sector 20 and moves up by its 3 pregap sectors to LBA 23; the lead-out moves from 40 to 43 in
  // the same way.
  EXPECT_EQ(TrackStarts(*device, leadOut), (std::vector<int64_t>{5, 23}));
  EXPECT_EQ(leadOut, 43);
  const Answer toc = ReadToc(*device, 0, 0, false, 804);
  // The second descriptor starts at byte 12, and the low half of its next byte holds the control
  // bits: PRE sets 1 and DCP sets 2.
  EXPECT_EQ(toc.data[4 + 8 + 1] & 0x0F, 0x03) << "copy permitted and pre-emphasis";
  for (int64_t lba = 0; lba < 43; ++lba) {
    // The answer is 2352 bytes of audio followed by 96 bytes of raw subchannel, which are compared
    // separately below.
    const Answer a = ReadCd(*device, lba, 1, 0xF8, 1);
    ASSERT_TRUE(a.Good()) << lba;
    // From LBA 23 on, the disc runs 3 sectors ahead of disc.bin, so LBA 23 is file sector 20. For
    // LBA 20 to 22 the value is not used.
    const int64_t inBin = lba < 20 ? lba : lba - 3;
    const bool fromPregapFile = lba >= 20 && lba < 23;
    const std::vector<uint8_t> main(a.data.begin(), a.data.begin() + 2352);
    // disc.sub covers only the 40 sectors of disc.bin, so the subchannel of these three has to be
    // generated.
    if (fromPregapFile) {
      EXPECT_EQ(main, std::vector<uint8_t>(2352, 0x5A)) << lba;
      EXPECT_EQ(DeinterleaveQ(a.data.data() + 2352)[2], 0x00) << "synthesised index 0";
    } else {
      EXPECT_TRUE(std::equal(main.begin(), main.end(), bin.begin() + inBin * 2352)) << lba;
      EXPECT_TRUE(std::equal(a.data.begin() + 2352, a.data.end(), sub.begin() + inBin * 96)) << lba;
    }
  }
  // READ SUB-CHANNEL in format 3 with track 1 in byte 6 asks for the ISRC; its 12 characters are
  // at bytes 9 to 20. The .sub holds only a byte pattern, so the code must come from the sheet.
  const Answer isrc = Send(*device, {0x42, 0x02, 0x40, 0x03, 0, 0, 1, 0, 0x18, 0}, 24);
  EXPECT_EQ(std::string(isrc.data.begin() + 9, isrc.data.begin() + 21), "USXYZ0100001");
  // Format 2 asks for the disc's MCN and needs no track number; the 13 digits are at bytes 9 to
  // 21.
  const Answer mcn = Send(*device, {0x42, 0x02, 0x40, 0x02, 0, 0, 0, 0, 0x18, 0}, 24);
  EXPECT_EQ(std::string(mcn.data.begin() + 9, mcn.data.begin() + 22), "0724384260910");

  // A .sub that fits neither all sectors nor the audio ones is refused.
  WriteFile(dir.File("disc.sub"), std::vector<uint8_t>(100));
  // Both tracks are audio, so a fitting file has 40 x 96 = 3840 bytes in either reading.
  const emu::LoadResult bad = emu::LoadVirtualDrive(dir.File("disc.cue"));
  EXPECT_FALSE(bad.drive);
  EXPECT_NE(bad.error.find("disc.sub: 100 bytes fit neither"), std::string::npos) << bad.error;
}

// Rip a disc as the image writer stores it, load the image, rip again: identical files.
struct Rip {
  // sub has 96 bytes for each 2352 in bin, in the same order. Pregaps kept in separate files add
  // to neither.
  std::vector<uint8_t> bin, sub;
  std::vector<std::vector<uint8_t>> pregapFiles;  // per track, separate mode
  std::string cue;
};

// Finds where each pregap starts, then reads the disc once from the first pregap to the lead-out,
// filling the files and the sheet together. With separatePregaps the pregap audio goes to a file
// per track instead of disc.bin.
Rip RipDisc(emu::VirtualDrive& drive, bool separatePregaps) {
  auto device = drive.OpenDevice();
  int64_t leadOut = 0;
  const std::vector<int64_t> starts = TrackStarts(*device, leadOut);
  // Pregap starts from Q index 0 before each INDEX 01 (track 1 from LBA 0).
  std::vector<int64_t> pregapStarts(starts.size());
  for (size_t t = 0; t < starts.size(); ++t) {
    int64_t p = starts[t];
    // The walk back from INDEX 01 never passes the start of the track before.
    const int64_t floor = t == 0 ? 0 : starts[t - 1];
    while (p > floor) {
      // Subchannel mode 2 returns decoded Q after the audio: byte 2352 has the ADR in its low half
      // and byte 2354 the index. That byte is an index only when the ADR is 1, so both are tested
      // before stepping back.
      const Answer a = ReadCd(*device, p - 1, 1, 0xF8, 2);
      if (a.data[2354] != 0x00 || (a.data[2352] & 0x0F) != 1) break;
      --p;
    }
    // When track 1 starts after LBA 0, everything before it is its pregap, whatever Q says, so
    // hidden audio is ripped too.
    pregapStarts[t] = t == 0 && starts[0] > 0 ? 0 : p;
  }
  Rip rip;
  rip.pregapFiles.resize(starts.size());
  rip.cue = "FILE \"disc.bin\" BINARY\n";
  // Counts sectors written to disc.bin, not LBAs. With track 1 at LBA 40, its INDEX 01 is 00:00:40
  // when the pregap is in the BIN and 00:00:00 when it is separate.
  int64_t position = 0;
  for (size_t t = 0; t < starts.size(); ++t) {
    // The last sector of the track, inclusive: the one before the next track's pregap or before
    // the lead-out.
    const int64_t end = t + 1 < starts.size() ? pregapStarts[t + 1] - 1 : leadOut - 1;
    const int64_t gap = starts[t] - pregapStarts[t];
    for (int64_t lba = pregapStarts[t]; lba <= end; ++lba) {
      const Answer a = ReadCd(*device, lba, 1, 0xF8, 1);
      const bool toPregapFile = separatePregaps && lba < starts[t];
      auto& target = toPregapFile ? rip.pregapFiles[t] : rip.bin;
      target.insert(target.end(), a.data.begin(), a.data.begin() + 2352);
      // The subchannel of a separate pregap is dropped, which keeps disc.sub in step with
      // disc.bin.
      if (!toPregapFile) rip.sub.insert(rip.sub.end(), a.data.begin() + 2352, a.data.end());
    }
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", static_cast<int>(t + 1));
    rip.cue += line;
    if (!separatePregaps) {
      if (gap != 0) {
        rip.cue += "    INDEX 00 " + Msf(position) + "\n";
        position += gap;
      }
    } else if (gap != 0 && t != 0) {
      // A length, not a position, and position does not move because these sectors are not in
      // disc.bin. Track 1 gets no such line, so in separate mode its gap shows only in its pregap
      // file.
      rip.cue += "    PREGAP " + Msf(gap) + "\n";
    }
    rip.cue += "    INDEX 01 " + Msf(position) + "\n";
    position += end - starts[t] + 1;
  }
  return rip;
}

// The sheet names disc.bin only. The .sub and the pregap files are tied to it by their names, with
// tracks numbered from 1.
void WriteRip(const TempDir& dir, const Rip& rip) {
  WriteFile(dir.File("disc.bin"), rip.bin);
  WriteFile(dir.File("disc.sub"), rip.sub);
  WriteText(dir.File("disc.cue"), rip.cue);
  for (size_t t = 0; t < rip.pregapFiles.size(); ++t) {
    // A track without a pregap gets no file, rather than an empty one.
    if (!rip.pregapFiles[t].empty())
      WriteFile(dir.File("disc_track" + std::to_string(t + 1) + "_pregap.bin"), rip.pregapFiles[t]);
  }
}

TEST(CueImage, RoundTripGivesIdenticalFiles) {
  // Covers three kinds of gap: 40 sectors of hidden audio before track 1, a pregap before track 2
  // and none before track 3.
  const char* json = R"({"disc": {"firstTrackStart": 40, "hiddenAudio": {"kind": "music", "seed": 3},
      "sessions": [{"tracks": [{"length": 60}, {"length": 50, "pregap": 20, "audio": {"kind": "noise"}},
      {"length": 30}]}]}})";
  for (bool separate : {false, true}) {
    auto original = LoadJson(json);
    const Rip first = RipDisc(*original, separate);
    // Both passes use the same path, so the folder of the first must be gone before the second
    // starts; the loop's scope sees to that.
    TempDir dir;
    WriteRip(dir, first);
    const emu::LoadResult image = emu::LoadVirtualDrive(dir.File("disc.cue"));
    ASSERT_TRUE(image.drive) << image.error;
    int64_t a = 0, b = 0;
    // These calls also fill in the lead-outs a and b, so the comparison of the two has to come
    // after.
    EXPECT_EQ(TrackStarts(*original->OpenDevice(), a), TrackStarts(*image.drive->OpenDevice(), b))
        << separate;
    EXPECT_EQ(a, b);
    const Rip second = RipDisc(*image.drive, separate);
    EXPECT_EQ(first.cue, second.cue) << separate;
    EXPECT_TRUE(first.bin == second.bin) << separate;
    // Shows that the image plays back the stored subchannel unchanged. In separate mode the pregap
    // sectors are not covered, as RipDisc leaves theirs out.
    EXPECT_TRUE(first.sub == second.sub) << separate;
    EXPECT_TRUE(first.pregapFiles == second.pregapFiles) << separate;
  }
}

TEST(CueImage, CueWithTrackOneAtZeroStartsAtLbaZero) {
  TempDir dir;
  WriteFile(dir.File("a.bin"), std::vector<uint8_t>(10 * 2352, 1));
  WriteText(dir.File("a.cue"), "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  {
    const emu::LoadResult r = emu::LoadVirtualDrive(dir.File("a.cue"));
    ASSERT_TRUE(r.drive) << r.error;
    int64_t leadOut = 0;
    EXPECT_EQ(TrackStarts(*r.drive->OpenDevice(), leadOut), std::vector<int64_t>{0});
    EXPECT_EQ(leadOut, 10);
    // The same sheet through a virtual disc file's image field, with a drive of its own.
    WriteText(dir.File("v.json"), R"({"drive": {"readOffset": 0}, "image": "a.cue"})");
    // The image field holds a bare file name, which has to be found in the folder of v.json.
    const emu::LoadResult viaJson = emu::LoadVirtualDrive(dir.File("v.json"));
    ASSERT_TRUE(viaJson.drive) << viaJson.error;
    EXPECT_EQ(viaJson.drive->TrueSector(3), std::vector<uint8_t>(2352, 1));
  }  // the drives let go of the BIN they read (Windows removes no file in use)
  // A missing BIN is named with the sheet's line.
  std::filesystem::remove(dir.File("a.bin"));
  const emu::LoadResult missing = emu::LoadVirtualDrive(dir.File("a.cue"));
  EXPECT_FALSE(missing.drive);
  EXPECT_NE(missing.error.find("a.cue:1: FILE \"a.bin\": file not found"), std::string::npos)
      << missing.error;
}

TEST(CueImage, WaveAndMotorolaFilesGiveLittleEndianSamples) {
  TempDir dir;
  std::vector<uint8_t> pcm(3 * 2352);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 31 + 7);
  auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  std::vector<uint8_t> wav{'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 12 for the LIST chunk, 24 for fmt
  // and 8 for the data header make 48, plus the samples. The LIST chunk moves the samples from the
  // usual byte 44 to 56, so a reader that does not walk the chunks fails.
  le32(wav, static_cast<uint32_t>(36 + 12 + pcm.size()));
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T'});
  le32(wav, 4);
  wav.insert(wav.end(), {'I', 'N', 'F', 'O', 'f', 'm', 't', ' '});
  le32(wav, 16);
  // Format 1 is PCM, with 2 channels. The rate, the bytes per second, 4 bytes per stereo sample
  // and 16 bits follow.
  wav.insert(wav.end(), {1, 0, 2, 0});
  le32(wav, 44100);
  le32(wav, 44100 * 4);
  wav.insert(wav.end(), {4, 0, 16, 0, 'd', 'a', 't', 'a'});
  le32(wav, static_cast<uint32_t>(pcm.size()));
  wav.insert(wav.end(), pcm.begin(), pcm.end());
  WriteFile(dir.File("a.wav"), wav);
  std::vector<uint8_t> swapped = pcm;
  // Swaps the bytes of every sample, as a MOTOROLA file stores the high byte first.
  for (size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  WriteFile(dir.File("b.raw"), swapped);
  WriteText(dir.File("x.cue"),
            "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE \"b.raw\" MOTOROLA\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  const emu::LoadResult r = emu::LoadVirtualDrive(dir.File("x.cue"));
  ASSERT_TRUE(r.drive) << r.error;
  // Sectors 0 to 2 come from the WAVE file and 3 to 5 from the swapped one. Both must give the
  // same little-endian samples, hence lba % 3.
  for (int64_t lba = 0; lba < 6; ++lba) {
    const auto sector = r.drive->TrueSector(lba);
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), pcm.begin() + (lba % 3) * 2352)) << lba;
  }
  // The same samples without a header: the file starts with byte 7 and not with RIFF.
  WriteFile(dir.File("a.wav"), std::vector<uint8_t>(pcm.begin(), pcm.end()));
  const emu::LoadResult notWave = emu::LoadVirtualDrive(dir.File("x.cue"));
  EXPECT_FALSE(notWave.drive);
  EXPECT_NE(notWave.error.find("x.cue:1: FILE \"a.wav\": not a WAVE file"), std::string::npos)
      << notWave.error;
}

}  // namespace
}  // namespace kestrune::test
