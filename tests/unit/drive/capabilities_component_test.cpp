// Capability detection and sector reads against the virtual drive with different drive profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "drive/capabilities.hpp"
#include "drive/sector_read.hpp"
#include "virtual_disc_drive.hpp"

namespace kestrune::drive {
namespace {

using test::VirtualDiscDrive;

std::string DriveJson(const std::string& driveFields, const std::string& discFields = "") {
  return R"({"drive": {)" + driveFields + R"(}, "disc": {)" + discFields +
         R"("sessions": [{"tracks": [{"length": "0:40:00"}, {"length": "0:40:00"}]}]}})";
}

TEST(DetectDriveCapabilities, DefaultVirtualDrive) {
  VirtualDiscDrive v(DriveJson(R"("serial": "KV123456")"));
  ASSERT_TRUE(v.Loaded());
  v.drive.readSpeed = 1408;
  DriveCapabilities c;
  ASSERT_TRUE(DetectDriveCapabilities(v.drive, c));
  EXPECT_EQ(c.vendor, "KESTRUNE");
  EXPECT_EQ(c.product, "VIRTUAL CD-RW");
  EXPECT_EQ(c.revision, "1.00");
  EXPECT_EQ(c.serialNumber, "KV123456");
  EXPECT_TRUE(c.c2ErrorReporting);
  EXPECT_EQ(v.drive.c2Mode, C2Mode::ErrorBlock);
  EXPECT_TRUE(c.accurateStream && c.cdDaExtraction && c.rawSubchannel && c.qChannelDeinterleaved);
  EXPECT_TRUE(c.discPresent && c.rawRead && c.cdTextReading);
  EXPECT_FALSE(c.overreadLeadIn);
  EXPECT_TRUE(c.overreadLeadOut);
  EXPECT_EQ(c.loadingMechanism, 1);
  EXPECT_EQ(c.maxReadSpeed, 48u * 176);
  EXPECT_EQ(c.bufferSize, 2048u);
  // The probe asks 1x ... 52x; the drive settles on its own list (704 below 4x, 10x for 12x ...).
  EXPECT_EQ(c.readSpeeds, (std::vector<uint32_t>{704, 1408, 1760, 2816, 4224, 5632, 7040, 8448}));
  EXPECT_EQ(c.writeSpeeds, (std::vector<uint32_t>{704, 1408, 2816, 4224}));
  EXPECT_EQ(c.maxWriteSpeed, 4224);
  EXPECT_TRUE(c.writesCdR && c.writesCdRw && c.writesTao && c.writesSaoDao && c.testWrite);
  EXPECT_TRUE(c.bufferUnderrunProtection);
  EXPECT_TRUE(c.readsCdR && c.readsDvd);
  EXPECT_FALSE(c.readsBd || c.writesBd || c.writesDvd);
  EXPECT_EQ(v.drive.readSpeed, 1408);  // restored after the probe
}

TEST(DetectDriveCapabilities, DriveProfilesWithout) {
  const struct {
    const char* name;
    std::string json;
    std::function<void(const DriveCapabilities&, const ScsiDrive&)> check;
  } cases[] = {
      {"no C2", DriveJson(R"("c2": [])"),
       [](const DriveCapabilities& c, const ScsiDrive& d) {
         EXPECT_FALSE(c.c2ErrorReporting);
         EXPECT_EQ(d.c2Mode, C2Mode::None);
         EXPECT_TRUE(c.rawRead);
       }},
      {"pointers only", DriveJson(R"("c2": ["pointers"])"),
       [](const DriveCapabilities& c, const ScsiDrive& d) {
         EXPECT_TRUE(c.c2ErrorReporting);
         EXPECT_EQ(d.c2Mode, C2Mode::ErrorPointers);
       }},
      {"no raw subchannel", DriveJson(R"("rawSubchannel": false, "qDeinterleaved": false)"),
       [](const DriveCapabilities& c, const ScsiDrive&) {
         EXPECT_FALSE(c.rawSubchannel);
         EXPECT_FALSE(c.qChannelDeinterleaved);
       }},
      {"no GET PERFORMANCE, no MODE SENSE(10)",
       DriveJson(R"j("reject": ["GET PERFORMANCE", "MODE SENSE(10)"])j"),
       [](const DriveCapabilities& c, const ScsiDrive&) {
         EXPECT_EQ(c.maxReadSpeed, 48u * 176);  // page 2Ah from MODE SENSE(6)
         EXPECT_TRUE(c.accurateStream);
         EXPECT_TRUE(c.readSpeeds.empty());  // the probe reads the page with MODE SENSE(10)
         EXPECT_EQ(c.writeSpeeds, (std::vector<uint32_t>{704, 1408, 2816, 4224}));
       }},
      {"Plextor with vendor read, no GET CONFIGURATION, no CD-TEXT",
       DriveJson(R"("vendor": "PLEXTOR", "product": "DVDR   PX-716A", "vendorRead": true,
                    "cdTextReading": false, "reject": ["GET CONFIGURATION"])"),
       [](const DriveCapabilities& c, const ScsiDrive& d) {
         EXPECT_EQ(d.c2Mode, C2Mode::Plextor);
         EXPECT_TRUE(c.cdTextReading);
         EXPECT_FALSE(c.writesTao);
       }},
      {"read-only", DriveJson(R"("writes": false)"),
       [](const DriveCapabilities& c, const ScsiDrive&) {
         EXPECT_TRUE(c.writeSpeeds.empty());
         EXPECT_EQ(c.maxWriteSpeed, 0);
         EXPECT_FALSE(c.writesCdR || c.writesCdRw || c.writesTao || c.writesSaoDao);
       }},
      {"lead-in overread", DriveJson(R"("overreadLeadIn": true, "overreadLeadOut": false)"),
       [](const DriveCapabilities& c, const ScsiDrive&) {
         EXPECT_TRUE(c.overreadLeadIn);
         EXPECT_FALSE(c.overreadLeadOut);
       }},
      {"no disc", DriveJson("", R"("present": false, )"),
       [](const DriveCapabilities& c, const ScsiDrive& d) {
         EXPECT_FALSE(c.discPresent || c.rawRead || c.overreadLeadIn || c.overreadLeadOut);
         EXPECT_FALSE(c.c2ErrorReporting);
         EXPECT_EQ(d.c2Mode, C2Mode::None);
         EXPECT_TRUE(c.cdTextReading);  // from the CD Read feature's CD-Text bit
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualDiscDrive v(c.json);
    ASSERT_TRUE(v.Loaded());
    DriveCapabilities caps;
    ASSERT_TRUE(DetectDriveCapabilities(v.drive, caps));
    c.check(caps, v.drive);
  }
}

TEST(DetectDriveCapabilities, FailsOnlyWithoutInquiry) {
  ScsiDrive closed;
  DriveCapabilities c;
  c.vendor = "stale";
  EXPECT_FALSE(DetectDriveCapabilities(closed, c));
  EXPECT_EQ(c.vendor, "");
}

// The virtual drive's true sectors come back through every read path.
TEST(SectorReads, MatchTheTrueContent) {
  VirtualDiscDrive v(DriveJson(""));
  ASSERT_TRUE(v.Loaded());
  ASSERT_TRUE(DetectC2Mode(v.drive));
  const int32_t lba = 1234;
  const auto truth = v.virtualDrive->TrueSector(lba);
  const auto trueSub = v.virtualDrive->TrueSubchannel(lba);
  for (const SectorRequest request : {SectorRequest{ExpectedType::CdDa, true, true, false},
                                      SectorRequest{ExpectedType::CdDa, false, true, false}}) {
    const SectorReadResult r = ReadSector(v.drive, lba, request);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(std::equal(truth.begin(), truth.end(), r.Audio().begin()));
    EXPECT_TRUE(std::equal(trueSub.begin(), trueSub.end(), r.Subchannel().begin()));
    EXPECT_EQ(r.c2Count, 0);
    EXPECT_EQ(r.hasC2, request.c2);
  }

  std::vector<uint8_t> burst(3 * 2448);
  ASSERT_TRUE(ReadCdSectors(v.drive, lba, 3, burst, SubChannel::Raw).Succeeded());
  for (int i = 0; i < 3; ++i) {
    const auto t = v.virtualDrive->TrueSector(lba + i);
    EXPECT_TRUE(std::equal(t.begin(), t.end(), burst.begin() + i * 2448)) << i;
  }
}

// What the drive said comes back with every read, and the journal shows one physical read per
// read of an unreadable sector, on the C2 path and on the subchannel path alike.
TEST(SectorReads, MediumErrorAndRecoveredErrorSense) {
  VirtualDiscDrive faulty(R"({"disc": {"sessions": [{"tracks": [{"length": "0:40:00"}]}]},
      "faults": [{"lba": 500, "unreadable": true}, {"lba": 600, "recovered": true}, {"lba": 700, "c2": 24}]})");
  ASSERT_TRUE(faulty.Loaded());
  ScsiDrive& d = faulty.drive;
  ASSERT_TRUE(DetectC2Mode(d));
  const mmc::Sense mediumError{mmc::SenseKey::MediumError, mmc::asc::kLecUncorrectable};
  for (const SectorRequest request : {SectorRequest{ExpectedType::CdDa, true, false, false},
                                      SectorRequest{ExpectedType::CdDa, false, true, false},
                                      SectorRequest{ExpectedType::CdDa, true, true, false}}) {
    faulty.virtualDrive->ClearJournal();
    const SectorReadResult r = ReadSector(d, 500, request);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.LostDrive());
    EXPECT_EQ(r.sense, mediumError);
    const auto& journal = faulty.virtualDrive->Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_TRUE(journal[0].physical);
    EXPECT_EQ(journal[0].senseKey, 3);
    EXPECT_EQ(journal[0].asc, 0x11);
    EXPECT_EQ(journal[0].ascq, 0x05);
  }
  SectorReadResult r = ReadSector(d, 600, SectorRequest{ExpectedType::CdDa, true, false, false});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.sense.key, mmc::SenseKey::RecoveredError);
  const auto truth = faulty.virtualDrive->TrueSector(600);
  EXPECT_TRUE(std::equal(truth.begin(), truth.end(), r.Audio().begin()));
  r = ReadSector(d, 700, SectorRequest{ExpectedType::CdDa, true, false, false});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.sense, mmc::Sense{});
  EXPECT_EQ(r.c2Count, 24);  // one pointer bit per damaged byte
  r = ReadSector(d, 700, SectorRequest{ExpectedType::CdDa, true, false, true});
  EXPECT_GE(r.c2Count, 3);  // damaged bytes that share a pointer byte count once
  EXPECT_LE(r.c2Count, 24);
}

// A flaky sector: the drive's cache hides the change until the cache is defeated. The far read must
// leave the cached range however far the read-ahead reaches past the sector and whichever way it
// goes, with the distance taken from the buffer the drive reports.
TEST(SectorReads, CacheDefeatExposesAFlakySector) {
  const struct {
    const char* name;
    std::string driveFields;
    int64_t cacheSectors;
    int32_t firstRead;  // the physical read that fills the cache
    int32_t flaky;      // read from the cache, then again after DefeatCache
    int64_t seekTarget;
  } cases[] = {
      {"default drive, back", "", 1024, 20000, 20000, 17324},
      {"default drive, back from the end of the read-ahead", "", 1024, 19000, 20000, 17324},
      {"default drive, forward", "", 1024, 100, 100, 2776},
      {"default drive, forward from the end of the read-ahead", "", 1024, 100, 1100, 3776},
      {"8 MB buffer, back", R"("bufferKB": 8192, "cacheSectors": 3566)", 3566, 20000, 23500, 12799},
      {"8 MB buffer, forward", R"("bufferKB": 8192, "cacheSectors": 3566)", 3566, 100, 100, 10801},
  };
  for (const auto& c : cases) {
    VirtualDiscDrive v(R"({"drive": {)" + c.driveFields + R"(},
        "disc": {"sessions": [{"tracks": [{"length": "8:00:00"}]}]},
        "faults": [{"lba": )" +
                       std::to_string(c.flaky) + R"(, "c2": 16, "flaky": true}]})");
    ASSERT_TRUE(v.Loaded()) << c.name;
    ScsiDrive& d = v.drive;
    ASSERT_TRUE(DetectC2Mode(d));
    constexpr SectorRequest kC2Read{ExpectedType::CdDa, true, false, false};
    ASSERT_TRUE(ReadSector(d, c.firstRead, kC2Read).ok);
    const SectorReadResult first = ReadSector(d, c.flaky, kC2Read);
    const SectorReadResult again = ReadSector(d, c.flaky, kC2Read);
    ASSERT_TRUE(first.ok && again.ok);
    EXPECT_EQ(first.bytes, again.bytes) << c.name << ": the cache serves the same copy";
    v.virtualDrive->ClearJournal();
    ASSERT_TRUE(DefeatCache(d, static_cast<uint32_t>(c.flaky), 36000)) << c.name;
    const SectorReadResult reread = ReadSector(d, c.flaky, kC2Read);
    ASSERT_TRUE(reread.ok);
    EXPECT_NE(first.bytes, reread.bytes) << c.name;
    std::vector<emu::JournalEntry> journal;  // the reads, after the drive is asked for its buffer
    for (const auto& e : v.virtualDrive->Journal())
      if (e.opcode == opcode::kReadCd) journal.push_back(e);
    ASSERT_EQ(journal.size(), 2u) << c.name << ": one far read, then the sector";
    const auto seek = journal.begin();
    EXPECT_EQ(seek->lba, c.seekTarget) << c.name;
    // Beyond the cached range [firstRead, firstRead + cacheSectors] by more than cacheSectors.
    EXPECT_TRUE(seek->lba < c.firstRead - c.cacheSectors || seek->lba > c.firstRead + 2 * c.cacheSectors)
        << c.name;
    EXPECT_TRUE(journal.back().physical) << c.name;
  }
}

// A multi-read sees the flaky positions add up only when each pass reads the disc, also on a disc
// shorter than the multi-read's far distance (the far sector lies past the lead-out).
TEST(SectorReads, MultiReadDefeatsTheCacheOnLongAndShortDiscs) {
  const struct {
    const char* name;
    std::string json;
    int32_t flaky;
  } cases[] = {
      {"long disc", R"({"disc": {"sessions": [{"tracks": [{"length": "4:00:00"}, {"length": "4:00:00"}]}]},
          "faults": [{"lba": 3000, "c2": 16, "flaky": true}]})",
       3000},
      {"short disc", R"({"disc": {"sessions": [{"tracks": [{"length": "0:40:00"}]}]},
          "faults": [{"lba": 2500, "c2": 16, "flaky": true}]})",
       2500},
      {"short disc, no lead-out overread", R"({"drive": {"overreadLeadOut": false},
          "disc": {"sessions": [{"tracks": [{"length": "0:40:00"}]}]},
          "faults": [{"lba": 2500, "c2": 16, "flaky": true}]})",
       2500},
  };
  for (const auto& c : cases) {
    VirtualDiscDrive v(c.json);
    ASSERT_TRUE(v.Loaded()) << c.name;
    ScsiDrive& d = v.drive;
    ASSERT_TRUE(DetectC2Mode(d));
    constexpr SectorRequest kC2Read{ExpectedType::CdDa, true, false, false};
    const SectorReadResult cached = MultiReadSector(d, c.flaky, kC2Read, 3, false);
    const SectorReadResult defeated = MultiReadSector(d, c.flaky, kC2Read, 3, true);
    ASSERT_TRUE(cached.ok && defeated.ok) << c.name;
    EXPECT_EQ(cached.c2Count, 16) << c.name;
    EXPECT_GT(defeated.c2Count, 16) << c.name;
  }
}

}  // namespace
}  // namespace kestrune::drive
