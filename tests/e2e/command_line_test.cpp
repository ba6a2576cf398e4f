// The subcommands run without a terminal: standard input closed, standard output and standard
// error captured apart, as a script runs them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e_support.hpp"

namespace kestrune::test {
namespace {

// Runs the program's subcommands as child processes and checks the exit code, standard output and
// standard error that come back. Kestrune() forks, points the three standard descriptors away from
// the terminal, executes the program in workDir_, waits for it and reads the two captured streams
// into a RunResult. The capture files are truncated by the next run, so the result holds its own
// copies of the text. Reports that a run writes stay in workDir_ for the rest of the test, which
// the overwrite checks rely on. With --json the record is taken from standard output and the
// readable report from standard error.
struct RunResult {
  int code = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string instead of a failure here; parsing that as
// JSON then throws and fails the test.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class CommandLine : public ProgramTest {
 protected:
  // The arguments leave out the program name, which is put in front below. The call blocks until
  // the child ends.
  RunResult Kestrune(const std::vector<std::string>& args) {
    const auto outPath = workDir_ / "stdout", errPath = workDir_ / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
      (void)chdir(workDir_.c_str());
      // Reading /dev/null meets the end of input at once, so a question asked by mistake cannot
      // hang the run.
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0), dup2(out, 1), dup2(err, 2);
      std::vector<std::string> argv{ProgramPath()};
      argv.insert(argv.end(), args.begin(), args.end());
      // execv wants a null-terminated array of mutable char pointers. They point into the strings
      // of argv, so argv must be complete before the first one is taken: a later insertion could
      // move the strings.
      std::vector<char*> pointers;
      for (std::string& a : argv) pointers.push_back(a.data());
      pointers.push_back(nullptr);
      execv(pointers[0], pointers.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
      // from the test process, and 127 collides with none of the codes expected here (0, 1, 2,
      // 64).
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal is
    // reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(outPath), Slurp(errPath)};
  }
};

const std::string kClean = "album-with-cd-text.json";
const std::string kDamaged = "scan-damaged.json";

// Every scan and check on a clean disc: exit 0 (multipass: 1, as the disc is shorter than the
// drive's cache, so its re-reads are unproven), one JSON document on standard output, and the
// figures of that document are those of the file written beside it and of the screen report.
TEST_F(CommandLine, EveryOperationGivesItsRecordAsJson) {
  struct Case {
    std::vector<std::string> words;
    std::string file;      // the record the operation writes ("" : none)
    std::string onScreen;  // a figure of the record as the screen states it
    int code = 0;
  };
  const Case cases[] = {
      {{"scan", "c2"}, "scan_summary.json", "EXCELLENT"},
      {{"scan", "bler", "--speed", "max"}, "scan_summary.json", "EXCELLENT"},
      {{"scan", "rot", "--speed", "4"}, "scan_summary.json", "NONE"},
      {{"scan", "surface"}, "scan_summary.json", "CLEAN"},
      {{"scan", "multipass", "--passes", "2"}, "scan_summary.json", "Verdict: UNPROVEN", 1},
      {{"check", "audio"}, "audio_analysis.json", "Sectors sampled"},
      {{"check", "lead-areas"}, "lead_areas.json", ""},
      {{"check", "subchannel"}, "subchannel_integrity.json", "EXCEPTIONAL"},
      {{"check", "burn-status"}, "burn_status.json", "STANDARD PRESSED CD"},
      {{"check", "capabilities"}, "capabilities.json", "95"},
      {{"check", "offset"}, "offset_detection.json", "Offset detected: 30 samples"},
      {{"check", "c2-validation"}, "c2_validation.json", ""},
      {{"check", "speed"}, "speed_comparison.json", "Any (24x safe)"},
      {{"check", "seek"}, "seek_times.json", "normal"},
      {{"check", "fingerprint"}, "", "12002e03"},
  };
  for (const Case& c : cases) {
    // The cases share workDir_ and the five scans write the same scan_summary.json, so a later
    // case needs --overwrite to replace the files of an earlier one.
    std::vector<std::string> args = c.words;
    for (const std::string& more :
         {std::string("--drive"), E2eFixture(kClean), std::string("--json"), std::string("--overwrite")})
      args.push_back(more);
    const RunResult run = Kestrune(args);
    const std::string name = c.words[0] + " " + c.words[1];
    EXPECT_EQ(run.code, c.code) << name << "\n" << run.err;
    // With exceptions off, bad JSON gives a discarded value, so the failure can show the operation
    // and its raw output.
    const nlohmann::json record = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << name << ": " << run.out;
    EXPECT_EQ(record.value("program", ""), "Kestrune") << name;
    if (!c.file.empty()) {
      // Comparing parsed documents ignores layout and key order; the values have to be equal.
      EXPECT_EQ(nlohmann::json::parse(Slurp(workDir_ / c.file)), record) << name;
    }
    EXPECT_NE(run.err.find(c.onScreen), std::string::npos) << name << ": " << c.onScreen;
  }
}

TEST_F(CommandLine, ARatingBelowGoodIsAFindingAndFilesAreNotOverwritten) {
  const RunResult first = Kestrune({"scan", "c2", "--drive", E2eFixture(kDamaged), "--out", "reports"});
  EXPECT_EQ(first.code, 1) << first.err;
  EXPECT_NE(first.out.find("BAD"), std::string::npos);
  const std::string summary = Slurp(workDir_ / "reports" / "scan_summary.json");
  EXPECT_EQ(nlohmann::json::parse(summary)["figures"]["rating"], "BAD");

  // The clean disc would rate EXCELLENT, so a summary that got replaced would no longer hold the
  // BAD of the first run.
  const RunResult again = Kestrune({"scan", "c2", "--drive", E2eFixture(kClean), "--out", "reports"});
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("c2_scan.csv exists"), std::string::npos) << again.err;
  EXPECT_EQ(Slurp(workDir_ / "reports" / "scan_summary.json"), summary);
}

TEST_F(CommandLine, NotDoneIsTwo) {
  const RunResult empty =
      Kestrune({"check", "capabilities", "--drive", E2eFixture("empty-drive.json"), "--json"});
  EXPECT_EQ(empty.code, 2);
  EXPECT_NE(empty.err.find("No disc in the drive."), std::string::npos) << empty.err;
  // A failed operation still puts a JSON document on standard output, so a script can parse the
  // result whatever the exit code.
  EXPECT_EQ(nlohmann::json::parse(empty.out)["outcome"], "failed");
  const RunResult missing = Kestrune({"scan", "c2", "--drive", "/dev/sr99"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("no drive '/dev/sr99'"), std::string::npos) << missing.err;
}

TEST_F(CommandLine, UsageErrorsNameTheBadWord) {
  const std::string disc = E2eFixture(kClean);
  // Where a case passes a disc, it is the fixture other tests read successfully, so the word under
  // test is the only thing wrong.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"scan", "c3", "--drive", disc}, "unknown scan 'c3' (c2, bler, rot, surface, multipass)"},
      {{"scan", "c2", "--drive", disc, "--speed", "5"}, "bad speed '5' (4, 8, 16, max)"},
      {{"scan", "multipass", "--drive", disc, "--passes", "11"}, "bad number of passes '11'"},
      {{"scan", "c2", "--drive", disc, "--passes", "3"}, "--passes is for the multipass scan only"},
      {{"scan", "c2"}, "missing --drive SOURCE"},
      {{"check", "speeds", "--drive", disc}, "unknown check 'speeds'"},
      {{"check", "seek", "--drive", disc, "--speed", "4"}, "unknown option '--speed'"},
      {{"info", "--drive", disc, "extra"}, "unexpected argument 'extra'"},
      {{"drives", "--out", "x"}, "unknown option '--out'"},
      {{"verify"}, "missing FILE.cue"},
      {{"check-log", "--json", "x"}, "unknown option '--json'"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
  };
  for (const auto& [args, message] : cases) {
    const RunResult run = Kestrune(args);
    // 64 is EX_USAGE of sysexits.h, which keeps a mistyped command apart from a finding (1) and
    // from work not done (2).
    EXPECT_EQ(run.code, 64) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << message;
  }
}

TEST_F(CommandLine, InfoDrivesVersionVerifyAndCheckLog) {
  const RunResult info = Kestrune({"info", "--drive", E2eFixture(kClean), "--json"});
  EXPECT_EQ(info.code, 0) << info.err;
  const nlohmann::json toc = nlohmann::json::parse(info.out);
  ASSERT_EQ(toc["tracks"].size(), 3u);
  EXPECT_EQ(toc["tracks"][0]["isrc"], "USXYZ0100001");
  // Index 1 is track 2. Its figures must agree with the screen line checked below: 1125 sectors at
  // 75 a second are the 0:15 shown there.
  EXPECT_EQ(toc["tracks"][1]["pregapSectors"], 75);
  EXPECT_EQ(toc["disc"]["cddbId"], "12002e03");
  EXPECT_NE(info.err.find("Track  2 [S1] audio start   1575  length 0:15 (1125 sectors)  pregap 75"),
            std::string::npos)
      << info.err;

  const RunResult drives = Kestrune({"--demo", "drives", "--json"});
  EXPECT_EQ(drives.code, 0);
  const nlohmann::json list = nlohmann::json::parse(drives.out)["drives"];
  ASSERT_FALSE(list.empty());
  // Only the last entry is checked, so the test holds whatever drives are listed before the demo
  // one.
  EXPECT_EQ(list.back()["location"], "virtual:demo");
  EXPECT_NE(drives.err.find("virtual:demo"), std::string::npos);

  const RunResult version = Kestrune({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(version.out.starts_with("Kestrune ")) << version.out;

  // No test step creates none.cue or none_rip.log, so both commands get a path to a missing file.
  const RunResult verify = Kestrune({"verify", (workDir_ / "none.cue").string(), "--json"});
  EXPECT_EQ(verify.code, 2);
  EXPECT_EQ(nlohmann::json::parse(verify.out)["outcome"], "failed");
  const RunResult log = Kestrune({"check-log", (workDir_ / "none_rip.log").string()});
  EXPECT_EQ(log.code, 2);
}

TEST_F(CommandLine, ManPageRendersWithoutWarnings) {
  const std::string page = FixturePath("../../docs/kestrune.1");
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
  // -z drops the formatted page and -ww turns on all warnings; with standard error joined in, what
  // the pipe carries is the complaints alone.
  const std::string command = "groff -man -ww -z " + page + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string warnings;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) warnings += buffer;
  // pclose gives groff's wait status, so a groff that fails without a message is caught too.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace kestrune::test
