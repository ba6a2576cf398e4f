// The program's files are its own: every writer creates a new file under a partial name of its own
// and moves it over the final name, never writing through a link planted under either; and a base
// is held by one copy at a time through its lock file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "identity/fingerprint.hpp"
#include "platform/file_lock.hpp"
#include "platform/output_file.hpp"
#include "rip/rip_logs.hpp"
#include "scans/report_file.hpp"
#include "support/capture.hpp"
#include "temp_folder.hpp"

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Writer {
  const char* name;
  const char* file;
  std::function<bool(const std::string& path)> write;
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      // The scan logs, the text reports and every JSON record of the reports folder.
      {"SaveTextFile", "c2_scan.csv",
       [](const std::string& path) {
         std::string reason;
         return scans::SaveTextFile(path, "report\n", reason);
       }},
      {"CrLfFile", "surface_map.txt",
       [](const std::string& path) {
         scans::CrLfFile file;
         return file.Open(path) && file.WriteLine("row") && file.Close();
       }},
      {"SectorLog", "album.log",
       [](const std::string& path) {
         return rip::WriteSectorLog({{1.0, 1, 0}}, path);
       }},
      {"Fingerprint", "disc_fingerprint.txt",
       [](const std::string& path) {
         return identity::WriteFingerprintFile(identity::DiscFingerprint{}, path);
       }},
      // The failed rip log of a copy.
      {"SaveWholeFile", "album_rip.failed.log",
       [](const std::string& path) {
         std::string reason;
         return SaveWholeFile(path, "log\n", reason);
       }},
  };
  return writers;
}

// A link to a file of somebody's, planted under the partial name a writer once used or under the
// final name itself.
TEST(SafeFiles, NoWriterWritesThroughALink) {
  for (const Writer& w : Writers()) {
    for (const bool atTheFinalName : {false, true}) {
      SCOPED_TRACE(std::string(w.name) + (atTheFinalName ? ": the final name" : ": the partial name"));
      TempFolder dir;
      const std::string victim = dir / "victim";
      const std::string target = dir / w.file;
      std::ofstream(victim) << "victim";
      fs::create_symlink(victim, atTheFinalName ? target : target + ".partial");
      test::CaptureStdout out;
      // Refused at the final name; written beside the link at the partial one.
      EXPECT_EQ(w.write(target), !atTheFinalName);
      EXPECT_EQ(Read(victim), "victim");
      EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), atTheFinalName);
      if (!atTheFinalName) {
        EXPECT_FALSE(Read(target).empty());
      }
      // Nothing else in the folder: no partial file left, none under a name of the link's.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()),
                atTheFinalName ? 2 : 3);
    }
  }
  std::string reason;
  TempFolder dir;
  fs::create_symlink(dir / "victim", dir / "report.json");
  EXPECT_FALSE(SaveWholeFile(dir / "report.json", "{}", reason));
  EXPECT_EQ(reason, dir / "report.json" + " is a symbolic link; the program does not write through links");
}

TEST(SafeFiles, OpenNeverTakesAnExistingNameAndPartialNamesAreTheirOwn) {
  TempFolder dir;
  std::ofstream(dir / "taken") << "earlier";
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* name : {"taken", "dangling"}) {
    OutputFile file;
    EXPECT_FALSE(file.Open(dir / name)) << name;
  }
  EXPECT_EQ(Read(dir / "taken"), "earlier");
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "created through a dangling link";

  const std::string final = dir / "album.bin";
  OutputFile first;
  OutputFile second;
  ASSERT_TRUE(first.OpenPartialFor(final));
  ASSERT_TRUE(second.OpenPartialFor(final));
  EXPECT_NE(first.Path(), second.Path());
  for (const OutputFile* file : {&first, &second})
    EXPECT_TRUE(IsPartialNameOf(file->Path(), final)) << file->Path();
  struct Case {
    std::string path;
    bool partial;
  } const cases[] = {
      {final + ".0a9f3c.partial", true},   {final + ".partial", false},
      {final + ".0A9F3C.partial", false},  {final + ".0a9f3.partial", false},
      {final + ".0a9f3cd.partial", false}, {dir / "album.cue.0a9f3c.partial", false},
      {final + ".0a9f3c.part", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPartialNameOf(c.path, final), c.partial) << c.path;
}

TEST(BaseLock, OneHolderAtATimeAndAStaleFileDoesNotBlock) {
  TempFolder dir;
  const std::string lockPath = dir / "album.lock";
  std::ofstream(lockPath) << "";  // left by a run that crashed
  FileLock first;
  ASSERT_EQ(first.Acquire(lockPath), FileLock::Result::Locked) << first.Reason();
  FileLock second;
  EXPECT_EQ(second.Acquire(lockPath), FileLock::Result::Busy);
  first.Release();
  EXPECT_FALSE(fs::exists(lockPath)) << "the lock file outlived its lock";
  EXPECT_EQ(second.Acquire(lockPath), FileLock::Result::Locked) << second.Reason();
  second.Release();

  // A link under the lock file's name is never opened.
  fs::create_symlink(dir / "victim", lockPath);
  FileLock linked;
  EXPECT_EQ(linked.Acquire(lockPath), FileLock::Result::Failed);
  EXPECT_FALSE(fs::exists(dir / "victim"));
}

}  // namespace
}  // namespace kestrune::platform
