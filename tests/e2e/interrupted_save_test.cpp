// A copy killed while its save renames the files, then met again: the next start-up of the menu
// names it and settles it only after "y"; the path question of a new copy to the same place, or
// --verify of its CUE, finishes or undoes that save and says so; pieces of a save without a record
// are named at the path question and removed only after "y".
#include <fstream>
#include <map>
#include <memory>

#include "e2e_support.hpp"
#include "platform/output_file.hpp"

namespace kestrune::test {
namespace {

// The partial file a save writes for finalPath (its name carries a random part); "" when none.
std::string PartialOf(const std::string& finalPath) {
  const std::filesystem::path folder = std::filesystem::path(finalPath).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (platform::IsPartialNameOf(entry.path().string(), finalPath)) return entry.path().string();
  }
  return "";
}

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // name -> bytes

constexpr int kKilledAtRename = 86;  // the exit code of the test hook in the commit
constexpr const char* kCompleted = "An earlier save of this copy was interrupted: completed.";
constexpr const char* kStartUpQuestion = "Finish or undo those saves and remove the leftovers? (y/n) ";
constexpr const char* kRestored =
    "An earlier save of this copy was interrupted: the earlier copy was restored.";

Files ReadFolder(const fs::path& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void WriteFolder(const fs::path& folder, const Files& files) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) std::ofstream(folder / name, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const Files& files) {
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  return names;
}

class InterruptedSave : public ProgramTest {
 protected:
  std::vector<std::string> Env(const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = {"KESTRUNE_ACCURATERIP_URL=http://127.0.0.1:1"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  // Starts the program in a terminal of its own (the helpers of the base class use session_) up to
  // the menu; startUp: the answer to the start-up question about interrupted saves in the folders
  // of recent copies ("" when none is asked).
  void StartAgain(const std::string& startUp, const std::vector<std::string>& env = {}) {
    std::destroy_at(&session_);
    std::construct_at(&session_);
    Start({"--virtual-drive", E2eFixture("album-without-cd-text.json")}, Env(env));
    if (!startUp.empty()) {
      ASSERT_TRUE(session_.Expect(kStartUpQuestion)) << "no start-up question";
      session_.SendLine(startUp);
    }
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: ")) << "the menu never appeared";
  }
  // A burst copy into out/; overwrite: the answer to the overwrite question ("" when none is asked);
  // startUp as for StartAgain.
  void CopyInto(const std::string& overwrite, const std::vector<std::string>& env = {},
                const std::string& startUp = "") {
    StartAgain(startUp, env);
    ASSERT_TRUE(AnswerBurstCopyUpToThePath());
    session_.SendLine("out/");
    if (!overwrite.empty()) {
      ASSERT_TRUE(session_.Expect("Overwrite? (y/n) "));
      session_.SendLine(overwrite);
    }
  }
  void LeaveFromMenu() {
    ASSERT_TRUE(session_.ExpectPaged("Press any key to return to menu...")) << session_.VisibleSinceMatch();
    session_.Send("x");
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: ")) << session_.VisibleSinceMatch();
    session_.SendLine("19");
    ExpectExit(0);
  }
  fs::path Out() const { return workDir_ / "out"; }
};

TEST_F(InterruptedSave, AKillAtEachRenameIsSettledAtTheNextMeetingWithTheBase) {
  // The new copy, as a save that is not interrupted leaves it.
  CopyInto("");
  ASSERT_TRUE(AnswerTrackFiles(session_));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", 60s));
  LeaveFromMenu();
  const Files fresh = ReadFolder(Out());
  // An earlier copy under the same names, told apart by its content.
  Files earlier;
  for (const auto& [name, bytes] : fresh) earlier[name] = "the earlier copy's " + name;
  std::string cue;
  for (const auto& entry : fresh) {
    if (entry.first.ends_with(".cue")) cue = (Out() / entry.first).string();
  }
  ASSERT_FALSE(cue.empty());
  // Every earlier file goes aside, then every new one takes its name.
  const size_t renames = 2 * fresh.size();

  enum class Meeting { PathQuestion, Verify };
  struct Case {
    size_t killAt;
    Meeting meeting;
    bool losePartialCue;  // a new file gone after the kill: the earlier copy comes back
  };
  std::vector<Case> cases;
  for (size_t n = 1; n <= renames; ++n) {
    cases.push_back({n, Meeting::PathQuestion, false});
    cases.push_back({n, Meeting::Verify, false});
  }
  cases.push_back({renames / 2 + 1, Meeting::PathQuestion, true});
  cases.push_back({renames / 2 + 1, Meeting::Verify, true});

  for (const Case& c : cases) {
    SCOPED_TRACE("killed before rename " + std::to_string(c.killAt) +
                 (c.meeting == Meeting::Verify ? ", met by --verify" : ", met by the path question") +
                 (c.losePartialCue ? ", the new CUE lost" : ""));
    WriteFolder(Out(), earlier);
    CopyInto("y", {"KESTRUNE_TEST_KILL_AT_RENAME=" + std::to_string(c.killAt)});
    ASSERT_EQ(session_.WaitExit(60s), std::optional<int>(kKilledAtRename));
    if (c.losePartialCue) {
      ASSERT_TRUE(fs::remove(PartialOf(cue)));
    }

    const char* expected = c.losePartialCue ? kRestored : kCompleted;
    if (c.meeting == Meeting::PathQuestion) {
      // Declined at start-up, the save waits for the path question of the same base.
      CopyInto("", {}, "n");
      ASSERT_TRUE(session_.Expect(expected)) << "no word of the interrupted save";
      ASSERT_TRUE(session_.Expect("Overwrite? (y/n) "));
      session_.SendLine("n");
      LeaveFromMenu();
      ASSERT_FALSE(HasFailure());
    } else {
      PtySession verify;
      ASSERT_TRUE(verify.Spawn({ProgramPath(), "--verify", cue}, Env(), workDir_.string()));
      (void)verify.WaitExit(60s);
      EXPECT_NE(verify.Visible().find(expected), std::string::npos) << verify.Visible();
    }
    const Files now = ReadFolder(Out());
    if (c.losePartialCue) {
      EXPECT_EQ(Names(now), Names(earlier));
      EXPECT_TRUE(now == earlier) << "the earlier copy is not as it was";
    } else {
      ASSERT_EQ(Names(now), Names(fresh));
      for (const auto& [name, bytes] : fresh) {
        // The rip log has its own time of day; every other file is the same copy byte for byte.
        if (!name.ends_with("_rip.log")) {
          EXPECT_EQ(now.at(name), bytes) << name;
        }
      }
      EXPECT_NE(now.begin()->second.rfind("the earlier copy's", 0), 0u);
    }
    if (HasFailure()) return;
  }
}

TEST_F(InterruptedSave, AtStartUpWhatACrashLeftInARecentFolderIsSettledOnlyAfterYes) {
  // The saved copy puts out/ among the recent folders.
  CopyInto("");
  ASSERT_TRUE(AnswerTrackFiles(session_));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", 60s));
  LeaveFromMenu();
  const Files fresh = ReadFolder(Out());
  Files earlier;
  for (const auto& [name, bytes] : fresh) earlier[name] = "the earlier copy's " + name;
  // Pieces of another image's save, without a record.
  const Files pieces = {{"other.bin.5e1f.partial", "a piece"}, {"other.cue.before", "a piece"}};
  Files start = earlier;
  start.insert(pieces.begin(), pieces.end());
  WriteFolder(Out(), start);
  // Killed when every earlier file is aside and one new file has its name: the save can be finished.
  CopyInto("y", {"KESTRUNE_TEST_KILL_AT_RENAME=" + std::to_string(fresh.size() + 1)}, "n");
  ASSERT_EQ(session_.WaitExit(60s), std::optional<int>(kKilledAtRename));
  const Files crashed = ReadFolder(Out());
  std::string record;
  for (const auto& entry : crashed) {
    if (entry.first.ends_with(".commit")) record = entry.first;
  }
  ASSERT_FALSE(record.empty()) << "the kill left no commit record";

  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(std::string("answered ") + answer);
    StartAgain(answer);
    ASSERT_FALSE(HasFailure());
    const std::string shown = session_.Visible();
    EXPECT_NE(shown.find("Files left by an interrupted save of an earlier copy:"), std::string::npos)
        << shown;
    for (const std::string& name :
         {record, std::string("other.bin.5e1f.partial"), std::string("other.cue.before")})
      EXPECT_NE(shown.find((Out() / name).string()), std::string::npos) << name;
    if (std::string(answer) == "n") {
      EXPECT_NE(shown.find("Kept."), std::string::npos);
      EXPECT_EQ(shown.find(kCompleted), std::string::npos);
    } else {
      EXPECT_NE(shown.find(kCompleted), std::string::npos) << shown;
    }
    session_.SendLine("19");
    ExpectExit(0);
    const Files now = ReadFolder(Out());
    if (std::string(answer) == "n") {
      EXPECT_EQ(Names(now), Names(crashed));
      EXPECT_TRUE(now == crashed) << "a file changed without a yes";
      // The command line only names them: it asks nothing and changes nothing there.
      PtySession copy;
      ASSERT_TRUE(copy.Spawn({ProgramPath(), "copy", "--drive", E2eFixture("album-without-cd-text.json"),
                              "--out", "elsewhere/", "--mode", "burst"},
                             Env({"XDG_CONFIG_HOME=" + settingsDir_.string()}), workDir_.string()));
      EXPECT_EQ(copy.WaitExit(60s), std::optional<int>(0)) << copy.Visible();
      EXPECT_NE(copy.Visible().find((Out() / record).string()), std::string::npos) << copy.Visible();
      EXPECT_TRUE(ReadFolder(Out()) == crashed) << "the command line changed a file";
      continue;
    }
    // The interrupted save finished, the other pieces gone; nothing of the earlier copy is left.
    ASSERT_EQ(Names(now), Names(fresh));
    for (const auto& [name, bytes] : fresh) {
      if (!name.ends_with("_rip.log")) {
        EXPECT_EQ(now.at(name), bytes) << name;
      }
    }
  }
}

TEST_F(InterruptedSave, PiecesWithoutARecordAreRemovedOnlyAfterYes) {
  CopyInto("");
  ASSERT_TRUE(AnswerTrackFiles(session_));
  ASSERT_TRUE(session_.Expect("\nComplete!\n", 60s));
  LeaveFromMenu();
  Files files = ReadFolder(Out());
  const std::string bin = Names(files).front();  // "<name>.bin" sorts first
  ASSERT_TRUE(bin.ends_with(".bin"));
  const std::string base = bin.substr(0, bin.size() - 4);
  // Names the new copy's own partial files do not take, so that only the answer decides.
  const Files pieces = {{base + ".bin.5e1f.partial", "a piece"},
                        {base + ".cue.before", "a piece"},
                        {base + "_secure.log.partial", "a piece"}};
  for (const auto& [name, bytes] : pieces) std::ofstream(Out() / name) << bytes;
  const Files before = ReadFolder(Out());

  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(std::string("answered ") + answer);
    CopyInto("", {}, "n");
    ASSERT_TRUE(session_.Expect("Files left by an unfinished save of this copy:\n"));
    for (const auto& [name, bytes] : pieces) ASSERT_TRUE(session_.Expect(name)) << name;
    ASSERT_TRUE(session_.Expect("Remove them? (y/n) "));
    session_.SendLine(answer);
    ASSERT_TRUE(session_.Expect("Overwrite? (y/n) "));
    session_.SendLine("n");
    LeaveFromMenu();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Names(ReadFolder(Out())), Names(std::string(answer) == "n" ? before : files));
    EXPECT_TRUE(ReadFolder(Out()) == (std::string(answer) == "n" ? before : files));
  }
}

}  // namespace
}  // namespace kestrune::test
