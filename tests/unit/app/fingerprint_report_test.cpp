// The disc fingerprint as the menu entry prints it: the values, the framed report and the audio
// block only when a copy of this run handed over its audio.
#include "app/fingerprint_report.hpp"

#include <gtest/gtest.h>

#include "support/capture.hpp"

namespace kestrune::app {
namespace {

// Builds a table of contents with three tracks that follow on without gaps. The ends come from the
// next start: starts 0, 40000 and 90000 with lead-out 150000 give ends 39999, 89999 and 149999.
disc::DiscToc ThreeTracks() {
  disc::DiscToc toc;
  uint32_t number = 1;
  for (const uint32_t start : {0u, 40000u, 90000u}) {
    disc::TrackEntry track;
    track.number = number++;
    track.start = track.pregapStart = start;
    // A track's end is known once the next start is, so the previous entry is closed here, before
    // the new one is appended and becomes back().
    if (!toc.tracks.empty()) toc.tracks.back().end = start - 1;
    toc.tracks.push_back(track);
  }
  toc.leadOut = 150000;
  // The last track has no successor to close it; the lead-out takes that part.
  toc.tracks.back().end = toc.leadOut - 1;
  return toc;
}

TEST(FingerprintReport, PrintsTheValuesAndTheReport) {
  for (const bool withAudio : {false, true}) {
    identity::DiscFingerprint fp;
    const std::optional<identity::AudioHashes> audio =
        withAudio ? std::optional<identity::AudioHashes>(identity::AudioHashes{0x0abc, 0xdef, 12})
                  : std::nullopt;
    ASSERT_TRUE(identity::GenerateDiscFingerprint(ThreeTracks(), audio, fp));
    test::CaptureStdout capture;
    PrintFingerprintValues(fp);
    PrintFingerprintReport(fp);
    const std::string printed = capture.Plain();
    // The length and lead-out lines can be worked out from the table: 150000 frames at 75 a second
    // are 2000 seconds, or 33:20, and 150150 is the lead-out plus the 150 frames of the two-second
    // lead-in offset. The IDs are taken from the fingerprint itself, so this checks how they are
    // printed and not how they are computed.
    const std::string expectedLines[] = {
        "\n=== Generating Disc Fingerprint ===\n  CDDB ID: " + fp.cddbIdText + "\n",
        "  MusicBrainz ID: " + fp.musicBrainzId + "\n",
        "         DISC FINGERPRINT REPORT\n",
        "  Total Length: 33:20\n",
        "  Lookup URL:   https://gnudb.org/cd/" + fp.cddbIdText + "\n",
        "  Tracks:       1-3\n",
        "  Lead-out:     150150 frames\n",
        "  Lookup URL:   https://musicbrainz.org/cdtoc/" + fp.musicBrainzId + "\n",
        "  Database URL: http",
        "  Tracks: 3 | 0 40000 90000 | Lead-out: 150000\n",
    };
    for (const std::string& line : expectedLines) EXPECT_NE(printed.find(line), std::string::npos) << line;
    if (withAudio) {
      // The hash 0x0abc must come out padded to eight hex digits, once among the values and once
      // in the report, where the labels are spaced differently.
      EXPECT_NE(printed.find("  Audio Hash: 00000abc\n  Samples analyzed: 12\n"), std::string::npos)
          << printed;
      EXPECT_NE(printed.find("=== Audio Content ===\n  Audio Hash:   00000abc\n  Samples:      12\n"),
                std::string::npos);
    } else {
      // The bare word is searched for, so a heading left standing without its values would fail as
      // well.
      EXPECT_EQ(printed.find("Audio"), std::string::npos) << "no audio block without a rip";
    }
  }
}

}  // namespace
}  // namespace kestrune::app
