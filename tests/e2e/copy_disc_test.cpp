// Copying a disc (menu entry 1) with the real program in a terminal, typed as a person would: the
// image it saves is proved sector for sector against the disc's true content, and every way a copy
// can go wrong (damaged sectors, a cancel, a full disk) must end in an honest report that keeps the
// disc in the drive.
#include <sys/mount.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "e2e_support.hpp"
#include "emu/disc_model.hpp"
#include "emu/virtual_drive.hpp"
#include "emu/virtual_drive_impl.hpp"
#include "identity/accuraterip.hpp"

namespace kestrune::test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kSector = 2352;
constexpr size_t kSubchannel = 96;
// A copy of a small simulated disc takes well under a second; the guard is only against a hang.
constexpr auto kRipTimeout = 60s;

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

[[maybe_unused]] std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Where two images first differ, in sectors, for a message that can be read.
std::string Difference(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return "";
  const size_t common = std::min(actual.size(), expected.size());
  size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         " bytes, first difference at byte " + std::to_string(at) + " (sector " + std::to_string(at / kSector) +
         ", byte " + std::to_string(at % kSector) + ")";
}

std::string Msf(uint32_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

// The answers, one per question, in the order the copy workflow asks them.
struct Answers {
  std::string session;  // asked only on a disc with more than one session
  std::string speed = "1";
  std::string subchannel = "1";  // 1 include, 2 audio only
  std::string pregaps = "1";     // 1 include, 2 skip, 3 separate files
  std::string errors = "1";      // 1 abort, 2 fill with silence, 3 skip
  std::string mode = "1";        // 1 standard, 2 burst, 3-5 secure fast/standard/paranoid
  std::string offsetChoice = "2";
  std::string offset = "0";  // typed at "Enter offset: " when offsetChoice is 2
  std::string cacheDefeat = "2";
  std::string path;
};

// What the disc itself holds, from the same virtual disc file the program reads.
class DiscTruth {
 public:
  explicit DiscTruth(const std::string& file) {
    emu::LoadResult loaded = emu::LoadVirtualDrive(file);
    error_ = loaded.error;
    drive_ = loaded.drive;
  }
  bool ok() const { return drive_ != nullptr; }
  const std::string& error() const { return error_; }
  const emu::Disc& Disc() const { return drive_->Impl().Model().disc; }
  const emu::DriveProfile& Profile() const { return drive_->Impl().Model().drive; }
  Bytes Audio(int64_t lba) const { return drive_->TrueSector(lba); }
  Bytes Subchannel(int64_t lba) const { return drive_->TrueSubchannel(lba); }

  // The tracks a copy of `session` (0: all) reads.
  std::vector<const emu::Track*> Tracks(int session) const {
    std::vector<const emu::Track*> tracks;
    for (const emu::Track& track : Disc().tracks) {
      if (session == 0 || track.session == session) tracks.push_back(&track);
    }
    return tracks;
  }

 private:
  std::shared_ptr<emu::VirtualDrive> drive_;
  std::string error_;
};

enum class Pregaps { Include, Skip, Separate };

Pregaps PregapsOf(const Answers& answers) {
  return answers.pregaps == "2" ? Pregaps::Skip : answers.pregaps == "3" ? Pregaps::Separate : Pregaps::Include;
}

// Where a copy with pregaps starts a track: at its INDEX 00. A data track is copied from its
// INDEX 01 (the pregap search looks at audio tracks only; a data track's pregap holds no user data).
int64_t PregapStart(const emu::Track& track) {
  return track.IsAudio() ? track.pregapStart : track.start;
}

// The files a faithful copy consists of, built from the disc's true sectors.
struct ExpectedImage {
  Bytes bin, sub;
  std::map<int, Bytes> pregapFiles;   // by track number
  std::vector<std::string> logRows;   // "LBA,Track" of every sector, in image order
  std::vector<std::string> checksums; // "Track  n: CRC = xxxxxxxx"
};

ExpectedImage ExpectedFor(const DiscTruth& truth, int session, Pregaps pregaps, bool subchannel,
                          bool offsetCorrected) {
  ExpectedImage image;
  auto append = [&](Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); };
  uint32_t firstAudio = 0, lastAudio = 0;
  for (const emu::Track& track : truth.Disc().tracks) {
    if (!track.IsAudio()) continue;
    if (firstAudio == 0) firstAudio = static_cast<uint32_t>(track.number);
    lastAudio = static_cast<uint32_t>(track.number);
  }
  for (const emu::Track* track : truth.Tracks(session)) {
    int64_t first = pregaps == Pregaps::Skip ? track->start : PregapStart(*track);
    for (int64_t lba = first; lba <= track->end; ++lba) {
      image.logRows.push_back(std::to_string(lba) + "," + std::to_string(track->number));
    }
    if (pregaps == Pregaps::Separate && PregapStart(*track) < track->start) {
      Bytes& file = image.pregapFiles[track->number];
      for (int64_t lba = PregapStart(*track); lba < track->start; ++lba) append(file, truth.Audio(lba));
      first = track->start;
    }
    Bytes audio;
    for (int64_t lba = first; lba <= track->end; ++lba) {
      const Bytes sector = truth.Audio(lba);
      append(image.bin, sector);
      if (lba >= track->start) append(audio, sector);
      if (subchannel && track->IsAudio()) append(image.sub, truth.Subchannel(lba));
    }
    if (!track->IsAudio()) continue;
    const auto number = static_cast<uint32_t>(track->number);
    char line[64];
    std::snprintf(line, sizeof line, "Track %2u: CRC = %08x", number,
                  identity::AccurateRipTrackCrc(audio, number == firstAudio, number == lastAudio));
    image.checksums.push_back(line);
  }
  // A drive whose audio arrives early (negative offset) delivers the first samples of the disc
  // only from the lead-in; a drive that cannot read there leaves them silent.
  const emu::DriveProfile& profile = truth.Profile();
  if (offsetCorrected && profile.readOffset < 0 && !profile.overreadLeadIn && !truth.Tracks(session).empty() &&
      truth.Tracks(session).front()->pregapStart == 0) {
    Bytes& first = pregaps == Pregaps::Separate && !image.pregapFiles.empty() ? image.pregapFiles.begin()->second
                                                                              : image.bin;
    const size_t silent = std::min(first.size(), size_t{4} * static_cast<size_t>(-profile.readOffset));
    std::fill(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(silent), uint8_t{0});
  }
  return image;
}

// The CUE sheet of a faithful copy; the identifiers are those the program showed for the disc at
// start-up.
std::string ExpectedCue(const DiscTruth& truth, int session, Pregaps pregaps, bool subchannel,
                        const std::string& name, const std::string& identifierLines) {
  const emu::Disc& disc = truth.Disc();
  std::string cue;
  auto line = [&cue](const std::string& text) { cue += text + "\r\n"; };
  if (!disc.performer.empty()) line("PERFORMER \"" + disc.performer + "\"");
  if (!disc.title.empty()) line("TITLE \"" + disc.title + "\"");
  if (subchannel) line("REM Subchannel in " + name + ".sub");
  cue += identifierLines;
  line("FILE \"" + name + ".bin\" BINARY");
  uint32_t position = 0;
  for (const emu::Track* track : truth.Tracks(session)) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", track->number);
    line(std::string("  TRACK ") + number + (track->IsAudio() ? " AUDIO" : " MODE1/2352"));
    if (!track->title.empty()) line("    TITLE \"" + track->title + "\"");
    if (!track->performer.empty()) line("    PERFORMER \"" + track->performer + "\"");
    if (!track->isrc.empty()) line("    ISRC " + track->isrc);
    const auto gap = static_cast<uint32_t>(track->start - PregapStart(*track));
    if (pregaps == Pregaps::Include) {
      if (gap != 0) {
        line("    INDEX 00 " + Msf(position));
        position += gap;
      }
    } else if (gap != 0 && track != &disc.tracks.front()) {
      line("    PREGAP " + Msf(gap));
    }
    line("    INDEX 01 " + Msf(position));
    position += static_cast<uint32_t>(track->end - track->start + 1);
  }
  return cue;
}

class CopyDisc : public ProgramTest {
 protected:
  // A copy of a fixture with the drive's read offset of 0 replaced, in the test's own folder.
  std::string FixtureWithOffset(const std::string& name, int32_t offset) {
    std::string text = ReadText(E2eFixture(name));
    const std::string marker = "\"readOffset\": 0";
    const size_t at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << name << " has no read offset of 0 to replace";
    if (at != std::string::npos) text.replace(at, marker.size(), "\"readOffset\": " + std::to_string(offset));
    const fs::path path = workDir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Chooses "Copy disc" and answers every question once it is on the screen.
  ::testing::AssertionResult AnswerQuestions(const Answers& a) {
    std::string missing;
    auto ask = [&](std::string_view heading, std::string_view prompt, const std::string& answer) {
      if (!missing.empty()) return;
      if (!heading.empty() && !session_.Expect(heading)) {
        missing = heading;
      } else if (!session_.Expect(prompt)) {
        missing = std::string(heading) + " " + std::string(prompt);
      } else {
        session_.SendLine(answer);
      }
    };
    session_.SendLine("1");
    if (!a.session.empty()) ask("=== Session Selection ===", "Choice: ", a.session);
    ask("=== Speed ===", "Choice: ", a.speed);
    ask("=== Subchannel Data ===", "Choice: ", a.subchannel);
    ask("=== Pre-gap Extraction ===", "Choice: ", a.pregaps);
    ask("=== Error Handling ===", "Choice: ", a.errors);
    ask("=== Rip Mode ===", "6. Secure - Custom\n", a.mode);  // this menu has no "Choice: " label
    ask("=== Drive Offset ===", "Choice: ", a.offsetChoice);
    if (a.offsetChoice == "2") ask("", "Enter offset: ", a.offset);
    ask("=== Drive Cache Defeat ===", "Choice: ", a.cacheDefeat);
    ask("Output path (no extension, or 0 to go back):", "Path: ", a.path);
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the question \"" << missing << "\" never appeared";
  }

  // Back at the menu after the copy, a rescan tells whether the disc is still in the drive: the
  // copy ejects it only after a successful save.
  void ExpectDiscInDrive(bool inDrive) {
    ASSERT_TRUE(session_.Expect("Press any key to return to menu...", kRipTimeout));
    session_.Send("x");
    ASSERT_TRUE(session_.Expect("▶ Choice: "));
    session_.SendLine("17");
    ASSERT_TRUE(session_.Expect("Scanning drives..."));
    if (inDrive) {
      EXPECT_TRUE(session_.Expect("Disc rescan complete.")) << "the disc was ejected";
      return;
    }
    EXPECT_TRUE(session_.Expect("- No disc")) << "the disc is still in the drive";
    ASSERT_TRUE(session_.Expect("(ESC to cancel, Enter to wait):"));
    session_.Send("\x1b");
    EXPECT_TRUE(session_.Expect("No disc selected."));
  }

  // The "REM DISCID" and "REM ACCURATERIPID" lines for the identifiers shown at start-up.
  std::string IdentifierLinesFromStartUp() {
    const std::string text = session_.Visible();
    std::smatch m;
    const std::regex ids("Disc ID 1: ([0-9a-f]{8})\n  Disc ID 2: ([0-9a-f]{8})\n  CDDB ID:   ([0-9a-f]{8})");
    if (!std::regex_search(text, m, ids)) return "(no identifiers at start-up)";
    return "REM DISCID " + m[3].str() + "\r\nREM ACCURATERIPID " + m[1].str() + "-" + m[2].str() + "\r\n";
  }

  void Quit() {
    ASSERT_TRUE(session_.Expect("Press any key to return to menu..."));
    session_.Send("x");
    ASSERT_TRUE(session_.Expect("▶ Choice: "));
    session_.SendLine("19");
    ExpectExit(0);
  }
};

// ---- Faithful copies ----

struct RipCase {
  std::string name;
  std::string fixture;
  int32_t driveOffset;  // written into the fixture when it carries a read offset of 0
  Answers answers;
  std::string base;  // the image's path without extension, relative to the program's folder
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const RipCase& c, std::ostream* os) { *os << c.name; }

std::vector<RipCase> RipCases() {
  std::vector<RipCase> cases;
  auto add = [&cases](std::string name, std::string fixture, int32_t offset, std::string base,
                      auto&& setAnswers) {
    RipCase c{std::move(name), std::move(fixture), offset, {}, std::move(base)};
    setAnswers(c.answers);
    c.answers.offset = std::to_string(offset);
    cases.push_back(std::move(c));
  };
  const std::string album = "The Virtuals - Night_Day_ Live_";
  add("StandardFolderTargetOffsetPlus30", "rip-htoa-cdtext.json", 30, "rips/" + album, [](Answers& a) {
    a.path = "rips/";
  });
  add("BurstAudioOnlySkippedPregapsOffsetPlus667", "rip-htoa-cdtext.json", 667, "album.final", [](Answers& a) {
    a.subchannel = "2";
    a.pregaps = "2";
    a.errors = "2";
    a.mode = "2";
    a.path = "album.final";
  });
  add("SecureStandardSeparatePregapsOffsetMinus472", "rip-htoa-cdtext.json", -472, "out/MyAlbum/" + album,
      [](Answers& a) {
        a.speed = "2";
        a.pregaps = "3";
        a.errors = "3";
        a.mode = "4";
        a.cacheDefeat = "1";
        a.path = "  out/MyAlbum  ";
      });
  add("SecureFastAutoDetectedOffsetOfAKnownDrive", "rip-known-drive.json", 30, "rips/AudioCD", [](Answers& a) {
    a.mode = "3";
    a.offsetChoice = "1";
    a.path = "rips/";
  });
  // The whole of a hidden track longer than the two seconds from LBA 0 to 149.
  add("FourSecondsOfHiddenTrackAudio", "rip-htoa-4s.json", 0, "rips/AudioCD", [](Answers& a) {
    a.path = "rips/";
  });
  add("EnhancedCdAllSessionsOffsetMinus472", "rip-enhanced-cd.json", -472, "ecd/Data Band - Extra",
      [](Answers& a) {
        a.session = "3";
        a.path = "ecd/";
      });
  add("EnhancedCdAudioSessionSecureParanoidOffsetPlus667", "rip-enhanced-cd.json", 667,
      "ecd/Data Band - Extra", [](Answers& a) {
        a.session = "1";
        a.pregaps = "3";
        a.mode = "5";
        a.path = "ecd/";
      });
  add("EnhancedCdDefaultSessionBurstNoCorrection", "rip-enhanced-cd.json", 0, "ecd/Data Band - Extra",
      [](Answers& a) {
        a.session = "";  // the question appears; an answer that is no number takes the default
        a.mode = "2";
        a.offsetChoice = "3";
        a.path = "ecd/";
      });
  return cases;
}

class CopyDiscRip : public CopyDisc, public ::testing::WithParamInterface<RipCase> {};

TEST_P(CopyDiscRip, TheImageIsTheDiscSectorForSector) {
  const RipCase& c = GetParam();
  const std::string fixture =
      c.fixture == "rip-known-drive.json" ? E2eFixture(c.fixture) : FixtureWithOffset(c.fixture, c.driveOffset);
  const DiscTruth truth(fixture);
  ASSERT_TRUE(truth.ok()) << truth.error();
  Answers answers = c.answers;
  const int sessions = static_cast<int>(truth.Disc().sessions.size());
  int session = 0;  // the sessions copied: 0 all
  if (sessions > 1) {
    // A blank line does not answer a number prompt (it waits for a number); a word takes the default,
    // the latest session.
    if (answers.session.empty()) answers.session = "latest";
    const int typed = std::atoi(answers.session.c_str());
    session = typed == 0 ? sessions : typed == sessions + 1 ? 0 : typed;
  }

  StartToMenu({"--virtual-drive", fixture});
  const std::string identifiers = IdentifierLinesFromStartUp();
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout)) << "the copy did not complete";
  const std::string out = session_.Visible();
  ExpectDiscInDrive(false);
  Quit();

  const Pregaps pregaps = PregapsOf(answers);
  const bool subchannel = answers.subchannel == "1";
  const bool corrected = answers.offsetChoice != "3" && c.driveOffset != 0;
  const ExpectedImage expected = ExpectedFor(truth, session, pregaps, subchannel, corrected);
  const std::string base = (workDir_ / c.base).string();
  const std::string name = fs::path(base).filename().string();

  EXPECT_EQ(Difference(ReadBytes(base + ".bin"), expected.bin), "") << "the BIN is not the disc";
  if (subchannel) {
    EXPECT_EQ(Difference(ReadBytes(base + ".sub"), expected.sub), "") << "the SUB is not the disc";
  } else {
    EXPECT_FALSE(fs::exists(base + ".sub"));
  }
  for (const auto& [track, bytes] : expected.pregapFiles) {
    const std::string suffix = "_track" + std::to_string(track) + "_pregap.bin";
    EXPECT_EQ(Difference(ReadBytes(base + suffix), bytes), "") << suffix;
    EXPECT_NE(out.find("  " + c.base + suffix + "\n"), std::string::npos) << suffix << " is not listed";
  }
  if (pregaps != Pregaps::Separate) {
    EXPECT_EQ(out.find("_pregap.bin"), std::string::npos);
  }
  EXPECT_EQ(ReadText(base + ".cue"), ExpectedCue(truth, session, pregaps, subchannel, name, identifiers));

  for (const std::string& line : expected.checksums) {
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << "missing checksum line: " << line;
  }
  if (c.driveOffset != 0 && answers.offsetChoice != "3") {
    EXPECT_NE(out.find("Applying offset correction: " + std::to_string(c.driveOffset) + " samples"),
              std::string::npos);
  }
  if (answers.offsetChoice == "1") {
    EXPECT_NE(out.find("Drive: PLEXTOR DVDR   PX-716A\n"), std::string::npos);
    EXPECT_NE(out.find("Offset detected: 30 samples\n"), std::string::npos);
    EXPECT_NE(out.find("Using offset: 30\n"), std::string::npos);
  }
  if (sessions > 1) {
    EXPECT_NE(out.find("Disc has 2 sessions.\n0. Back to menu\n1. Session 1\n2. Session 2 (latest)\n"
                       "3. All sessions\nChoice: "),
              std::string::npos);
  }
  if (answers.path.back() == '/' || answers.path.find('.') == std::string::npos) {
    EXPECT_NE(out.find("Using filename: " + c.base + "\n"), std::string::npos);
  }

  // Logs: the sector log of a standard copy lists every sector in image order; a secure copy of
  // a clean disc verifies every sector; a burst copy writes no log.
  const bool standard = answers.mode == "1";
  const bool secure = answers.mode == "3" || answers.mode == "4" || answers.mode == "5";
  EXPECT_EQ(fs::exists(base + ".log"), standard);
  EXPECT_EQ(fs::exists(base + "_secure.log"), secure);
  if (standard) {
    const std::vector<std::string> rows = Lines(ReadText(base + ".log"));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "# Sector Read Log");
    EXPECT_EQ(rows[2], "LBA,Track,ReadTimeMs");
    std::vector<std::string> lbaAndTrack;
    for (size_t i = 3; i < rows.size(); ++i) lbaAndTrack.push_back(rows[i].substr(0, rows[i].rfind(',')));
    EXPECT_EQ(lbaAndTrack, expected.logRows);
    EXPECT_NE(out.find("Log saved to: " + c.base + ".log\n"), std::string::npos);
  }
  if (secure) {
    const std::string log = ReadText(base + "_secure.log");
    const char* modeName = answers.mode == "3" ? "Fast" : answers.mode == "4" ? "Standard" : "Paranoid";
    EXPECT_NE(log.find(std::string("# Mode: ") + modeName + "\r\n"), std::string::npos);
    const std::string total = std::to_string(expected.logRows.size());
    EXPECT_NE(log.find("# Total sectors:    " + total + "\r\n# Verified:         " + total + " (100.0%)\r\n"),
              std::string::npos)
        << log.substr(0, 600);
    EXPECT_NE(log.find("# Quality:          Excellent\r\n# Confidence:       100.0%\r\n"), std::string::npos);
    EXPECT_NE(log.find("LBA,Track,Phase,Passes,Matches,C2Errors,ReadTimeMs,Verified,Hash\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Secure: " + total + "/" + total + " (100.0%)"), std::string::npos);
    EXPECT_NE(out.find("Secure rip log saved to: " + c.base + "_secure.log\n"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(, CopyDiscRip, ::testing::ValuesIn(RipCases()),
                         [](const ::testing::TestParamInfo<RipCase>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrune::test
