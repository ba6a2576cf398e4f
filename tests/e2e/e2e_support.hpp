// Starting the real program in a terminal for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/paths.hpp"
#include "support/pty_session.hpp"

namespace kestrune::test {

inline std::string E2eFixture(const std::string& name) {
  return FixturePath("../e2e/fixtures/" + name);
}

inline constexpr const char* kTrackFilesQuestion =
    "Also write per-track audio files? 0. No  1. FLAC  2. WAV\nChoice: ";

// After a saved copy: waits for the per-track files question and gives the answer ("0": none).
inline ::testing::AssertionResult AnswerTrackFiles(
    PtySession& session, const std::string& answer = "0",
    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  // The prompt shows the answer Enter takes when one is remembered ("Choice [0]: ").
  const std::string question(kTrackFilesQuestion);
  if (!session.Expect(question.substr(0, question.size() - 2), timeout) || !session.Expect(": "))
    return ::testing::AssertionFailure() << "the per-track files question never appeared";
  session.SendLine(answer);
  return ::testing::AssertionSuccess();
}

// Each test runs the program in a folder of its own, so reports never land in the source tree.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised tests have a "/" in their names; the folder stays one level deep.
    std::string folder =
        "kestrune-e2e-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name();
    std::replace(folder.begin(), folder.end(), '/', '_');
    workDir_ = std::filesystem::temp_directory_path() / folder;
    std::filesystem::create_directories(workDir_);
    // Beside the test's folder, so that what a run leaves there is only its own output.
    settingsDir_ = workDir_.string() + "-settings";
  }
  void TearDown() override {
    if (HasFailure()) {
      std::cerr << "---- program output ----\n" << session_.Visible() << "\n------------------------\n";
    }
    std::error_code ec;
    std::filesystem::remove_all(workDir_, ec);
    std::filesystem::remove_all(settingsDir_, ec);
  }

  // Starts build/kestrune with the arguments; env: "NAME=value" entries for its environment.
  // Unless env says otherwise, the run keeps its settings in a folder of its own test.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{ProgramPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> environment{"XDG_CONFIG_HOME=" + settingsDir_.string()};
    environment.insert(environment.end(), env.begin(), env.end());
    ASSERT_TRUE(session_.Spawn(argv, environment, workDir_.string())) << "cannot start " << ProgramPath();
  }

  // Starts the program and waits for the first menu prompt.
  void StartToMenu(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    Start(args, env);
    ASSERT_TRUE(session_.Expect("▶ Choice [1]: ")) << "the menu never appeared";
  }

  // Waits for the end; checks the exit code and that the terminal is left in its original mode.
  void ExpectExit(int code) {
    const auto exitCode = session_.WaitExit();
    ASSERT_TRUE(exitCode.has_value()) << "the program did not end";
    EXPECT_EQ(*exitCode, code);
    EXPECT_TRUE(session_.TerminalRestored()) << "the terminal was not left in its original mode";
  }

  // Chooses "Copy disc" and gives the answers of a plain burst copy (maximum speed, subchannel,
  // pregaps, abort on error, no offset correction, no cache defeat), up to the path question,
  // which is left for the test.
  ::testing::AssertionResult AnswerBurstCopyUpToThePath() {
    session_.SendLine("1");
    const std::pair<const char*, const char*> questions[] = {
        {"]: ", "1"}, {"]: ", "1"}, {"]: ", "1"}, {"]: ", "1"}, {"]: ", "2"}, {"]: ", "3"}, {"]: ", "2"},
    };
    for (const auto& [prompt, answer] : questions) {
      if (!session_.Expect(prompt))
        return ::testing::AssertionFailure() << "no question before the answer " << answer;
      session_.SendLine(answer);
    }
    if (!session_.Expect("Path: "))
      return ::testing::AssertionFailure() << "the path question never appeared";
    return ::testing::AssertionSuccess();
  }

  // Runs `kestrune --check-log path` on its own; its exit code (-1 when it did not end) and what
  // it printed.
  std::pair<int, std::string> CheckLog(const std::string& path) {
    PtySession check;
    if (!check.Spawn({ProgramPath(), "--check-log", path}, {}, workDir_.string()))
      return {-1, "cannot start"};
    const auto code = check.WaitExit();
    return {code.value_or(-1), check.Visible()};
  }

  PtySession session_;
  std::filesystem::path workDir_;
  std::filesystem::path settingsDir_;  // XDG_CONFIG_HOME of the test's runs
};

}  // namespace kestrune::test
