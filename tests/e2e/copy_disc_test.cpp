// Copying a disc (menu entry 1) with the real program in a terminal, typed as a person would: the
// image it saves is proved sector for sector against the disc's true content, and every way a copy
// can go wrong (damaged sectors, a cancel, a full disk) must end in an honest report that keeps the
// disc in the drive. An image loaded back into the virtual drive copies to the same files.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "e2e_support.hpp"
#include "emu/drive/virtual_drive_impl.hpp"
#include "emu/model/disc_model.hpp"
#include "emu/virtual_drive.hpp"
#include "identity/accuraterip.hpp"
#include "rip/copy_log.hpp"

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
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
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

// The LBAs a rip log lists under a heading of its sector part, as "700, 900"; "" for an empty list,
// "(no such list)" when the heading is missing.
std::string RipLogList(const std::string& log, const std::string& heading) {
  const std::vector<std::string> lines = Lines(log);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(heading + ": ")) continue;
    std::string lbas;
    for (size_t k = i + 1; k < lines.size() && lines[k].starts_with("    LBA "); ++k)
      lbas += (lbas.empty() ? "" : ", ") + lines[k].substr(8);
    return lbas;
  }
  return "(no such list)";
}

// The line after a heading line of a rip log ("=== Verdict ===").
std::string RipLogLineAfter(const std::string& log, const std::string& heading) {
  const std::vector<std::string> lines = Lines(log);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == heading) return lines[i + 1];
  }
  return "(no " + heading + ")";
}

// Where two images first differ, in sectors, for a message that can be read.
std::string Difference(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return "";
  const size_t common = std::min(actual.size(), expected.size());
  size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         " bytes, first difference at byte " + std::to_string(at) + " (sector " +
         std::to_string(at / kSector) + ", byte " + std::to_string(at % kSector) + ")";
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
  std::string overwrite;  // the answer when files of an earlier copy are there ("y" or "n")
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
  return answers.pregaps == "2"   ? Pregaps::Skip
         : answers.pregaps == "3" ? Pregaps::Separate
                                  : Pregaps::Include;
}

// Where a copy with pregaps starts a track: at its INDEX 00. A data track right after audio of its
// session starts with its pregap of data sectors; one that opens a session is copied from its
// INDEX 01 (its pregap follows the session gap, and the sheet names it with the gap).
int64_t PregapStart(const emu::Disc& disc, const emu::Track& track) {
  if (track.IsAudio()) return track.pregapStart;
  const auto at = static_cast<size_t>(&track - disc.tracks.data());
  const bool afterAudio =
      at > 0 && disc.tracks[at - 1].IsAudio() && disc.tracks[at - 1].session == track.session;
  return afterAudio ? track.pregapStart : track.start;
}

// One past the last sector of a track's AccurateRip range: the next track's INDEX 01 in the same
// session (its INDEX 00 when it is a data track: its pregap holds data sectors); the lead-out after
// the last track of a session.
int64_t TocRangeEnd(const DiscTruth& truth, const emu::Track& track) {
  const std::vector<emu::Track>& tracks = truth.Disc().tracks;
  for (size_t i = 0; i + 1 < tracks.size(); ++i) {
    if (&tracks[i] == &track && tracks[i + 1].session == track.session)
      return tracks[i + 1].IsAudio() ? tracks[i + 1].start : tracks[i + 1].pregapStart;
  }
  return track.end + 1;
}

// The files a faithful copy consists of, built from the disc's true sectors.
struct ExpectedImage {
  Bytes bin, sub;
  std::map<int, Bytes> pregapFiles;    // by track number
  std::vector<std::string> logRows;    // "LBA,Track" of every sector, in image order
  std::vector<std::string> checksums;  // "Track  n: AccurateRip v1 xxxxxxxx", the start of its line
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
    int64_t first = pregaps == Pregaps::Skip ? track->start : PregapStart(truth.Disc(), *track);
    for (int64_t lba = first; lba <= track->end; ++lba) {
      image.logRows.push_back(std::to_string(lba) + "," + std::to_string(track->number));
    }
    if (pregaps == Pregaps::Separate && PregapStart(truth.Disc(), *track) < track->start) {
      Bytes& file = image.pregapFiles[track->number];
      for (int64_t lba = PregapStart(truth.Disc(), *track); lba < track->start; ++lba)
        append(file, truth.Audio(lba));
      first = track->start;
    }
    Bytes audio;
    for (int64_t lba = first; lba <= track->end; ++lba) {
      const Bytes sector = truth.Audio(lba);
      append(image.bin, sector);
      if (lba >= track->start) append(audio, sector);
      // Block n of the SUB belongs to sector n of the BIN, data sectors included.
      if (subchannel) append(image.sub, truth.Subchannel(lba));
    }
    if (!track->IsAudio()) continue;
    const auto number = static_cast<uint32_t>(track->number);
    // The checksum covers the track's range in the table of contents: up to the next track's
    // INDEX 01, its pregap included.
    // A copy that skips pregaps has nothing of it: silence.
    for (int64_t lba = track->end + 1; lba < TocRangeEnd(truth, *track); ++lba)
      append(audio, pregaps == Pregaps::Skip ? Bytes(kSector, 0) : truth.Audio(lba));
    char line[64];
    std::snprintf(line, sizeof line, "Track %2u: AccurateRip v1 %08x", number,
                  identity::AccurateRipTrackCrc(audio, number == firstAudio, number == lastAudio));
    image.checksums.push_back(line);
  }
  // A drive whose audio arrives early (negative offset) delivers the first samples of the disc
  // only from the lead-in; a drive that cannot read there leaves them silent.
  const emu::DriveProfile& profile = truth.Profile();
  if (offsetCorrected && profile.readOffset < 0 && !profile.overreadLeadIn &&
      !truth.Tracks(session).empty() && truth.Tracks(session).front()->pregapStart == 0) {
    Bytes& first = pregaps == Pregaps::Separate && !image.pregapFiles.empty()
                       ? image.pregapFiles.begin()->second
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
  if (!disc.mcn.empty()) line("CATALOG " + disc.mcn);
  if (!disc.performer.empty()) line("PERFORMER \"" + disc.performer + "\"");
  if (!disc.title.empty()) line("TITLE \"" + disc.title + "\"");
  if (subchannel) line("REM Subchannel in " + name + ".sub");
  cue += identifierLines;
  line("FILE \"" + name + ".bin\" BINARY");
  uint32_t position = 0;
  // An image of all sessions of a multi-session disc marks each session, and what lies between
  // them on the disc but not in the BIN: here the usual 11,400 frames of lead-out (1:30), lead-in
  // (1:00) and the next session's first pregap (0:02).
  const bool sessionMarks = session == 0 && disc.sessions.size() > 1;
  const emu::Track* previous = nullptr;
  for (const emu::Track* track : truth.Tracks(session)) {
    if (sessionMarks && (previous == nullptr || previous->session != track->session)) {
      if (previous != nullptr) {
        EXPECT_EQ(PregapStart(truth.Disc(), *track) - previous->end - 1, 11400)
            << "a gap between sessions of another size";
        line("REM LEAD-OUT 01:30:00");
      }
      char number[8];
      std::snprintf(number, sizeof number, "%02d", track->session);
      line(std::string("REM SESSION ") + number);
      if (previous != nullptr) {
        line("REM LEAD-IN 01:00:00");
        line("REM PREGAP 00:02:00");
      }
    }
    previous = track;
    char number[8];
    std::snprintf(number, sizeof number, "%02d", track->number);
    line(std::string("  TRACK ") + number + (track->IsAudio() ? " AUDIO" : " MODE1/2352"));
    if (!track->title.empty()) line("    TITLE \"" + track->title + "\"");
    if (!track->performer.empty()) line("    PERFORMER \"" + track->performer + "\"");
    if (!track->isrc.empty()) line("    ISRC " + track->isrc);
    const auto gap = static_cast<uint32_t>(track->start - PregapStart(truth.Disc(), *track));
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
  ::testing::AssertionResult AnswerQuestions(const Answers& a) { return AnswerQuestions(session_, a); }
  static ::testing::AssertionResult AnswerQuestions(PtySession& session, const Answers& a) {
    std::string missing;
    auto ask = [&](std::string_view heading, std::string_view prompt, const std::string& answer) {
      if (!missing.empty()) return;
      if (!heading.empty() && !session.Expect(heading)) {
        missing = heading;
      } else if (!session.Expect(prompt)) {
        missing = std::string(heading) + " " + std::string(prompt);
      } else {
        session.SendLine(answer);
      }
    };
    session.SendLine("1");
    if (!a.session.empty()) ask("=== Session Selection ===", "]: ", a.session);
    ask("=== Speed ===", "]: ", a.speed);
    ask("=== Subchannel Data ===", "]: ", a.subchannel);
    ask("=== Pre-gap Extraction ===", "]: ", a.pregaps);
    ask("=== Error Handling ===", "]: ", a.errors);
    ask("=== Rip Mode ===", "]: ", a.mode);
    ask("=== Drive Offset ===", "]: ", a.offsetChoice);
    if (a.offsetChoice == "2") ask("", "Enter offset: ", a.offset);
    ask("=== Drive Cache Defeat ===", "]: ", a.cacheDefeat);
    // No path: a copy refused before the question (nothing to copy).
    if (!a.path.empty()) ask("Output path (no extension, or 0 to go back):", "Path: ", a.path);
    if (!a.overwrite.empty()) ask("", "Overwrite? (y/n) ", a.overwrite);
    if (missing.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the question \"" << missing << "\" never appeared";
  }

  // Back at the menu after the copy, a rescan tells whether the disc is still in the drive: the
  // copy ejects it only after a successful save.
  void ExpectDiscInDrive(bool inDrive) {
    ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu...", kRipTimeout));
    session_.Send("x");
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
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
  std::string IdentifierLinesFromStartUp() const { return IdentifierLinesIn(session_.Visible()); }
  static std::string IdentifierLinesIn(const std::string& text) {
    std::smatch m;
    const std::regex ids("Disc ID 1: ([0-9a-f]{8})\n  Disc ID 2: ([0-9a-f]{8})\n  CDDB ID:   ([0-9a-f]{8})");
    if (!std::regex_search(text, m, ids)) return "(no identifiers at start-up)";
    return "REM DISCID " + m[3].str() + "\r\nREM ACCURATERIPID " + m[1].str() + "-" + m[2].str() + "\r\n";
  }

  void Quit() { Quit(session_); }
  static void Quit(PtySession& session) {
    ASSERT_TRUE(session.ExpectPaged("Press any key to return to menu..."));
    session.Send("x");
    ASSERT_TRUE(session.Expect("▶ Choice [1]: "));
    session.SendLine("19");
    const auto code = session.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(session.TerminalRestored()) << "the terminal was not left in its original mode";
  }
};

// ---- Faithful copies ----

struct RipCase {
  std::string name;
  std::string fixture;
  int32_t driveOffset;  // written into the fixture when it carries a read offset of 0
  Answers answers;
  std::string base;  // the image's path without extension, relative to the program's folder
  std::string verdict = "Every sector was read";
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const RipCase& c, std::ostream* os) {
  *os << c.name;
}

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
  add("StandardFolderTargetOffsetPlus30", "rip-htoa-cdtext.json", 30, "rips/" + album,
      [](Answers& a) { a.path = "rips/"; });
  add("BurstAudioOnlySkippedPregapsOffsetPlus667", "rip-htoa-cdtext.json", 667, "album.final",
      [](Answers& a) {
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
  add("SecureFastAutoDetectedOffsetOfAKnownDrive", "rip-known-drive.json", 30, "rips/AudioCD",
      [](Answers& a) {
        a.mode = "3";
        a.offsetChoice = "1";
        a.path = "rips/";
      });
  // The whole of a hidden track longer than the two seconds from LBA 0 to 149.
  add("FourSecondsOfHiddenTrackAudio", "rip-htoa-4s.json", 0, "rips/AudioCD",
      [](Answers& a) { a.path = "rips/"; });
  // The drive cannot read the lead-in, where the first 472 samples arrive: the verdict says so.
  add("EnhancedCdAllSessionsOffsetMinus472", "rip-enhanced-cd.json", -472, "ecd/Data Band - Extra",
      [](Answers& a) {
        a.session = "3";
        a.path = "ecd/";
      });
  cases.back().verdict =
      "Every sector was read; 472 samples at the start filled with silence: with the read offset of -472 "
      "they "
      "come from LBA -1, in the lead-in, which this drive cannot read";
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
  // The data track's pregap (Mode 1 sectors the TOC counts to track 2) is read as data, never as
  // audio: no read error, no silence, and the sheet gives the data track its INDEX 00.
  add("DataTrackLastAbortOnError", "rip-data-track-last.json", 0, "mixed/AudioCD",
      [](Answers& a) { a.path = "mixed/"; });
  add("DataTrackLastBurstSeparatePregaps", "rip-data-track-last.json", 0, "mixed/AudioCD", [](Answers& a) {
    a.pregaps = "3";
    a.errors = "3";
    a.mode = "2";
    a.path = "mixed/";
  });
  return cases;
}

class CopyDiscRip : public CopyDisc, public ::testing::WithParamInterface<RipCase> {};

TEST_P(CopyDiscRip, TheImageIsTheDiscSectorForSector) {
  const RipCase& c = GetParam();
  const std::string fixture = c.fixture == "rip-known-drive.json"
                                  ? E2eFixture(c.fixture)
                                  : FixtureWithOffset(c.fixture, c.driveOffset);
  const DiscTruth truth(fixture);
  ASSERT_TRUE(truth.ok()) << truth.error();
  Answers answers = c.answers;
  const int sessions = static_cast<int>(truth.Disc().sessions.size());
  int session = 0;  // the sessions copied: 0 all
  if (sessions > 1) {
    // A word is no answer (the question asks again); Enter after it takes the default, the latest
    // session.
    if (answers.session.empty()) answers.session = "latest\n";
    const int typed = std::atoi(answers.session.c_str());
    session = typed == 0 ? sessions : typed == sessions + 1 ? 0 : typed;
  }

  StartToMenu({"--virtual-drive", fixture});
  const std::string identifiers = IdentifierLinesFromStartUp();
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(AnswerTrackFiles(session_, "0", kRipTimeout));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout)) << "the copy did not complete";
  const std::string out = session_.Visible();
  ExpectDiscInDrive(false);
  Quit();
  EXPECT_NE(out.find("\n" + c.verdict + "\n\n" + kTrackFilesQuestion + "0\n\nComplete!\n"), std::string::npos)
      << "no verdict and per-track files question before Complete!";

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
    EXPECT_NE(out.find(line + ", v2 "), std::string::npos) << "missing checksum line: " << line;
  }
  if (c.driveOffset != 0 && answers.offsetChoice != "3") {
    EXPECT_NE(out.find("Applying offset correction: " + std::to_string(c.driveOffset) + " samples"),
              std::string::npos);
  }
  if (answers.offsetChoice == "1") {
    EXPECT_NE(out.find("Drive: PLEXTOR DVDR   PX-716A\n"), std::string::npos);
    EXPECT_NE(out.find("Offset detected: 30 samples\n"), std::string::npos);
    // The screen names the source as the rip log does.
    EXPECT_NE(out.find("Method: the table of known drives\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Using offset: 30\n"), std::string::npos);
  }
  if (sessions > 1) {
    EXPECT_NE(out.find("Disc has 2 sessions.\n0. Back to menu\n1. Session 1\n2. Session 2 (latest)\n"
                       "3. All sessions\nChoice [2]: "),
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

  // Every engine writes the rip log: the engine, how the offset was found, each audio track with the
  // checksum the screen printed, the database's answer (none here: the server is not reachable) and
  // the verdict; the checksum on its last line holds.
  const std::string ripLog = ReadText(base + "_rip.log");
  const std::string engine = standard ? "Standard (single pass with retry on error)"
                             : secure ? std::string("Secure - ") + (answers.mode == "3"   ? "Fast"
                                                                    : answers.mode == "4" ? "Standard"
                                                                                          : "Paranoid")
                                      : "Burst (maximum speed, no verification)";
  EXPECT_NE(ripLog.find("\r\nRip mode:       " + engine + "\r\n"), std::string::npos) << ripLog;
  const std::string source = answers.offsetChoice == "1"   ? "the table of known drives"
                             : answers.offsetChoice == "2" ? "typed by the user"
                                                           : "none (no correction)";
  EXPECT_NE(ripLog.find("\r\nFound from: " + source + "\r\n"), std::string::npos) << ripLog;
  // Samples the drive could not give are named in the log as in the verdict.
  const size_t filled = c.verdict.find("; ");
  EXPECT_EQ(ripLog.find("\r\nFilled:     ") != std::string::npos, filled != std::string::npos) << ripLog;
  if (filled != std::string::npos) {
    EXPECT_NE(ripLog.find("\r\nFilled:     " + c.verdict.substr(filled + 2) + "\r\n"), std::string::npos)
        << ripLog;
  }
  for (const std::string& line : expected.checksums) {
    // "Track NN: AccurateRip v1 xxxxxxxx, v2 ..." on the screen; the log has the same figures with
    // the sectors each covers.
    const std::string number = line.substr(0, 8);
    const std::string v1 = line.substr(line.size() - 8);
    EXPECT_TRUE(
        std::regex_search(ripLog, std::regex("\r\n" + number + ": AccurateRip v1 " + v1 +
                                             ", v2 [0-9a-f]{8} over LBA [0-9]+-[0-9]+( \\([^)]*\\))?; "
                                             "CRC32 [0-9a-f]{8} over LBA [0-9]+-[0-9]+\r\n")))
        << "no log line for " << line;
  }
  EXPECT_NE(ripLog.find("\r\n=== AccurateRip Verification ===\r\n  Not verified: "), std::string::npos);
  // Nothing was compared: no count of matching tracks, on the screen or in the log.
  EXPECT_NE(ripLog.find("\r\nAccurateRip: not compared: no answer from the database\r\n"), std::string::npos);
  EXPECT_NE(out.find("\nAccurateRip: not compared: no answer from the database\n"), std::string::npos);
  EXPECT_EQ(out.find("tracks accurately ripped"), std::string::npos);
  EXPECT_TRUE(RipLogLineAfter(ripLog, "=== Verdict ===")
                  .starts_with("Every sector was read without errors, but not verified by the AccurateRip "
                               "database: "))
      << RipLogLineAfter(ripLog, "=== Verdict ===");
  EXPECT_NE(out.find("Rip log saved to: " + c.base + "_rip.log\n"), std::string::npos);
  const auto [checked, says] = CheckLog(base + "_rip.log");
  EXPECT_EQ(checked, 0) << says;
  EXPECT_NE(says.find("Log checksum OK: the log is as it was written."), std::string::npos) << says;
}

INSTANTIATE_TEST_SUITE_P(, CopyDiscRip, ::testing::ValuesIn(RipCases()),
                         [](const ::testing::TestParamInfo<RipCase>& param) { return param.param.name; });

// ---- When a copy goes wrong ----

// Every file below a folder, by its path relative to it: what a failed copy left behind.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "(none)" : text;
}

std::string Joined(const std::set<int64_t>& lbas) {
  std::vector<std::string> items;
  for (const int64_t lba : lbas) items.push_back(std::to_string(lba));
  return Joined(items);
}

// The damage in rip-damaged.json: LBA 700 no read delivers; 900-901 (flaky) and 1100 (the same
// damage on every read) come with C2-flagged errors; 1300 (recovered error) and 1500 (its first
// two physical reads fail) are readable and must end up exact.
constexpr int64_t kUnreadableLba = 700;
const std::set<int64_t> kDamagedLbas{700, 900, 901, 1100};

// How the sectors of an image compare with the disc; image sector i holds the disc's sector lbas[i].
struct SectorComparison {
  std::set<int64_t> silent;  // all zero where the disc holds sound
  std::set<int64_t> wrong;   // any other content than the disc's
};

SectorComparison CompareSectors(const Bytes& bin, const std::vector<int64_t>& lbas, const DiscTruth& truth) {
  SectorComparison result;
  for (size_t i = 0; i < lbas.size() && (i + 1) * kSector <= bin.size(); ++i) {
    const auto first = bin.begin() + static_cast<std::ptrdiff_t>(i * kSector);
    const Bytes sector(first, first + static_cast<std::ptrdiff_t>(kSector));
    const Bytes disc = truth.Audio(lbas[i]);
    if (sector == disc) continue;
    const bool silent = std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0; });
    (silent ? result.silent : result.wrong).insert(lbas[i]);
  }
  return result;
}

// The checksum lines of the audio as the image holds it: every track's range in the table of
// contents, from its INDEX 01 to the next track's.
std::vector<std::string> ChecksumLinesOfImage(const Bytes& bin, const std::vector<int64_t>& lbas,
                                              const DiscTruth& truth) {
  std::vector<std::string> lines;
  const std::vector<const emu::Track*> tracks = truth.Tracks(0);
  for (const emu::Track* track : tracks) {
    // A sector the image lacks is silence in its place.
    const int64_t end = TocRangeEnd(truth, *track);
    Bytes audio(static_cast<size_t>(end - track->start) * kSector, 0);
    for (size_t i = 0; i < lbas.size() && (i + 1) * kSector <= bin.size(); ++i) {
      if (lbas[i] < track->start || lbas[i] >= end) continue;
      const auto first = bin.begin() + static_cast<std::ptrdiff_t>(i * kSector);
      std::copy(first, first + static_cast<std::ptrdiff_t>(kSector),
                audio.begin() + static_cast<std::ptrdiff_t>(lbas[i] - track->start) * kSector);
    }
    char line[64];
    std::snprintf(line, sizeof line, "Track %2d: AccurateRip v1 %08x", track->number,
                  identity::AccurateRipTrackCrc(audio, track == tracks.front(), track == tracks.back()));
    lines.push_back(line);
  }
  return lines;
}

// The last word of a secure log on every sector: true where it says the sector is verified.
std::map<int64_t, bool> SecureVerdicts(const std::string& log) {
  std::map<int64_t, bool> verdicts;
  bool rows = false;
  for (const std::string& line : Lines(log)) {
    if (!rows) {
      rows = line.rfind("LBA,Track,Phase,", 0) == 0;
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (fields.size() < 9) continue;
    verdicts[std::stoll(fields[0])] = fields[7] == "YES";
  }
  return verdicts;
}

struct DamagedCase {
  std::string name;
  std::string errors;                  // the answer to "Error Handling"
  std::string mode;                    // the answer to "Rip Mode"
  bool saved;                          // the copy ends in a saved image
  std::vector<std::string> says;       // on the screen, in this order
  std::vector<std::string> secureLog;  // in the secure log's summary
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<DamagedCase> DamagedCases() {
  // One sector no reads agreed on and one no read returned: the copy is not the disc, and no
  // share of good sectors makes it "Good"; the screen and the log say how many and which, the
  // sector never read as unreadable. The two whose C2-flagged damage moves are put together byte
  // by byte from the bytes the C2 pointers mark clean.
  const std::vector<std::string> secureScreen{
      "\n  Secure: 2248/2250 (99.9%)\n  C2 error pointers: used for every read\n",
      "  Unsecure sectors (could not be verified): 1\n    LBA 1100\n"
      "  Unreadable sectors stored as silence: 1\n    LBA 700\n"
      "  Verified byte by byte from reads the C2 pointers mark clean: 2\n    LBA 900, 901\n",
      "NOT an exact copy of the disc: 1 sector unreadable (stored as silence), 1 sector unverified "
      "(LBA 700, 1100)\n"};
  const std::vector<std::string> secureSummary{
      "# C2 detection: YES, Cache defeat: NO\r\n# C2 error pointers: used for every read\r\n",
      "# Verified:         2248 (99.9%)\r\n# Unsecure:         1\r\n# Unsecure sectors: 1100\r\n"
      "# Unreadable:       1 (stored as silence)\r\n# Unreadable sectors: 700\r\n"
      "# Verified byte by byte: 2\r\n# Byte-verified sectors: 900 901\r\n",
      "# Quality:          Not verified\r\n# Confidence:       99.9%\r\n"};
  // The standard engine keeps what the drive returned for the C2-damaged sectors, and names them.
  const std::string c2Named =
      "C2 errors reported in 3 sectors; their audio may not be the disc's: LBA 900, 901, 1100\n";
  auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  return {
      {"StandardAbortStopsAtTheUnreadableSector",
       "1",
       "1",
       false,
       {"\n  Read error at LBA 700 (Track 1) - Aborting\n", "\n  Failed"},
       {}},
      {"StandardFillsTheUnreadableSectorWithSilence",
       "2",
       "1",
       true,
       {"\n  Read error at LBA 700 (Track 1) - Filled with silence\n", c2Named,
        "NOT an exact copy of the disc: 1 sector unreadable (stored as silence), 3 sectors read with C2 "
        "errors "
        "(LBA 700, 900, 901, 1100)\n"},
       {}},
      {"StandardLeavesTheUnreadableSectorOut",
       "3",
       "1",
       true,
       {"\n  Read error at LBA 700 (Track 1) - Skipped\n", c2Named,
        "NOT an exact copy of the disc: 1 sector left out, 3 sectors read with C2 errors (LBA 700, 900, 901, "
        "1100)\n"},
       {}},
      {"BurstStoresUnreadableSectorsAsSilence",
       "2",
       "2",
       true,
       {"BURST MODE - Maximum speed, no verification\n",
        "Unreadable sectors stored as silence: 2\n    LBA 700, 1500\n",
        "NOT an exact copy of the disc: 2 sectors unreadable (stored as silence) (LBA 700, 1500)\n"},
       {}},
      // Abort on error stops every engine: burst at the first sector it cannot read, a secure
      // copy at the first sector it cannot verify, which here is one no read returned.
      {"BurstAbortStopsAtTheUnreadableSector",
       "1",
       "2",
       false,
       {"\n  Read error at LBA 700 (Track 1) - Aborting\n", "\n  Failed"},
       {}},
      {"SecureAbortStopsAtTheUnreadableSector",
       "1",
       "3",
       false,
       {"\n  Read error at LBA 700 (Track 1) - Aborting\n", "\n  Failed"},
       {}},
      {"SecureFastReportsTheSectorsItCouldNotVerify", "2", "3", true,
       with({"C2-guided: YES (fast path for clean sectors)\n"}, secureScreen),
       with({"# Mode: Fast\r\n"}, secureSummary)},
      // Without the fast path the reads are still checked by C2, and the screen says so as the log does.
      {"SecureParanoidReportsTheSectorsItCouldNotVerify", "2", "5", true,
       with({"C2-guided: YES (all sectors verified)\n"}, secureScreen),
       with({"# Mode: Paranoid\r\n"}, secureSummary)},
  };
}

class CopyDamagedDisc : public CopyDisc, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(CopyDamagedDisc, ReportsEveryBadSectorAndKeepsTheRestExact) {
  const DamagedCase& c = GetParam();
  const std::string fixture = E2eFixture("rip-damaged.json");
  const DiscTruth truth(fixture);
  ASSERT_TRUE(truth.ok()) << truth.error();
  const bool standard = c.mode == "1";
  const bool burst = c.mode == "2";
  const bool secure = !standard && !burst;
  const bool leftOut = standard && c.errors == "3";

  StartToMenu({"--virtual-drive", fixture});
  const std::string identifiers = IdentifierLinesFromStartUp();
  Answers answers;
  answers.errors = c.errors;
  answers.mode = c.mode;
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  for (const std::string& text : c.says) {
    ASSERT_TRUE(session_.Expect(text, kRipTimeout)) << "missing: " << text;
  }
  if (!c.saved) {
    ExpectDiscInDrive(true);
    Quit();
    EXPECT_EQ(session_.Visible().find("\nComplete!\n"), std::string::npos);
    EXPECT_EQ(session_.Visible().find("Saving files..."), std::string::npos);
    // Of the copy only its rip log is kept, under the failed name, with how it ended and where.
    EXPECT_EQ(Joined(FilesUnder(workDir_)), "out/AudioCD_rip.failed.log") << "a failed copy left files";
    EXPECT_NE(session_.Visible().find("The rip log of this copy is kept as: out/AudioCD_rip.failed.log\n"),
              std::string::npos);
    const std::string log = ReadText((workDir_ / "out/AudioCD_rip.failed.log").string());
    // LBA 700 is never returned by a read: every engine stops there as at a sector it could not read.
    EXPECT_NE(
        log.find(
            "\r\nEnded:      aborted: a sector could not be read (abort on error)\r\nStopped at: LBA 700 "
            "(the sector that could not be read)\r\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(rip::CheckLogChecksum(log), rip::LogCheck::Intact);
    return;
  }
  ASSERT_TRUE(AnswerTrackFiles(session_, "0", kRipTimeout));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout)) << "the copy did not complete";
  const std::string out = session_.Visible();
  ExpectDiscInDrive(false);
  Quit();

  const std::string base = (workDir_ / "out" / "AudioCD").string();
  std::vector<int64_t> lbas;  // the disc's sectors in image order
  for (const emu::Track* track : truth.Tracks(0)) {
    for (int64_t lba = track->pregapStart; lba <= track->end; ++lba) {
      if (!(leftOut && lba == kUnreadableLba)) lbas.push_back(lba);
    }
  }
  const Bytes bin = ReadBytes(base + ".bin");
  ASSERT_EQ(bin.size(), lbas.size() * kSector);
  EXPECT_EQ(ReadBytes(base + ".sub").size(), lbas.size() * kSubchannel);
  const SectorComparison sectors = CompareSectors(bin, lbas, truth);

  // Only the damaged sectors may differ from the disc; the recovered ones are exact.
  std::set<int64_t> mayDiffer = kDamagedLbas;
  if (burst) mayDiffer.insert(1500);  // burst reads each sector once: its failed reads leave it silent
  std::set<int64_t> differing = sectors.silent;
  differing.insert(sectors.wrong.begin(), sectors.wrong.end());
  for (const int64_t lba : differing) {
    EXPECT_TRUE(mayDiffer.count(lba)) << "sector " << lba << " is not the disc's";
  }
  if (!leftOut) {
    EXPECT_TRUE(sectors.silent.count(kUnreadableLba)) << "the unreadable sector is not silence";
  }

  // The checksums printed are those of the audio in the image, track boundaries and all.
  for (const std::string& line : ChecksumLinesOfImage(bin, lbas, truth)) {
    EXPECT_NE(out.find(line + ", v2 "), std::string::npos) << "missing checksum line: " << line;
  }
  std::string cue = ExpectedCue(truth, 0, Pregaps::Include, true, "AudioCD", identifiers);
  if (leftOut) {
    // Track 2 starts one sector earlier in an image without LBA 700.
    const std::string track2 = "INDEX 01 " + Msf(static_cast<uint32_t>(truth.Disc().tracks[1].start));
    cue.replace(cue.find(track2), track2.size(),
                "INDEX 01 " + Msf(static_cast<uint32_t>(truth.Disc().tracks[1].start - 1)));
  }
  EXPECT_EQ(ReadText(base + ".cue"), cue);

  if (standard) {
    // The unreadable sector is silence, or not in the image at all; nothing else is silent. The
    // counts name it, and the sector that failed twice before it read shows as retries.
    EXPECT_EQ(Joined(sectors.silent), leftOut ? "(none)" : "700");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\n  Retries: ([0-9]+), Unrecoverable: ([0-9]+)\n")))
        << "no retries line";
    EXPECT_GE(std::stoi(m[1].str()), 1);
    EXPECT_EQ(m[2].str(), "1");
    const std::vector<std::string> rows = Lines(ReadText(base + ".log"));
    ASSERT_GE(rows.size(), 3u);
    std::vector<std::string> logged, expected;
    for (size_t i = 3; i < rows.size(); ++i) logged.push_back(rows[i].substr(0, rows[i].find(',')));
    for (const int64_t lba : lbas) expected.push_back(std::to_string(lba));
    EXPECT_EQ(logged, expected) << "the sector log does not list the image's sectors";
  }
  if (burst) {
    // The count is the number of sectors that really are silence.
    EXPECT_NE(
        out.find("\n  Unreadable sectors stored as silence: " + std::to_string(sectors.silent.size()) + "\n"),
        std::string::npos)
        << "silent sectors: " << Joined(sectors.silent);
    EXPECT_FALSE(fs::exists(base + ".log"));
  }
  if (secure) {
    // What the log calls verified is the disc's content; what it could not verify is exactly the
    // damage, and no readable sector is given up on.
    const std::string log = ReadText(base + "_secure.log");
    for (const std::string& text : c.secureLog) {
      EXPECT_NE(log.find(text), std::string::npos) << "missing in the secure log: " << text;
    }
    const std::map<int64_t, bool> verdicts = SecureVerdicts(log);
    EXPECT_EQ(verdicts.size(), lbas.size());
    std::set<int64_t> unverified;
    for (const auto& [lba, verified] : verdicts) {
      if (!verified) unverified.insert(lba);
      if (verified) {
        EXPECT_FALSE(differing.count(lba)) << "sector " << lba << " is called verified but is not the disc's";
      }
    }
    EXPECT_EQ(Joined(unverified), "700, 1100");
    for (const int64_t lba : differing) {
      EXPECT_TRUE(unverified.count(lba)) << "sector " << lba << " differs from the disc but is not reported";
    }
  }

  // The rip log lists exactly the sectors the screen's verdict names, each under what became of
  // it, and does not call the copy exact; its checksum holds.
  const std::string ripLog = ReadText(base + "_rip.log");
  std::smatch named;
  ASSERT_TRUE(std::regex_search(out, named,
                                std::regex("NOT an exact copy of the disc: [^\n]*\\(LBA ([0-9, ]+)\\)\n")))
      << "no verdict with LBAs on the screen";
  std::set<int64_t> listed;
  for (const char* heading : {"Suspicious (the drive reported C2 errors)", "Skipped (left out of the image)",
                              "Unreadable (stored as silence)", "Unverified (no reads agreed)"}) {
    const std::string list = RipLogList(ripLog, heading);
    ASSERT_NE(list, "(no such list)") << heading;
    std::istringstream in(list);
    for (std::string lba; std::getline(in, lba, ',');) listed.insert(std::stoll(lba));
  }
  EXPECT_EQ(Joined(listed), named[1].str());
  EXPECT_EQ(RipLogList(ripLog, "Unreadable (stored as silence)"), leftOut ? "" : burst ? "700, 1500" : "700");
  EXPECT_EQ(RipLogList(ripLog, "Skipped (left out of the image)"), leftOut ? "700" : "");
  EXPECT_EQ(RipLogList(ripLog, "Unverified (no reads agreed)"), secure ? "1100" : "");
  EXPECT_EQ(RipLogList(ripLog, "Suspicious (the drive reported C2 errors)"),
            standard ? "900, 901, 1100" : "");
  EXPECT_EQ(RipLogList(ripLog, "Retried (read after failed attempts)"), standard ? "1500" : "");
  const std::string verdict = RipLogLineAfter(ripLog, "=== Verdict ===");
  EXPECT_TRUE(verdict.starts_with("NOT an exact copy of the disc: ")) << verdict;
  EXPECT_EQ(verdict.find("without errors"), std::string::npos) << verdict;
  EXPECT_EQ(verdict.find("Exact"), std::string::npos) << verdict;
  for (const emu::Track* track : truth.Tracks(0)) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "\r\nTrack %2d: AccurateRip v1 [0-9a-f]{8}, v2 [0-9a-f]{8} over LBA [^\r]*; CRC32 "
                  "[0-9a-f]{8} over LBA %lld-%lld\r\n",
                  track->number, static_cast<long long>(track->pregapStart),
                  static_cast<long long>(track->end));
    EXPECT_TRUE(std::regex_search(ripLog, std::regex(line))) << line;
  }
  const auto [checked, says] = CheckLog(base + "_rip.log");
  EXPECT_EQ(checked, 0) << says;
}

INSTANTIATE_TEST_SUITE_P(, CopyDamagedDisc, ::testing::ValuesIn(DamagedCases()),
                         [](const ::testing::TestParamInfo<DamagedCase>& param) { return param.param.name; });

// A key typed while the engine reads the 4x realtime disc (ten seconds of copying).
struct CancelCase {
  std::string name;
  std::string mode;
  std::string key;   // ESC, or Ctrl+C as the terminal delivers it
  std::string says;  // once the engine has stopped
  bool awaitsKey;    // the engine waits for a key after its message
  bool endsProgram;  // the cancel request ends the program at the next prompt
};

void PrintTo(const CancelCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<CancelCase> CancelCases() {
  const std::string esc = "\x1b", ctrlC = "\x03";
  // Ctrl+C ends the program at the next prompt whichever engine runs; ESC does so only after the
  // standard engine, the other two go back to the menu.
  return {
      {"StandardEsc", "1", esc, "\n\n*** Read cancelled ***\n", true, true},
      {"StandardCtrlC", "1", ctrlC, "\n\n*** Read cancelled ***\n", true, true},
      {"BurstEsc", "2", esc, "\n  Cancelled", false, false},
      {"BurstCtrlC", "2", ctrlC, "\n  Cancelled", false, true},
      {"SecureEsc", "4", esc, "\n  Cancelled", false, false},
      {"SecureCtrlC", "4", ctrlC, "\n  Cancelled", false, true},
  };
}

class CancelledCopy : public CopyDisc, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledCopy, StopsWithoutAnImageAndKeepsTheDisc) {
  const CancelCase& c = GetParam();
  StartToMenu({"--virtual-drive", E2eFixture("rip-slow-realtime.json")});
  Answers answers;
  answers.mode = c.mode;
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(session_.Expect("Reading disc..."));
  ASSERT_TRUE(session_.Expect("(Press ESC or Ctrl+C to cancel)\n"));
  session_.Send(c.key);
  ASSERT_TRUE(session_.Expect(c.says, kRipTimeout)) << "the copy did not stop";
  if (c.awaitsKey) {
    ASSERT_TRUE(session_.Expect("Press any key to continue...\n"));
    session_.Send("x");
    ASSERT_TRUE(session_.Expect("\n  Cancelled"));
  }
  if (c.endsProgram) {
    ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu..."));
    session_.Send("x");
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: "));
    ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
    ASSERT_TRUE(session_.Expect("Press any key to exit..."));
    session_.Send("x");
    ExpectExit(0);
  } else {
    ExpectDiscInDrive(true);
    Quit();
  }
  const std::string out = session_.Visible();
  EXPECT_EQ(out.find("Saving files..."), std::string::npos);
  EXPECT_EQ(out.find("\nComplete!\n"), std::string::npos);
  EXPECT_EQ(Joined(FilesUnder(workDir_)), "out/AudioCD_rip.failed.log") << "a cancelled copy left files";
  const std::string log = ReadText((workDir_ / "out/AudioCD_rip.failed.log").string());
  EXPECT_NE(log.find("\r\nEnded:      cancelled by the user\r\nStopped at: LBA "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(, CancelledCopy, ::testing::ValuesIn(CancelCases()),
                         [](const ::testing::TestParamInfo<CancelCase>& param) { return param.param.name; });

// A small tmpfs in a mount namespace of this test's own, so nothing outside sees it; false (with
// the reason) where the system does not allow it.
bool MountSmallDisk(const fs::path& at, size_t bytes, std::string& why) {
  fs::create_directories(at);
  if (unshare(CLONE_NEWNS) != 0) {
    why = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("making the mounts private: ") + std::strerror(errno);
    return false;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why = std::string("mounting a tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

struct FullDiskCase {
  std::string name;
  size_t pages;       // the size of the disk; 0: the BIN and the rip log (a page of its own)
  std::string fails;  // the file the save cannot write
  std::string mode;   // burst writes no sector log, whose room would be taken before the sheet's
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.name;
}

class CopyToFullDisk : public CopyDisc, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  void TearDown() override {
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
    CopyDisc::TearDown();
  }
  fs::path disk_;
  bool mounted_ = false;
};

TEST_P(CopyToFullDisk, FailsToSaveLeavesNothingAndKeepsTheDisc) {
  const FullDiskCase& c = GetParam();
  const std::string fixture = E2eFixture("rip-htoa-cdtext.json");
  const DiscTruth truth(fixture);
  ASSERT_TRUE(truth.ok()) << truth.error();
  // An audio-only copy with pregaps: the BIN and the CUE, in that order.
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t binBytes = ExpectedFor(truth, 0, Pregaps::Include, false, false).bin.size();
  const size_t bytes = c.pages != 0 ? c.pages * page : (binBytes + page - 1) / page * page + page;
  disk_ = workDir_ / "disk";
  std::string why;
  mounted_ = MountSmallDisk(disk_, bytes, why);
  if (!mounted_) {
    GTEST_SKIP() << "no small disk to fill (" << why << "); the writer's own tests cover a full disk";
  }

  StartToMenu({"--virtual-drive", fixture});
  Answers answers;
  answers.subchannel = "2";
  answers.mode = c.mode;
  answers.path = "disk/";
  ASSERT_TRUE(AnswerQuestions(answers));
  if (c.pages != 0) {
    // A disk that cannot hold the image is refused at the path question, before the disc is read.
    ASSERT_TRUE(session_.Expect("Error: Not enough free space: the copy needs "));
    ASSERT_TRUE(session_.Expect("Path: "));
    session_.SendLine("0");
    ExpectDiscInDrive(true);
    Quit();
    EXPECT_EQ(session_.Visible().find("Reading disc..."), std::string::npos);
    EXPECT_EQ(Joined(FilesUnder(disk_)), "(none)");
    return;
  }
  ASSERT_TRUE(session_.Expect("Warning: Low disk space on disk"));
  ASSERT_TRUE(session_.Expect("Continue anyway? (y/n): "));
  session_.Send("y");
  const std::string base = "disk/The Virtuals - Night_Day_ Live_";
  ASSERT_TRUE(session_.Expect("Saving files...", kRipTimeout));
  EXPECT_TRUE(session_.Expect("Error: Cannot write file: " + base + c.fails +
                              " (No space left on device)\n"
                              "Failed to save!\n"));
  ExpectDiscInDrive(true);
  Quit();
  const std::string out = session_.Visible();
  EXPECT_EQ(out.find("\nComplete!\n"), std::string::npos);
  EXPECT_EQ(out.find("=== Files Created ==="), std::string::npos);
  EXPECT_EQ(Joined(FilesUnder(disk_)), "(none)") << "the failed save left files";
}

INSTANTIATE_TEST_SUITE_P(, CopyToFullDisk,
                         ::testing::Values(FullDiskCase{"NoRoomForTheImage", 256, ".bin", "1"},
                                           FullDiskCase{"RoomForTheBinAndTheRipLogButNotTheCue", 0, ".cue",
                                                        "2"}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& p) { return p.param.name; });

// ---- An image copied again ----

// What the start-up shows of the disc: pregaps, TOC, ISRCs, identifiers and the disc information.
std::string DiscAtStartUp(const std::string& visible) {
  const size_t from = visible.find("Scanning pregaps");
  const size_t to = visible.find("┌── Operation", from);
  if (from == std::string::npos || to == std::string::npos) return "(no disc at start-up)";
  return visible.substr(from, to - from);
}

TEST_F(CopyDisc, AnImageLoadedAgainCopiesToTheSameFiles) {
  // Pregaps with music, hidden track audio, CD-TEXT, an ISRC and the subchannel: the CUE sheet and
  // the SUB must carry all of it into the second copy.
  StartToMenu({"--virtual-drive", E2eFixture("rip-htoa-cdtext.json")});
  const std::string original = DiscAtStartUp(session_.Visible());
  Answers answers;
  answers.path = "first/";
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(AnswerTrackFiles(session_, "0", kRipTimeout));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout)) << "the first copy did not complete";
  Quit();
  const std::string name = "The Virtuals - Night_Day_ Live_";
  const std::string first = (workDir_ / "first" / name).string();
  ASSERT_TRUE(fs::exists(first + ".cue"));

  PtySession again;
  ASSERT_TRUE(again.Spawn({ProgramPath(), "--virtual-drive", first + ".cue"}, {}, workDir_.string()));
  ASSERT_TRUE(again.Expect("▶ Choice [1]: ")) << again.Visible();
  EXPECT_EQ(DiscAtStartUp(again.Visible()), original) << "the image shows another disc at start-up";
  ASSERT_NE(IdentifierLinesIn(original), "(no identifiers at start-up)");
  EXPECT_EQ(IdentifierLinesIn(again.Visible()), IdentifierLinesIn(original));
  answers.path = "again/copy.two";
  ASSERT_TRUE(AnswerQuestions(again, answers));
  ASSERT_TRUE(AnswerTrackFiles(again, "0", kRipTimeout));
  ASSERT_TRUE(again.Expect("\nComplete!\n", kRipTimeout)) << "the second copy did not complete\n"
                                                          << again.Visible();
  Quit(again);
  const std::string second = (workDir_ / "again" / "copy.two").string();

  EXPECT_EQ(Difference(ReadBytes(second + ".bin"), ReadBytes(first + ".bin")), "") << "the BINs differ";
  EXPECT_EQ(ReadBytes(second + ".sub"), ReadBytes(first + ".sub")) << "the SUBs differ";
  std::string cue = ReadText(first + ".cue");
  for (size_t at = cue.find(name); at != std::string::npos; at = cue.find(name, at)) {
    cue.replace(at, name.size(), "copy.two");
  }
  EXPECT_EQ(ReadText(second + ".cue"), cue);
  const auto checksums = [](const std::string& text) {
    std::string lines;
    for (const std::string& line : Lines(text)) {
      if (line.rfind("Track ", 0) == 0 && line.find(": AccurateRip v1 ") != std::string::npos)
        lines += line + "\n";
    }
    return lines;
  };
  EXPECT_EQ(checksums(again.Visible()), checksums(session_.Visible()));
  EXPECT_EQ(Lines(checksums(session_.Visible())).size(), 3u);
  if (HasFailure()) std::cerr << "---- the second program's output ----\n" << again.Visible() << "\n";
}

// One line of the virtual drive's command journal file.
struct JournalLine {
  std::string opcode;  // two hex digits
  int64_t lba = -1;
  uint32_t sectors = 0;
  std::string sense;  // "KK/AA/QQ"
  bool physical = false;
};

std::vector<JournalLine> ReadJournal(const fs::path& file) {
  std::vector<JournalLine> journal;
  const std::vector<std::string> rows = Lines(ReadText(file));
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string> f;
    std::istringstream in(rows[i]);
    for (std::string field; std::getline(in, field, ',');) f.push_back(field);
    if (f.size() < 10) continue;  // later columns are added at the end
    journal.push_back({f[1], std::stoll(f[3]), static_cast<uint32_t>(std::stoul(f[4])),
                       f[6] + "/" + f[7] + "/" + f[8], f[9] == "1"});
  }
  return journal;
}

// The damaged disc with its drive's journal written to journal.csv in the test's folder, and the
// drive fields given added.
class CopyWithJournal : public CopyDisc {
 protected:
  std::string Fixture(const std::string& driveFields = "") {
    std::string text = ReadText(E2eFixture("rip-damaged.json"));
    const std::string marker = "\"drive\": {";
    const size_t at = text.find(marker);
    EXPECT_NE(at, std::string::npos);
    text.insert(at + marker.size(), "\"journal\": \"journal.csv\", " + driveFields);
    const fs::path path = workDir_ / "rip-damaged-journal.json";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // Copies the disc with the answers given and returns the journal of the whole run.
  std::vector<JournalLine> Copy(const std::string& fixture, const std::string& errors,
                                const std::string& mode) {
    StartToMenu({"--virtual-drive", fixture});
    Answers answers;
    answers.errors = errors;
    answers.mode = mode;
    answers.path = "out/";
    EXPECT_TRUE(AnswerQuestions(answers));
    EXPECT_TRUE(AnswerTrackFiles(session_, "0", kRipTimeout));
    EXPECT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout)) << "the copy did not complete";
    Quit();
    return ReadJournal(workDir_ / "journal.csv");
  }
};

// A standard copy tries an unreadable sector five times on its own, after the batch that holds it
// failed: five single-sector READ CD commands that reach the disc, each answered MEDIUM ERROR, L-EC
// uncorrectable (one read per attempt, not one per C2 form).
TEST_F(CopyWithJournal, StandardCopyReadsAnUnreadableSectorFiveTimes) {
  const std::vector<JournalLine> journal = Copy(Fixture(), "2", "1");
  std::vector<std::string> reads, batches;
  for (const JournalLine& e : journal) {
    if (e.opcode == "BE" && e.lba <= kUnreadableLba && kUnreadableLba < e.lba + e.sectors)
      (e.sectors == 1 ? reads : batches).push_back(e.sense + (e.physical ? " physical" : " cached"));
  }
  EXPECT_EQ(Joined(reads), Joined(std::vector<std::string>(5, "03/11/05 physical")));
  EXPECT_EQ(Joined(batches), "03/11/05 physical");
}

// A drive that refuses C2 error blocks is asked for one once (the capability detection's probe);
// every read after it asks for pointers, which the drive answers.
TEST_F(CopyWithJournal, ADriveThatRejectsTheBlockFormIsAskedForItOnce) {
  const std::vector<JournalLine> journal = Copy(Fixture("\"c2\": [\"pointers\"], "), "2", "1");
  size_t rejected = 0, sectorsRead = 0;
  for (const JournalLine& e : journal) {
    if (e.opcode != "BE") continue;
    sectorsRead += e.sectors;
    if (e.sense == "05/24/00") ++rejected;
  }
  EXPECT_EQ(rejected, 1u);
  EXPECT_GT(sectorsRead, 2250u);
}

// The damaged disc's first and last sectors: on a disc this short the cache-emptying reads go to
// one of its ends, so their reads are not the copy's own.
constexpr int64_t kDamagedDiscLastLba = 2249;
bool AtTheDiscsEnds(int64_t lba) {
  return lba <= 0 || lba >= kDamagedDiscLastLba;
}

// The reads of each LBA in a journal (the disc's ends aside): every single-sector read, and every
// sector of a batch that the drive delivered (a failed batch gave no sector a read; the sectors
// around its error are read again one by one).
std::map<int64_t, uint32_t> ReadsPerSector(const std::vector<JournalLine>& journal) {
  std::map<int64_t, uint32_t> reads;
  for (const JournalLine& e : journal) {
    if (e.opcode != "BE") continue;
    const bool delivered = e.sense.rfind("00/", 0) == 0 || e.sense.rfind("01/", 0) == 0;
    if (e.sectors > 1 && !delivered) continue;
    for (int64_t lba = e.lba; lba < e.lba + e.sectors; ++lba) {
      if (!AtTheDiscsEnds(lba)) ++reads[lba];
    }
  }
  return reads;
}

// What a secure copy's log says of each sector's reads is what the drive was asked: the journal
// of the run, less that of a run that only starts (the pregap search reads Q at start-up), holds
// as many reads of every sector as its rows in the log: the reads of the first two phases (each row
// counts them all) and the reads of the rescue.
class SecureCopyWithJournal : public CopyWithJournal, public ::testing::WithParamInterface<std::string> {};

TEST_P(SecureCopyWithJournal, LogPassesAreTheReadsInTheJournal) {
  const std::string mode = GetParam();
  const std::string fixture = Fixture();
  PtySession startOnly;
  ASSERT_TRUE(startOnly.Spawn({ProgramPath(), "--virtual-drive", fixture}, {}, workDir_.string()));
  ASSERT_TRUE(startOnly.Expect("▶ Choice [1]: ")) << "the menu never appeared";
  startOnly.SendLine("19");
  ASSERT_TRUE(startOnly.WaitExit().has_value()) << "the program did not end";
  const std::map<int64_t, uint32_t> startUp = ReadsPerSector(ReadJournal(workDir_ / "journal.csv"));
  ASSERT_FALSE(startUp.empty());
  {
    std::map<int64_t, uint32_t> journalReads = ReadsPerSector(Copy(fixture, "2", mode));
    for (const auto& [lba, reads] : startUp) journalReads[lba] -= reads;
    std::map<int64_t, uint32_t> sweeps, rescue;
    bool rows = false;
    for (const std::string& line : Lines(ReadText(workDir_ / "out" / "AudioCD_secure.log"))) {
      if (!rows) {
        rows = line.rfind("LBA,Track,Phase,", 0) == 0;
        continue;
      }
      std::vector<std::string> f;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, ',');) f.push_back(field);
      if (f.size() < 4 || AtTheDiscsEnds(std::stoll(f[0]))) continue;
      const int64_t lba = std::stoll(f[0]);
      const uint32_t passes = static_cast<uint32_t>(std::stoul(f[3]));
      if (f[2] == "3") {
        rescue[lba] += passes;
      } else {
        sweeps[lba] = std::max(sweeps[lba], passes);
      }
    }
    ASSERT_EQ(sweeps.size(), 2248u) << "mode " << mode;
    EXPECT_FALSE(rescue.empty()) << "mode " << mode << ": the damaged sectors are rescued";
    std::vector<std::string> disagreeing;
    for (const auto& [lba, passes] : sweeps) {
      const uint32_t logged = passes + rescue[lba];
      if (journalReads[lba] != logged)
        disagreeing.push_back(std::to_string(lba) + ": log " + std::to_string(logged) + ", journal " +
                              std::to_string(journalReads[lba]));
    }
    EXPECT_EQ(Joined(disagreeing), "(none)") << "mode " << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(, SecureCopyWithJournal, ::testing::Values("3", "5"),
                         [](const auto& param) { return param.param == "3" ? "Fast" : "Paranoid"; });

// A CD-TEXT title far longer than a file name may be, starting with a C1 control (a CSI): the
// name is cut at a character boundary so that every file of the image, under its partial name
// too, can be created, and the control never reaches the terminal or the file system.
TEST_F(CopyDisc, ALongCdTextTitleWithAControlGivesANameThatCanBeSaved) {
  // A performer of 159 bytes and a title of 160 (the most the virtual disc takes): 322 bytes.
  std::string performer = "\\u009bX", title;
  for (int i = 0; i < 78; ++i) performer += "\\u00e9";
  for (int i = 0; i < 80; ++i) title += "\\u00e9";
  const std::string json = "{\"drive\": {\"timing\": \"simulated\"}, \"disc\": {\"performer\": \"" +
                           performer + "\", \"title\": \"" + title +
                           "\", \"sessions\": [{\"tracks\": [{\"length\": \"0:04:00\"}]}]}}";
  const fs::path fixture = workDir_ / "long-title.json";
  std::ofstream(fixture, std::ios::binary) << json;
  StartToMenu({"--virtual-drive", fixture.string()});
  Answers answers;
  answers.mode = "2";
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  // 158 bytes of performer (the CSI becomes one "_"), " - ", then as many two-byte characters as
  // fit 221 bytes.
  std::string name = "_X";
  for (int i = 0; i < 78; ++i) name += "\xc3\xa9";
  name += " - ";
  for (int i = 0; i < 30; ++i) name += "\xc3\xa9";
  ASSERT_TRUE(session_.Expect("Using filename: out/" + name + "\n", kRipTimeout));
  ASSERT_TRUE(AnswerTrackFiles(session_, "0", kRipTimeout));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout)) << "the copy did not complete";
  Quit();
  EXPECT_EQ(session_.Visible().find("\xc2\x9b"), std::string::npos) << "the CSI reached the terminal";
  EXPECT_EQ(Joined(FilesUnder(workDir_ / "out")),
            Joined({name + ".bin", name + ".cue", name + ".sub", name + "_rip.log"}));
}

// ---- A copy that fails leaves the earlier one as it was ----

struct FailedCopyCase {
  std::string name;
  std::string fixture;      // in tests/e2e/fixtures
  std::string driveFields;  // added to the fixture's drive
  Answers answers;          // the path is "out/"
  std::string prepare;      // "cue-to-full-disk", "log-name-taken" or ""
  std::vector<std::string> says;
  bool driveLost;
};

void PrintTo(const FailedCopyCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<FailedCopyCase> FailedCopyCases() {
  std::vector<FailedCopyCase> cases;
  auto add = [&cases](std::string name, std::string fixture, std::string driveFields, std::string mode,
                      std::string errors, std::string prepare, std::vector<std::string> says, bool lost) {
    FailedCopyCase c{std::move(name),
                     std::move(fixture),
                     std::move(driveFields),
                     {},
                     std::move(prepare),
                     std::move(says),
                     lost};
    c.answers.mode = std::move(mode);
    c.answers.errors = std::move(errors);
    c.answers.path = "out/";
    cases.push_back(std::move(c));
  };
  // A drive that vanishes in the middle: whatever the error handling, nothing is filled in for it.
  const std::vector<std::string> lost{"\nDrive lost at LBA ", ": the drive was removed or switched off\n",
                                      "\n  Failed"};
  add("DriveLostInAStandardCopy", "rip-vanishing-drive.json", "", "1", "2", "", lost, true);
  add("DriveLostInABurstCopy", "rip-vanishing-drive.json", "", "2", "2", "", lost, true);
  add("DriveLostInASecureCopy", "rip-vanishing-drive.json", "", "4", "3", "", lost, true);
  // The disk fills as the sheet is written: every other file is complete, none is renamed.
  add("TheSheetCannotBeWritten", "rip-damaged.json", "", "1", "2", "cue-to-full-disk",
      {"Saving files...",
       "Error: Cannot write file: out/AudioCD.cue (No space left on device)\nFailed to save!\n"},
      false);
  // The log is part of the save: its file is created before the disc is read.
  add("TheLogCannotBeCreated", "rip-damaged.json", "", "1", "2", "log-name-taken",
      {"Error: Cannot create file: out/AudioCD.log (Permission denied)\nFailed to save!\n"}, false);
  // (A disc whose session map cannot be read no longer gives an empty session: the sessions come
  // from the session information then. The refusal of an empty plan is a unit test of the copy.)
  return cases;
}

class FailedCopy : public CopyDisc, public ::testing::WithParamInterface<FailedCopyCase> {};

TEST_P(FailedCopy, SaysWhyKeepsTheDiscAndLeavesTheEarlierCopyAsItWas) {
  const FailedCopyCase& c = GetParam();
  // An earlier copy under the same names, byte for byte what must still be there afterwards.
  fs::create_directories(workDir_ / "out");
  std::map<std::string, Bytes> earlier;
  for (const char* name : {"AudioCD.bin", "AudioCD.sub", "AudioCD.cue", "AudioCD.log"}) {
    const std::string text = std::string("the earlier copy's ") + name;
    earlier["out/" + std::string(name)] = Bytes(text.begin(), text.end());
    std::ofstream(workDir_ / "out" / name, std::ios::binary) << text;
  }
  // The file system's faults come from an interposer: the disk is full for the sheet, or the folder
  // refuses the log, under whatever partial name the program gives them.
  std::vector<std::string> env;
  if (!c.prepare.empty()) env.push_back(std::string("LD_PRELOAD=") + KESTRUNE_FAULT_INTERPOSER);
  if (c.prepare == "cue-to-full-disk") env.push_back("KESTRUNE_FAULT_WRITE=AudioCD.cue.");
  if (c.prepare == "log-name-taken") env.push_back("KESTRUNE_FAULT_CREATE=AudioCD.log.");

  // The fixture in the test's folder, so that its drive's journal is written there.
  std::string json = ReadText(E2eFixture(c.fixture));
  json.insert(json.find("\"drive\": {") + 10, "\"journal\": \"journal.csv\", " + c.driveFields);
  const fs::path fixture = workDir_ / ("journal-" + c.fixture);
  std::ofstream(fixture, std::ios::binary) << json;
  StartToMenu({"--virtual-drive", fixture.string()}, env);
  Answers answers = c.answers;
  // The earlier copy is there: replace it (the question comes before the new files are made).
  if (!answers.path.empty()) answers.overwrite = "y";
  ASSERT_TRUE(AnswerQuestions(answers));
  for (const std::string& text : c.says)
    ASSERT_TRUE(session_.Expect(text, kRipTimeout)) << "missing: " << text;
  if (c.driveLost) {
    Quit();
  } else {
    ExpectDiscInDrive(true);
    Quit();
  }
  // The journal holds the drive's commands, and no eject: a failed copy leaves the disc in the drive.
  const std::vector<JournalLine> journal = ReadJournal(workDir_ / "journal.csv");
  EXPECT_FALSE(journal.empty()) << "no journal of the drive";
  for (const JournalLine& e : journal) EXPECT_NE(e.opcode, "1B") << "an eject";
  fs::remove(workDir_ / "journal.csv");
  fs::remove(fixture);
  const std::string out = session_.Visible();
  EXPECT_EQ(out.find("\nComplete!\n"), std::string::npos);
  EXPECT_EQ(out.find("=== Files Created ==="), std::string::npos);
  EXPECT_EQ(out.find("These IDs are saved"), std::string::npos);
  if (c.prepare == "log-name-taken") {
    EXPECT_EQ(out.find("Reading disc..."), std::string::npos)
        << "the disc was read before the save could fail";
  }
  std::vector<std::string> names;
  for (const auto& entry : earlier) names.push_back(entry.first);
  // A copy that read the disc keeps its rip log under the failed name, saying how it ended.
  if (c.prepare != "log-name-taken") {
    EXPECT_NE(out.find("The rip log of this copy is kept as: out/AudioCD_rip.failed.log\n"),
              std::string::npos);
    const std::string log = ReadText((workDir_ / "out/AudioCD_rip.failed.log").string());
    const std::string ended =
        c.driveLost ? "the drive was lost: the drive was removed or switched off"
                    : "the save failed: cannot write file out/AudioCD.cue (No space left on device)";
    EXPECT_NE(log.find("\r\nEnded:      " + ended + "\r\n"), std::string::npos) << log;
    if (c.driveLost) {
      EXPECT_NE(log.find("\r\nStopped at: LBA "), std::string::npos) << log;
    }
    fs::remove(workDir_ / "out/AudioCD_rip.failed.log");
  }
  EXPECT_EQ(Joined(FilesUnder(workDir_)), Joined(names)) << "the failed copy left files or took some";
  for (const auto& [name, bytes] : earlier)
    EXPECT_EQ(ReadBytes(workDir_ / name), bytes) << name << " changed";
}

INSTANTIATE_TEST_SUITE_P(, FailedCopy, ::testing::ValuesIn(FailedCopyCases()),
                         [](const ::testing::TestParamInfo<FailedCopyCase>& p) { return p.param.name; });

// A whole 74-minute disc in a terminal of 80 x 24: the progress line is redrawn in place (no line
// break between its first and its last drawing) and never wider than the terminal.
TEST_F(CopyDisc, TheProgressLineOfAFullDiscFitsAnEightyColumnTerminal) {
  PtySession session;
  session.SetWindowSize(80, 24);
  ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", E2eFixture("rip-74-minutes.json")}, {},
                            workDir_.string()));
  ASSERT_TRUE(session.Expect("▶ Choice [1]: ", 60s));
  Answers answers;
  answers.subchannel = "2";
  answers.mode = "2";  // burst
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(session, answers));
  ASSERT_TRUE(session.Expect("Reading disc...\n"));
  ASSERT_TRUE(session.Expect("\n  Done", 300s)) << "the copy did not finish";
  ASSERT_TRUE(AnswerTrackFiles(session, "0", 120s));
  ASSERT_TRUE(session.Expect("\nComplete!\n", 120s));
  Quit(session);

  const std::string& raw = session.Raw();
  const std::string draw = "\rReading [";
  const size_t first = raw.find(draw);
  const size_t last = raw.rfind(draw);
  ASSERT_NE(first, std::string::npos) << "no progress line";
  size_t draws = 0;
  for (size_t at = first; at != std::string::npos && at <= last; at = raw.find(draw, at + 1)) {
    ++draws;
    size_t end = raw.find_first_of("\r\n", at + 1);
    const std::string drawn = raw.substr(at + 1, end - at - 1);
    size_t columns = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      if (drawn[i] == '\x1b') {  // a colour: ESC [ ... final letter, no column
        while (i + 1 < drawn.size() && !std::isalpha(static_cast<unsigned char>(drawn[i + 1]))) ++i;
        ++i;
        continue;
      }
      columns += (static_cast<unsigned char>(drawn[i]) & 0xC0) != 0x80 ? 1 : 0;  // one per character
    }
    EXPECT_LE(columns, 80u) << "drawing " << draws << ": \"" << drawn << "\"";
    if (columns > 80) break;
  }
  EXPECT_GE(draws, 20u) << "too few updates to tell";
  const size_t breaks = std::count(raw.begin() + static_cast<std::ptrdiff_t>(first),
                                   raw.begin() + static_cast<std::ptrdiff_t>(last), '\n');
  EXPECT_EQ(breaks, 0u) << "the progress line went down the screen instead of being redrawn";
  std::error_code ec;
  fs::remove_all(workDir_ / "out", ec);  // 783 MB
}

// The screen and the secure rip log say the same about the drive's C2 information: before the
// read, after it, and in the log's header.
TEST_F(CopyDisc, SecureScreenAndLogAgreeOnTheUseOfC2) {
  const struct {
    std::string fixture;
    std::string banner;
    std::string used;
    std::string detection;
  } cases[] = {
      {E2eFixture("rip-damaged.json"), "C2-guided: YES (all sectors verified)",
       "C2 error pointers: used for every read", "YES"},
      {FixturePath("no-c2-drive.json"), "C2-guided: NO (all sectors verified)",
       "C2 error pointers: not used (the drive did not offer them)", "NO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    PtySession session;
    ASSERT_TRUE(session.Spawn({ProgramPath(), "--virtual-drive", c.fixture}, {}, workDir_.string()));
    ASSERT_TRUE(session.Expect("▶ Choice [1]: "));
    Answers answers;
    answers.subchannel = "2";
    answers.errors = "2";
    answers.mode = "4";  // Secure - Standard: no fast path
    answers.path = (workDir_ / c.detection / "rip.x").string();
    ASSERT_TRUE(AnswerQuestions(session, answers));
    EXPECT_TRUE(session.Expect("  " + c.banner + "\n", kRipTimeout));
    EXPECT_TRUE(session.Expect("\n  Secure: ", kRipTimeout));
    EXPECT_TRUE(session.Expect("%)\n  " + c.used + "\n", kRipTimeout));
    ASSERT_TRUE(AnswerTrackFiles(session, "0", kRipTimeout));
    ASSERT_TRUE(session.Expect("\nComplete!\n", kRipTimeout));
    Quit(session);
    const std::string log = ReadText(workDir_ / c.detection / "rip.x_secure.log");
    EXPECT_NE(log.find("# C2 detection: " + c.detection + ", Cache defeat: NO\r\n# " + c.used + "\r\n"),
              std::string::npos)
        << log.substr(0, 400);
    // The rip log says it in the same words.
    const std::string ripLog = ReadText(workDir_ / c.detection / "rip.x_rip.log");
    EXPECT_NE(ripLog.find("\r\n" + c.used + "\r\n"), std::string::npos) << ripLog;
  }
}

// A second copy into the same place asks before it replaces anything: "n" keeps the first copy
// byte for byte, "y" replaces it. The files a copy will write are named before it reads.
TEST_F(CopyDisc, ASecondCopyAsksBeforeItOverwrites) {
  const std::string fixture = E2eFixture("album-without-cd-text.json");
  StartToMenu({"--virtual-drive", fixture});
  Answers answers;
  answers.mode = "2";
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(session_.Expect("Files to be written:\n  out/AudioCD.bin\n"));
  ASSERT_TRUE(AnswerTrackFiles(session_, "0", kRipTimeout));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout));
  Quit();
  const fs::path bin = workDir_ / "out" / "AudioCD.bin";
  ASSERT_TRUE(fs::exists(bin));
  // Mark the first copy, so that a replacement shows.
  std::ofstream(bin, std::ios::binary | std::ios::app) << "first";
  const Bytes first = ReadBytes(bin);
  // An earlier secure copy's log, which this burst copy does not write: beside the new image it
  // would pass for its log, so it is named and goes with the save.
  const fs::path secureLog = workDir_ / "out" / "AudioCD_secure.log";
  std::ofstream(secureLog) << "an earlier secure copy";

  for (const std::string answer : {"n", "y"}) {
    PtySession again;
    ASSERT_TRUE(again.Spawn({ProgramPath(), "--virtual-drive", fixture}, {}, workDir_.string()));
    ASSERT_TRUE(again.Expect("▶ Choice [1]: "));
    Answers second = answers;
    second.overwrite = answer;
    ASSERT_TRUE(AnswerQuestions(again, second)) << answer;
    ASSERT_NE(again.Visible().find("out/AudioCD.bin\nout/AudioCD.sub\nout/AudioCD_rip.log\nout/AudioCD.cue\n"
                                   "out/AudioCD_secure.log (the earlier copy's; removed with the save)\n"
                                   "These files exist. Overwrite? (y/n) "),
              std::string::npos)
        << again.Visible();
    if (answer == "n") {
      ASSERT_TRUE(again.Expect("Not overwritten; the earlier copy is kept.\n"));
      EXPECT_EQ(ReadBytes(bin), first) << "the first copy was touched";
      EXPECT_TRUE(fs::exists(secureLog));
    } else {
      ASSERT_TRUE(
          again.Expect("Files of the earlier copy to be removed with the save:\n"
                       "  out/AudioCD_secure.log\n"));
      ASSERT_TRUE(AnswerTrackFiles(again, "0", kRipTimeout));
      ASSERT_TRUE(again.Expect("\nComplete!\n", kRipTimeout));
      EXPECT_NE(ReadBytes(bin), first) << "the first copy was not replaced";
      EXPECT_EQ(ReadBytes(bin).size() + 5, first.size());
      EXPECT_FALSE(fs::exists(secureLog)) << "the earlier copy's log stayed beside the new image";
      EXPECT_FALSE(fs::exists(secureLog.string() + ".before"));
    }
    Quit(again);
  }
}

// ---- Per-track files after the copy ----

// "1" writes a FLAC file per track, "2" a WAV file per track; both with the tracks' sheet. Decoded
// one after the other, the files are the BIN (pregaps included, so every sector is in a file).
class CopyWithTrackFiles : public CopyDisc, public ::testing::WithParamInterface<std::string> {};

TEST_P(CopyWithTrackFiles, WritesOneFilePerTrackAndTheTracksSheet) {
  const bool flac = GetParam() == "1";
  const bool flacTools = std::system("flac --version >/dev/null 2>&1") == 0 &&
                         std::system("metaflac --version >/dev/null 2>&1") == 0;
  if (flac && !flacTools) GTEST_SKIP() << "the flac tool is not installed (Debian package flac)";
  StartToMenu({"--virtual-drive", E2eFixture("rip-htoa-cdtext.json")});
  Answers answers;
  answers.mode = "2";
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(session_.Expect("\nEvery sector was read\n", kRipTimeout));
  ASSERT_TRUE(AnswerTrackFiles(session_, "x", kRipTimeout));
  ASSERT_TRUE(session_.Expect("\"x\" is not a whole number. Choice: ")) << "a word was not refused";
  session_.SendLine(GetParam());
  const std::string base = "out/The Virtuals - Night_Day_ Live_";
  const std::string extension = flac ? ".flac" : ".wav";
  const std::vector<std::string> tracks = {base + " - 01 - Opening" + extension,
                                           base + " - 02 - Second" + extension,
                                           base + " - 03 - Last" + extension};
  for (size_t i = 0; i < tracks.size(); ++i) {
    ASSERT_TRUE(session_.Expect("Track 0" + std::to_string(i + 1) + ": " + tracks[i] + "\n", kRipTimeout));
  }
  ASSERT_TRUE(session_.Expect("Tracks CUE: " + base + " (tracks).cue\n"));
  ASSERT_TRUE(session_.Expect(std::string("3 track files written (") + (flac ? "FLAC" : "WAV") +
                              ").\n\nComplete!\n"));
  ExpectDiscInDrive(false);
  Quit();
  const std::string shown = session_.Visible();
  EXPECT_NE(shown.find(flac ? "Encoding [" : "Writing ["), std::string::npos) << "no progress line";

  std::vector<std::string> expectedFiles;
  for (const std::string& name :
       {base + ".bin", base + ".cue", base + ".sub", base + "_rip.log", base + " (tracks).cue"})
    expectedFiles.push_back(name.substr(4));
  for (const std::string& track : tracks) expectedFiles.push_back(track.substr(4));
  std::sort(expectedFiles.begin(), expectedFiles.end());
  EXPECT_EQ(Joined(FilesUnder(workDir_ / "out")), Joined(expectedFiles));

  Bytes audio;
  for (const std::string& track : tracks) {
    const fs::path path = workDir_ / track;
    Bytes bytes;
    if (flac) {
      EXPECT_EQ(std::system(("flac -s -t '" + path.string() + "'").c_str()), 0) << track;
      const fs::path raw = workDir_ / "track.raw";
      EXPECT_EQ(std::system(("flac -s -f -d --force-raw-format --endian=little --sign=signed -o '" +
                             raw.string() + "' '" + path.string() + "'")
                                .c_str()),
                0);
      bytes = ReadBytes(raw);
      fs::remove(raw);
    } else {
      bytes = ReadBytes(path);
      ASSERT_GE(bytes.size(), 44u);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
      // The audio is the data chunk's; the LIST INFO chunk of the names follows it.
      const size_t data = bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) | (size_t{bytes[43]} << 24);
      ASSERT_LE(44 + data, bytes.size());
      EXPECT_EQ(std::string(bytes.begin() + 44 + static_cast<std::ptrdiff_t>(data),
                            bytes.begin() + 44 + static_cast<std::ptrdiff_t>(data) + 4),
                "LIST");
      bytes =
          std::vector<uint8_t>(bytes.begin() + 44, bytes.begin() + 44 + static_cast<std::ptrdiff_t>(data));
    }
    audio.insert(audio.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(Difference(audio, ReadBytes(workDir_ / (base + ".bin"))), "")
      << "the track files are not the image";
  if (flac) {
    const fs::path tags = workDir_ / "tags.txt";
    ASSERT_EQ(std::system(("metaflac --export-tags-to='" + tags.string() + "' '" +
                           (workDir_ / tracks[0]).string() + "'")
                              .c_str()),
              0);
    std::ifstream in(tags);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const char* line :
         {"TITLE=Opening\n", "ARTIST=The Virtuals\n", "ALBUM=Night/Day: Live?\n", "TRACKNUMBER=1\n",
          "TRACKTOTAL=3\n", "ISRC=USXYZ0100001\n", "BARCODE=0724384260910\n",
          "MUSICBRAINZ_DISCID=", "ACCURATERIPRESULT=Not compared: no answer from the database\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    fs::remove(tags);
  }
}

// ESC at the question is a cancel as at every prompt: the program ends, and the saved image stays.
TEST_F(CopyDisc, EscAtTheTrackFilesQuestionEndsTheProgramAndKeepsTheImage) {
  StartToMenu({"--virtual-drive", E2eFixture("rip-htoa-cdtext.json")});
  Answers answers;
  answers.mode = "2";
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(session_.Expect(kTrackFilesQuestion, kRipTimeout));
  session_.Send("\x1b");
  ASSERT_TRUE(session_.Expect("*** Cancelled by user ***"));
  ASSERT_TRUE(session_.Expect("Press any key to exit..."));
  session_.Send("x");
  ExpectExit(0);
  EXPECT_EQ(session_.Visible().find("Complete!"), std::string::npos);
  const std::string base = "The Virtuals - Night_Day_ Live_";
  EXPECT_EQ(Joined(FilesUnder(workDir_ / "out")),
            Joined({base + ".bin", base + ".cue", base + ".sub", base + "_rip.log"}));
}

INSTANTIATE_TEST_SUITE_P(, CopyWithTrackFiles, ::testing::Values("1", "2"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           return param.param == "1" ? std::string("Flac") : std::string("Wav");
                         });

// ---- The save's names are the copy's own ----

// Every way out of the overwrite question (Ctrl+C, the end of input, SIGTERM, SIGHUP) leaves the
// folder as it was: the earlier copy, and nothing of the new one (no partial file, no lock file).
struct OverwriteWayOut {
  const char* name;
  int signal;  // 0: Ctrl+C; -1: the end of input
  int exitCode;
};
void PrintTo(const OverwriteWayOut& c, std::ostream* os) {
  *os << c.name;
}

class LeavingTheOverwriteQuestion : public CopyDisc, public ::testing::WithParamInterface<OverwriteWayOut> {};

TEST_P(LeavingTheOverwriteQuestion, LeavesNothingOfTheNewCopy) {
  const OverwriteWayOut& c = GetParam();
  fs::create_directories(workDir_ / "out");
  for (const char* name : {"AudioCD.bin", "AudioCD.cue"}) std::ofstream(workDir_ / "out" / name) << "earlier";
  StartToMenu({"--virtual-drive", E2eFixture("rip-damaged.json")});
  Answers answers;
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(session_.Expect("Overwrite? (y/n) "));
  if (c.signal > 0) {
    session_.SendSignal(c.signal);
  } else {
    if (c.signal == 0) {
      session_.SendInterrupt();
    } else {
      session_.Send("\x04");  // Ctrl+D at the start of a line: the end of input
    }
    ASSERT_TRUE(session_.Expect("Press any key to exit..."));
    session_.Send("x");
  }
  ExpectExit(c.exitCode);
  EXPECT_EQ(Joined(FilesUnder(workDir_)),
            Joined(std::vector<std::string>{"out/AudioCD.bin", "out/AudioCD.cue"}));
}

INSTANTIATE_TEST_SUITE_P(, LeavingTheOverwriteQuestion,
                         ::testing::Values(OverwriteWayOut{"CtrlC", 0, 0},
                                           OverwriteWayOut{"EndOfInput", -1, 0},
                                           OverwriteWayOut{"Sigterm", SIGTERM, 128 + SIGTERM},
                                           OverwriteWayOut{"Sighup", SIGHUP, 128 + SIGHUP}),
                         [](const ::testing::TestParamInfo<OverwriteWayOut>& p) { return p.param.name; });

// Two copies of discs with the same album name to one folder: the second is told the base is
// taken and asked for another path while the first holds it (here, at its overwrite question);
// both then save whole images of their own.
TEST_F(CopyDisc, ASecondCopyToTheSameBaseIsAskedForAnotherPath) {
  fs::create_directories(workDir_ / "out");
  std::ofstream(workDir_ / "out" / "AudioCD.cue") << "earlier";
  const std::string fixture = E2eFixture("rip-damaged.json");
  StartToMenu({"--virtual-drive", fixture});
  Answers answers;
  answers.errors = "2";
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  ASSERT_TRUE(session_.Expect("Overwrite? (y/n) "));

  PtySession second;
  ASSERT_TRUE(second.Spawn({ProgramPath(), "--virtual-drive", fixture}, {}, workDir_.string()));
  ASSERT_TRUE(second.Expect("▶ Choice [1]: "));
  ASSERT_TRUE(AnswerQuestions(second, answers));
  ASSERT_TRUE(second.Expect("out/AudioCD is being written by another copy"));
  ASSERT_TRUE(second.Expect("Path: "));
  EXPECT_EQ(second.Visible().find("Overwrite?"), std::string::npos);
  second.SendLine("out2/");
  ASSERT_TRUE(AnswerTrackFiles(second, "0", kRipTimeout));
  ASSERT_TRUE(second.Expect("\nComplete!\n", kRipTimeout));
  Quit(second);

  session_.SendLine("y");
  ASSERT_TRUE(AnswerTrackFiles(session_, "0", kRipTimeout));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", kRipTimeout));
  Quit();
  // The same disc twice: the same image, and no lock file left behind.
  EXPECT_EQ(ReadBytes(workDir_ / "out/AudioCD.bin"), ReadBytes(workDir_ / "out2/AudioCD.bin"));
  for (const std::string& file : FilesUnder(workDir_)) {
    EXPECT_FALSE(file.ends_with(".lock") || file.ends_with(".partial")) << file;
  }
}

// Links planted under the names a copy once wrote its files under (the image's, the logs', the
// failed rip log's) are never written through: the files they point at stay as they were.
struct PlantedLinks {
  const char* name;
  const char* errors;      // 1 abort (the damaged disc fails the copy), 2 fill with silence
  const char* trackFiles;  // the answer at the per-track files question of a saved copy
  std::vector<std::string> planted;
  const char* ends;
};
void PrintTo(const PlantedLinks& c, std::ostream* os) {
  *os << c.name;
}

class LinksUnderOldPartialNames : public CopyDisc, public ::testing::WithParamInterface<PlantedLinks> {};

TEST_P(LinksUnderOldPartialNames, AreNotWrittenThrough) {
  const PlantedLinks& c = GetParam();
  fs::create_directories(workDir_ / "out");
  fs::create_directories(workDir_ / "victims");
  for (const std::string& name : c.planted) {
    std::ofstream(workDir_ / "victims" / name) << "victim";
    fs::create_symlink(workDir_ / "victims" / name, workDir_ / "out" / (name + ".partial"));
  }
  StartToMenu({"--virtual-drive", E2eFixture("rip-damaged.json")});
  Answers answers;
  answers.errors = c.errors;
  answers.path = "out/";
  ASSERT_TRUE(AnswerQuestions(answers));
  if (std::string(c.errors) == "2") {
    ASSERT_TRUE(AnswerTrackFiles(session_, c.trackFiles, kRipTimeout));
  }
  ASSERT_TRUE(session_.Expect(c.ends, kRipTimeout));
  Quit();
  for (const std::string& name : c.planted) {
    EXPECT_EQ(ReadText((workDir_ / "victims" / name).string()), "victim") << name << " was written through";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(workDir_ / "out" / name)))
        << name << " is not a file of its own";
  }
}

INSTANTIATE_TEST_SUITE_P(
    , LinksUnderOldPartialNames,
    ::testing::Values(
        PlantedLinks{"Saved",
                     "2",
                     "2",
                     {"AudioCD.bin", "AudioCD.sub", "AudioCD.cue", "AudioCD.log", "AudioCD_rip.log",
                      "AudioCD - 01.wav", "AudioCD - 02.wav", "AudioCD (tracks).cue"},
                     "\nComplete!\n"},
        PlantedLinks{
            "Failed", "1", "0", {"AudioCD_rip.failed.log"}, "The rip log of this copy is kept as: "}),
    [](const ::testing::TestParamInfo<PlantedLinks>& p) { return p.param.name; });

}  // namespace
}  // namespace kestrune::test
