// What a secure copy says of its sectors: a sector no read returned is unreadable and silence in
// the image, a sector read but never matched is unverified, and the screen, the verdict, the rip
// log and the secure log give the same counts and LBAs.
#include <gtest/gtest.h>

#include <algorithm>

#include "drive/cdb.hpp"
#include "rip/copy_disc.hpp"
#include "rip_test_helpers.hpp"
#include "support/capture.hpp"
#include "virtual_setup.hpp"

namespace kestrune::rip {
namespace {

using test::VirtualSetup;

PathCheckSystem Plenty() {
  PathCheckSystem system;
  system.freeBytes = [](const std::string&) { return std::optional<uint64_t>(uint64_t{1} << 40); };
  system.readKey = [] { return 'y'; };
  return system;
}

struct SecureCopyRun {
  bool saved = false;
  std::string out;
  std::string err;
};

// A whole copy through the workflow's questions: maximum speed, subchannel, pregaps included,
// the error handling given, a secure mode (menu answer), offset 0, no cache defeat; the image goes
// into the folder `path` as "AudioCD".
SecureCopyRun CopySecurely(VirtualSetup& setup, const std::string& errors, const std::string& mode,
                           const std::string& path) {
  test::FeedStdin feed("1\n1\n1\n" + errors + "\n" + mode + "\n2\n0\n2\n" + path + "\n0\n");
  test::CaptureStdout out;
  test::CaptureStderr err;
  SecureCopyRun run;
  run.saved = CopyDisc(setup.drive, setup.toc, setup.options, setup.lastCopy, Plenty());
  run.out = out.Plain();
  run.err = err.Text();
  return run;
}

// The READ CD commands the drive answered for one sector: how many, and how many returned data.
struct SectorReads {
  size_t sent = 0;
  size_t delivered = 0;
};
SectorReads ReadsOf(VirtualSetup& setup, int64_t lba) {
  SectorReads reads;
  for (const emu::JournalEntry& e : setup.Virtual().Journal()) {
    if (e.opcode != drive::opcode::kReadCd || e.lba != lba || e.count != 1) continue;
    ++reads.sent;
    if (e.senseKey == 0 || e.senseKey == 1) ++reads.delivered;
  }
  return reads;
}

TEST(SecureCopy, ASectorNoReadReturnedIsUnreadableAndSilenceInEveryAccount) {
  VirtualSetup setup(test::RipFixtureText("secure-unreadable.json"), "secure-unreadable");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  const SecureCopyRun run = CopySecurely(setup, "2", "4", dir / "copy");
  ASSERT_TRUE(run.saved) << run.out << run.err;

  // The journal: no read of 500-502 ever returned data, while 2200 was read (with C2 errors).
  for (const int64_t lba : {500, 501, 502}) {
    const SectorReads reads = ReadsOf(setup, lba);
    EXPECT_GT(reads.sent, 1u) << lba;
    EXPECT_EQ(reads.delivered, 0u) << lba;
  }
  EXPECT_GT(ReadsOf(setup, 2200).delivered, 0u);

  // The image holds silence where nothing was read.
  const std::vector<uint8_t> bin = test::ReadBytes(dir / "copy/AudioCD.bin");
  ASSERT_EQ(bin.size(), 3000u * disc::kSectorBytes);
  EXPECT_TRUE(std::all_of(bin.begin() + 500 * disc::kSectorBytes, bin.begin() + 503 * disc::kSectorBytes,
                          [](uint8_t b) { return b == 0; }));

  const std::string screen[] = {
      "\n  Secure: 2996/3000 (99.8%)\n",
      "  Unreadable sectors stored as silence: 3\n    LBA 500, 501, 502\n",
      "  Unsecure sectors (could not be verified): 1\n    LBA 2200\n",
      "\nNOT an exact copy of the disc: 3 sectors unreadable (stored as silence), 1 sector unverified "
      "(LBA 500, 501, 502, 2200)\n",
  };
  for (const std::string& line : screen) EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;

  const std::string ripLog = test::ReadText(dir / "copy/AudioCD_rip.log");
  for (const std::string& line :
       {std::string("\r\nUnreadable (stored as silence): 3\r\n    LBA 500, 501, 502\r\n"),
        std::string("\r\nUnverified (no reads agreed): 1\r\n    LBA 2200\r\n"),
        std::string("\r\nNOT an exact copy of the disc: 3 sectors unreadable (stored as silence), 1 sector "
                    "unverified. ")}) {
    EXPECT_NE(ripLog.find(line), std::string::npos) << line << ripLog;
  }
  const std::string secureLog = test::ReadText(dir / "copy/AudioCD_secure.log");
  EXPECT_NE(secureLog.find("# Verified:         2996 (99.8%)\r\n"
                           "# Unsecure:         1\r\n"
                           "# Unsecure sectors: 2200\r\n"
                           "# Unreadable:       3 (stored as silence)\r\n"
                           "# Unreadable sectors: 500 501 502\r\n"),
            std::string::npos)
      << secureLog;
}

TEST(SecureCopy, AbortOnErrorStopsAtASectorNoReadReturnedWithAReadError) {
  VirtualSetup setup(test::RipFixtureText("secure-unreadable.json"), "secure-unreadable");
  ASSERT_TRUE(setup.ok());
  test::TempDir dir;
  const SecureCopyRun run = CopySecurely(setup, "1", "4", dir / "copy");
  EXPECT_FALSE(run.saved);
  EXPECT_NE(run.err.find("\n  Read error at LBA 500 (Track 1) - Aborting\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("could not be verified"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kestrune::rip
