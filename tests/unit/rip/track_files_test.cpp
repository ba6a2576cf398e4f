// Per-track audio files made from a saved image: which sectors each file holds for every pregap
// mode, their bytes against the image's, their names, the tracks' CUE sheet, and a failed write.
#include "rip/track_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "rip/image_writer.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "support/file_faults.hpp"

namespace kestrune::rip {
namespace {

using test::MakeToc;

bool NeverCancel() {
  return false;
}

// Track 1 has three sectors of hidden audio before INDEX 01, tracks 2 and 3 pregaps of two and one
// sectors; track 4 is data with a pregap of its own.
disc::DiscToc HiddenTrackDisc() {
  // An entry gives INDEX 01, the last sector and the pregap's start, so track 2 plays 22 to 39
  // after a pregap of 20 and 21. The LBA ranges and CUE times expected further down follow from
  // these numbers and change with them.
  disc::DiscToc toc = MakeToc({{3, 19, 0}, {22, 39, 20}, {41, 59, 40}, {62, 79, 60, false}});
  toc.tracks[3].data = true;
  toc.albumTitle = "Night Songs";
  toc.albumPerformer = "The Virtuals";
  // The empty title gives track 2 a bare numbered file name and no TITLE, and the third title
  // holds two characters that its file name has to replace.
  toc.trackTitles = {"First Light", "", "Clock/Work?"};
  toc.tracks[0].isrc = "ZZKST2500001";
  return toc;
}

// Joins the pattern sectors of an LBA range with both ends included: 22 to 40 gives 19 sectors.
// The pattern has to match what FillStoreFromPlan puts in the store, or correct files would fail
// the comparison.
std::vector<uint8_t> PatternAudio(uint32_t first, uint32_t last) {
  std::vector<uint8_t> audio;
  for (uint32_t lba = first; lba <= last; ++lba) {
    const std::vector<uint8_t> sector = test::PatternSector(lba);
    audio.insert(audio.end(), sector.begin(), sector.end());
  }
  return audio;
}

// The store and the base path are reached through image, so a test keeps its Saved alive while it
// plans, writes and reads track files. A failed save shows up in ok alone, which the tests
// therefore assert first.
struct Saved {
  std::unique_ptr<test::TestImage> image;
  bool ok = false;
};

// The store is filled before SaveImage reads it. Both captures end with this function, which keeps
// the save's output out of what a test later captures from WriteTrackFiles.
Saved SaveImageOf(const disc::DiscToc& toc, const disc::RipOptions& options) {
  Saved saved;
  saved.image = std::make_unique<test::TestImage>(toc, options);
  test::FillStoreFromPlan(saved.image->store);
  test::CaptureStdout out;
  test::CaptureStderr err;
  saved.ok = SaveImage(toc, saved.image->store, saved.image->Base());
  return saved;
}

struct LayoutCase {
  const char* name;
  disc::PregapMode mode;
  std::vector<std::pair<uint32_t, uint32_t>> lbas;  // per audio track: the first and last LBA of its file
};

// Rebuilds the expected file as header, pattern audio and info chunk and compares it whole. Track
// 3 ends at 59 in all three modes, because sectors 60 and 61 are the data track's pregap and
// belong to no audio file.
TEST(TrackFiles, EachWavHoldsTheImagesAudioWhereItsCueSheetPutsTheTrack) {
  const LayoutCase cases[] = {
      // INDEX 00 of track N+1 ends track N's file; the hidden audio begins track 1's.
      {"included", disc::PregapMode::Include, {{0, 21}, {22, 40}, {41, 59}}},
      // Not in the BIN: in no track file.
      {"skipped", disc::PregapMode::Skip, {{3, 19}, {22, 39}, {41, 59}}},
      {"separate", disc::PregapMode::Separate, {{3, 19}, {22, 39}, {41, 59}}},
  };
  for (const LayoutCase& c : cases) {
    const disc::DiscToc toc = HiddenTrackDisc();
    disc::RipOptions options;
    options.includeSubchannel = true;
    options.pregapMode = c.mode;
    Saved saved = SaveImageOf(toc, options);
    ASSERT_TRUE(saved.ok) << c.name;
    const std::string base = saved.image->Base();
    const std::vector<TrackFile> files = PlanTrackFiles(toc, saved.image->store, base, TrackFileFormat::Wav);
    // Must stop the test on a mismatch, since the loop below uses the index of files to reach into
    // c.lbas.
    ASSERT_EQ(files.size(), c.lbas.size()) << c.name << ": the data track gets no file";
    test::CaptureStdout out;
    test::CaptureStderr err;
    ASSERT_EQ(WriteTrackFiles(toc, saved.image->store, files, TrackFileFormat::Wav, {}, TracksCuePath(base),
                              NeverCancel),
              TrackFilesOutcome::Written)
        << c.name << out.Plain() << err.Text();
    for (size_t i = 0; i < files.size(); ++i) {
      const std::vector<uint8_t> audio = PatternAudio(c.lbas[i].first, c.lbas[i].second);
      // These tags have an empty disc ID and result text, to match the {} passed to
      // WriteTrackFiles. The chunk is built before the header because the header needs its size.
      const std::vector<uint8_t> info = WavInfoChunk(TrackTags(toc, files[i].number, "", ""));
      std::vector<uint8_t> expected = *WavHeader(audio.size(), static_cast<uint32_t>(info.size()));
      expected.insert(expected.end(), audio.begin(), audio.end());
      expected.insert(expected.end(), info.begin(), info.end());
      EXPECT_TRUE(test::ReadBytes(files[i].path) == expected) << c.name << " track " << files[i].number;
      // The literal zero pads the number to two digits, and i + 1 is the track number because the
      // audio tracks are 1 to 3.
      EXPECT_NE(out.Plain().find("Track 0" + std::to_string(i + 1) + ": " + files[i].path + "\n"),
                std::string::npos)
          << c.name;
    }
    EXPECT_NE(out.Plain().find("3 track files written (WAV).\n"), std::string::npos) << c.name;
    // The 3 covers the BIN, its CUE sheet and the subchannel file asked for above. Counting the
    // whole folder also catches a leftover whose name the test does not know.
    EXPECT_EQ(test::FileNames(std::filesystem::path(base).parent_path().string()).size(),
              3 + saved.image->store.PregapFiles().size() + 4)
        << c.name << ": image, pregap files, three WAVs and the tracks' sheet, nothing partial";
  }
}

TEST(TrackFiles, TheWavHeaderDescribesCdAudioAndRefusesWhatItCannotHold) {
  // One CD sector, 2352 bytes. The RIFF size counts what follows its own field: 36 + 2352 = 2388 =
  // 0x0954, stored low byte first as 0x54 0x09. The byte rate is 44100 * 4 = 176400 = 0x2B110 for
  // 16-bit stereo.
  const std::vector<uint8_t> header = *WavHeader(2352);
  const uint8_t expected[44] = {'R', 'I', 'F',  'F',  0x54, 0x09, 0,    0,    'W',  'A', 'V',
                                'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 2,    0,   4,
                                0,   16,  0,    'd',  'a',  't',  'a',  0x30, 0x09, 0,   0};
  EXPECT_EQ(header, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
  // This length and the next are neighbouring multiples of the 4-byte stereo frame. The first
  // gives a RIFF size of 0xFFFFFFFC, which fits; the second gives 0x100000000, one past the
  // largest 32-bit value.
  EXPECT_TRUE(WavHeader(0xFFFFFFFFull - 36 - 3).has_value());
  EXPECT_FALSE(WavHeader(0xFFFFFFFFull - 36 + 1).has_value()) << "past the 32-bit RIFF size";
  // The low 32 bits of this length are zero, so a check made after narrowing would take it for no
  // audio at all.
  EXPECT_FALSE(WavHeader(uint64_t{5} << 32).has_value());
}

TEST(TrackFiles, NamesCarryTheNumberAndTheTitleMadeSafe) {
  // Reserved and control characters become one underscore each, and dots and spaces at the end are
  // dropped. A title with nothing left takes its separator with it, so the name stops after the
  // number.
  const struct {
    std::string title;
    TrackFileFormat format;
    std::string expected;
  } cases[] = {
      {"First Light", TrackFileFormat::Flac, "/r/A - B - 03 - First Light.flac"},
      {"", TrackFileFormat::Flac, "/r/A - B - 03.flac"},
      {"", TrackFileFormat::Wav, "/r/A - B - 03.wav"},
      {"a/b\\c:d*e?f\"g<h>i|j", TrackFileFormat::Wav, "/r/A - B - 03 - a_b_c_d_e_f_g_h_i_j.wav"},
      {"Bell\x07 ends...  ", TrackFileFormat::Flac, "/r/A - B - 03 - Bell_ ends.flac"},
      {"...", TrackFileFormat::Flac, "/r/A - B - 03.flac"},  // nothing left of the title
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrackFileName("/r/A - B", 3, c.title, c.format), c.expected) << c.title;
  // A long title is cut at a character boundary so the partial name still fits 255 bytes.
  std::string title;
  for (int i = 0; i < 200; ++i) title += "\xc3\xa9";  // é
  const std::string name = TrackFileName("/r/" + std::string(100, 'x'), 1, title, TrackFileFormat::Flac);
  const std::string file = name.substr(3);
  EXPECT_LE(file.size() + platform::kPartialTagBytes, 255u);
  // Guards against cutting too much: with two-byte characters a tight cut leaves at most one byte
  // unused, well within this bound.
  EXPECT_GT(file.size() + platform::kPartialTagBytes, 250u);
  EXPECT_TRUE(file.ends_with("\xc3\xa9.flac")) << file;
}

// With Include, a TRACK entry opens under the file that holds its pregap, and its INDEX 01 follows
// after the next FILE line. TITLE keeps the title as it is, while the FILE line carries the
// cleaned name.
TEST(TrackFiles, TheTracksSheetPlacesTheIndexesInEachFile) {
  disc::DiscToc toc = HiddenTrackDisc();
  toc.mcn = "0724384260910";
  // Times count from the start of the file they stand in, in frames of 1/75 second. With Include,
  // track 2's INDEX 00 is at 20 because file 1 starts at LBA 0, and track 3's is at 40 - 22 = 18
  // in file 2. With Skip the gaps are in no file, so PREGAP gives their lengths: 22 - 20 = 2 and
  // 41 - 40 = 1.
  const struct {
    disc::PregapMode mode;
    std::string tracks;  // the sheet after its four header lines
  } cases[] = {
      {disc::PregapMode::Include,
       "FILE \"image - 01 - First Light.flac\" WAVE\r\n"
       "  TRACK 01 AUDIO\r\n    TITLE \"First Light\"\r\n    ISRC ZZKST2500001\r\n"
       "    INDEX 00 00:00:00\r\n    INDEX 01 00:00:03\r\n"
       "  TRACK 02 AUDIO\r\n    INDEX 00 00:00:20\r\n"
       "FILE \"image - 02.flac\" WAVE\r\n    INDEX 01 00:00:00\r\n"
       "  TRACK 03 AUDIO\r\n    TITLE \"Clock/Work?\"\r\n    INDEX 00 00:00:18\r\n"
       "FILE \"image - 03 - Clock_Work_.flac\" WAVE\r\n    INDEX 01 00:00:00\r\n"},
      {disc::PregapMode::Skip,
       "FILE \"image - 01 - First Light.flac\" WAVE\r\n"
       "  TRACK 01 AUDIO\r\n    TITLE \"First Light\"\r\n    ISRC ZZKST2500001\r\n    INDEX 01 00:00:00\r\n"
       "FILE \"image - 02.flac\" WAVE\r\n  TRACK 02 AUDIO\r\n    PREGAP 00:00:02\r\n    INDEX 01 00:00:00\r\n"
       "FILE \"image - 03 - Clock_Work_.flac\" WAVE\r\n"
       "  TRACK 03 AUDIO\r\n    TITLE \"Clock/Work?\"\r\n    PREGAP 00:00:01\r\n    INDEX 01 00:00:00\r\n"},
  };
  for (const auto& c : cases) {
    disc::RipOptions options;
    options.pregapMode = c.mode;
    options.includeSubchannel = false;
    Saved saved = SaveImageOf(toc, options);
    ASSERT_TRUE(saved.ok);
    const std::vector<TrackFile> files =
        PlanTrackFiles(toc, saved.image->store, saved.image->Base(), TrackFileFormat::Flac);
    const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(toc);
    const std::string cue = BuildTracksCueSheet(toc, files, ids);
    const std::string image = test::ReadText(saved.image->Base() + ".cue");
    // The header is the image's (which names no subchannel file here), catalogue number included.
    EXPECT_TRUE(cue.starts_with("CATALOG 0724384260910\r\n")) << cue;
    // Marks the last header line. Were it missing, the end position would wrap from npos + 2 to 1
    // and leave a single character to compare, so the check would fail and not pass on nothing.
    const size_t header = image.find("REM ACCURATERIPID");
    EXPECT_EQ(cue.substr(0, cue.find("FILE ")), image.substr(0, image.find("\r\n", header) + 2));
    EXPECT_EQ(cue.substr(cue.find("FILE ")), c.tracks);
  }
}

TEST(TrackFiles, TagsComeFromTheCdTextTheDiscAndTheVerification) {
  disc::DiscToc toc = HiddenTrackDisc();
  // Track 1's empty performer makes ARTIST fall back to the album's, while Guest replaces it for
  // track 2. ALBUMARTIST stays the album's for both.
  toc.trackPerformers = {"", "Guest"};
  toc.mcn = "0724384260910";
  identity::DiscVerification verification;
  verification.verdict = identity::DiscVerdict::Known;
  identity::TrackVerification track1;
  track1.trackNumber = 1;
  track1.verdict = identity::TrackVerdict::Accurate;
  track1.confidence = 7;
  track1.version = 1;
  verification.tracks.push_back(track1);
  // TRACKTOTAL is 4 although three files are planned, because the data track counts as a track of
  // the disc.
  EXPECT_EQ(TrackTags(toc, 1, "id-", identity::TrackResultText(verification, 1)),
            (AudioTags{{"TITLE", "First Light"},
                       {"ARTIST", "The Virtuals"},
                       {"ALBUMARTIST", "The Virtuals"},
                       {"ALBUM", "Night Songs"},
                       {"TRACKNUMBER", "1"},
                       {"TRACKTOTAL", "4"},
                       {"ISRC", "ZZKST2500001"},
                       {"BARCODE", "0724384260910"},
                       {"MUSICBRAINZ_DISCID", "id-"},
                       {"ACCURATERIPRESULT", "Accurately ripped (confidence 7, v1)"}}));
  verification.verdict = identity::DiscVerdict::NotPresent;
  toc.mcn = "0000000000000";  // no catalogue number: no BARCODE
  // Track 2 has no title and no ISRC, and those tags are left out, not written empty. The
  // verification has no entry for it either, so the result text comes from the disc's verdict.
  EXPECT_EQ(TrackTags(toc, 2, "id-", identity::TrackResultText(verification, 2)),
            (AudioTags{{"ARTIST", "Guest"},
                       {"ALBUMARTIST", "The Virtuals"},
                       {"ALBUM", "Night Songs"},
                       {"TRACKNUMBER", "2"},
                       {"TRACKTOTAL", "4"},
                       {"MUSICBRAINZ_DISCID", "id-"},
                       {"ACCURATERIPRESULT", "Not compared: the disc is not in the database"}}));
  // No answer: the tag says nothing was compared, not the transport's error.
  verification.verdict = identity::DiscVerdict::Unavailable;
  verification.reason = "no answer from the database (Could not connect to server)";
  // Track 1's Accurate entry is still in the verification, so this also pins that an unavailable
  // database outweighs a track's own verdict.
  EXPECT_EQ(identity::TrackResultText(verification, 1), "Not compared: no answer from the database");
}

// A full disk at the second file: no track file stands under its name, the error names the file,
// and the image is as it was saved.
TEST(TrackFiles, AWriteThatFailsLeavesNoTrackFile) {
  const disc::DiscToc toc = HiddenTrackDisc();
  Saved saved = SaveImageOf(toc, disc::RipOptions{});
  ASSERT_TRUE(saved.ok);
  const std::string base = saved.image->Base();
  const std::string folder = std::filesystem::path(base).parent_path().string();
  // Taken before the loop and used for both formats, so a file left by the WAV round would fail
  // the FLAC round too.
  const std::vector<std::string> imageFiles = test::FileNames(folder);
  const std::vector<uint8_t> bin = test::ReadBytes(base + ".bin");
  for (const TrackFileFormat format : {TrackFileFormat::Wav, TrackFileFormat::Flac}) {
    if (format == TrackFileFormat::Flac && !FlacAvailable()) continue;
    const std::vector<TrackFile> files = PlanTrackFiles(toc, saved.image->store, base, format);
    // Failing at the second file puts the first track's file at stake as well: it must be gone
    // afterwards, not just the one that could not be written.
    const test::FileFaults full("", files[1].path + ".");
    test::CaptureStdout out;
    test::CaptureStderr err;
    EXPECT_EQ(WriteTrackFiles(toc, saved.image->store, files, format, {}, TracksCuePath(base), NeverCancel),
              TrackFilesOutcome::Failed);
    EXPECT_NE(out.Plain().find("Error: Cannot write file: "), std::string::npos) << out.Plain();
    EXPECT_NE(err.Text().find(files[1].path), std::string::npos) << err.Text();
    EXPECT_NE(out.Plain().find("Track files not written; the image is saved as it was.\n"),
              std::string::npos);
    EXPECT_EQ(test::FileNames(folder), imageFiles) << "a track file or a partial one was left";
    EXPECT_EQ(test::ReadBytes(base + ".bin"), bin);
  }
}

#if KESTRUNE_HAVE_FLAC
// The flac tool, where it is installed, as an outside check of the files libFLAC wrote.
bool HaveFlacTools() {
  // A shell that cannot find a tool returns a non-zero status, so this is false unless both run:
  // flac decodes the files, metaflac reads their tags and MD5.
  return std::system("flac --version >/dev/null 2>&1") == 0 &&
         std::system("metaflac --version >/dev/null 2>&1") == 0;
}

// Single quotes keep the shell from splitting names such as "image - 01 - First Light.flac" at
// their spaces. The path must not hold a single quote itself, which would end the quoting.
std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

TEST(TrackFiles, FlacFilesPassTheFlacToolAndDecodeToTheTracksAudio) {
  if (!HaveFlacTools()) GTEST_SKIP() << "the flac tool is not installed (Debian package flac)";
  const disc::DiscToc toc = HiddenTrackDisc();
  Saved saved = SaveImageOf(toc, disc::RipOptions{});
  ASSERT_TRUE(saved.ok);
  const std::string base = saved.image->Base();
  const std::vector<TrackFile> files = PlanTrackFiles(toc, saved.image->store, base, TrackFileFormat::Flac);
  {
    test::CaptureStdout out;
    test::CaptureStderr err;
    ASSERT_EQ(WriteTrackFiles(toc, saved.image->store, files, TrackFileFormat::Flac, {}, TracksCuePath(base),
                              NeverCancel),
              TrackFilesOutcome::Written)
        << out.Plain() << err.Text();
  }
  // The default options give the same ranges as the Include row of the WAV test.
  const std::pair<uint32_t, uint32_t> lbas[] = {{0, 21}, {22, 40}, {41, 59}};
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& flac = files[i].path;
    EXPECT_EQ(std::system(("flac -s -t " + Quoted(flac)).c_str()), 0) << flac;
    const std::string raw = base + ".raw";
    // Raw signed little-endian output is the bare sample bytes, the form PatternAudio has. One
    // .raw name serves all the files, so it is overwritten with -f and removed after the
    // comparison.
    ASSERT_EQ(std::system(("flac -s -f -d --force-raw-format --endian=little --sign=signed -o " +
                           Quoted(raw) + " " + Quoted(flac))
                              .c_str()),
              0);
    EXPECT_TRUE(test::ReadBytes(raw) == PatternAudio(lbas[i].first, lbas[i].second)) << flac;
    std::filesystem::remove(raw);
  }
  const std::string tags = base + ".tags";
  ASSERT_EQ(
      std::system(("metaflac --export-tags-to=- " + Quoted(files[0].path) + " > " + Quoted(tags)).c_str()),
      0);
  const std::string text = test::ReadText(tags);
  // The first six end in a newline, so a longer value would not match. The last two stop at the
  // equals sign because this test fixes no value for them.
  for (const char* line :
       {"TITLE=First Light\n", "ARTIST=The Virtuals\n", "ALBUM=Night Songs\n", "TRACKNUMBER=1\n",
        "TRACKTOTAL=4\n", "ISRC=ZZKST2500001\n", "MUSICBRAINZ_DISCID=", "ACCURATERIPRESULT="}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  std::filesystem::remove(tags);
  const std::string md5 = base + ".md5";
  ASSERT_EQ(std::system(("metaflac --show-md5sum " + Quoted(files[0].path) + " > " + Quoted(md5)).c_str()),
            0);
  // An MD5 that was not computed is stored as zeros, and flac -t then has no checksum to hold the
  // audio against, so its success above would prove less.
  EXPECT_NE(test::ReadText(md5), "00000000000000000000000000000000\n") << "no MD5 in STREAMINFO";
  std::filesystem::remove(md5);
}
#endif

}  // namespace
}  // namespace kestrune::rip
