// The drive over time: a disc inserted after some polls, a drive that vanishes, eject and load,
// unit attention, the speed rule of SET CD SPEED, the journal and the simulated clock.
#include <gtest/gtest.h>

#include <cerrno>

#include "emu_test_support.hpp"

namespace kestrune::test {
namespace {

// Follows a drive through changes of state: polls, eject and load, speed requests and its
// disappearance. The order of commands matters throughout, since polls and commands are counted
// and a unit attention is used up by the command that reports it. The later cases read the journal
// to see what the drive recorded, and a simulated clock to see what the reads cost.
TEST(Events, DiscInsertedAfterPolls) {
  auto drive = LoadJson(R"({"events": {"insertAfterPolls": 3}})");
  auto device = drive->OpenDevice();
  using R = platform::CheckVerifyResult;
  // Polls one and three are CheckVerify, poll two is the TEST UNIT READY. The fourth poll finds
  // the new disc and reports the change, and only the fifth says ready.
  EXPECT_EQ(device->CheckVerify(), R::NotReady);
  const Answer tur = Send(*device, {0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(tur.Key(), 2);
  EXPECT_EQ(tur.Asc(), 0x3A);
  EXPECT_EQ(ReadToc(*device, 0).Key(), 2) << "other commands see no disc and are not polls";
  EXPECT_EQ(device->CheckVerify(), R::NotReady);
  EXPECT_EQ(device->CheckVerify(), R::MediumChanged);
  EXPECT_EQ(device->CheckVerify(), R::Ready);
  EXPECT_TRUE(ReadToc(*device, 0).Good());

  // The same course seen as raw sense data: one poll without a disc, then 6/28h once, then good
  // status.
  auto other = LoadJson(R"({"events": {"insertAfterPolls": 1}})");
  auto d2 = other->OpenDevice();
  EXPECT_EQ(Send(*d2, {0x00, 0, 0, 0, 0, 0}).Key(), 2);
  const Answer attention = Send(*d2, {0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ(attention.Key(), 6);
  EXPECT_EQ(attention.Asc(), 0x28);
  EXPECT_TRUE(Send(*d2, {0x00, 0, 0, 0, 0, 0}).Good());
}

TEST(Events, DriveVanishesAfterCommands) {
  auto drive =
      LoadJson(R"({"drive": {"vendor": "V", "product": "P"}, "events": {"vanishAfterCommands": 2}})");
  auto device = drive->OpenDevice();
  EXPECT_EQ(device->ProductName(), "V P");
  EXPECT_TRUE(Send(*device, {0x00, 0, 0, 0, 0, 0}).Good());
  EXPECT_TRUE(ReadCd(*device, 0, 1).Good());
  // Two commands were answered, so the third fails at the system level with ENODEV and not with
  // sense data.
  const Answer gone = Send(*device, {0x00, 0, 0, 0, 0, 0});
  EXPECT_FALSE(gone.result.osOk);
  EXPECT_EQ(gone.result.osError, ENODEV);
  EXPECT_EQ(device->CheckVerify(), platform::CheckVerifyResult::OtherError);
  std::array<uint8_t, 804> toc{};
  EXPECT_FALSE(device->ReadOsToc(toc));
  EXPECT_EQ(device->ProductName(), "");
  EXPECT_FALSE(device->Eject());
  // The handle is opened after the drive went, which shows that the loss belongs to the drive and
  // not to one handle.
  EXPECT_FALSE(drive->OpenDevice()->PassThrough({}).osOk) << "every handle";
}

TEST(Events, EjectAndLoad) {
  auto drive = LoadJson("{}");
  auto device = drive->OpenDevice();
  ASSERT_TRUE(device->Eject());
  EXPECT_EQ(ReadCd(*device, 0, 1).Key(), 2);
  // Unlike a unit attention, "no disc" is not used up by being reported: the second read gets it
  // too.
  EXPECT_EQ(ReadCd(*device, 0, 1).Asc(), 0x3A);
  EXPECT_EQ(device->CheckVerify(), platform::CheckVerifyResult::NotReady);
  ASSERT_TRUE(Send(*device, {0x1B, 0, 0, 0, 0x03, 0}).Good());  // load
  // Loading raises a unit attention. The first read reports it instead of returning data, and the
  // same read then succeeds.
  EXPECT_EQ(ReadCd(*device, 0, 1).Key(), 6) << "the medium changed";
  EXPECT_TRUE(ReadCd(*device, 0, 1).Good());
  // Medium removal prevented: the eject is refused.
  ASSERT_TRUE(Send(*device, {0x1E, 0, 0, 0, 0x01, 0}).Good());
  EXPECT_FALSE(device->Eject());
  // Bit 0 of byte 4 cleared allows removal again, so the next eject works.
  ASSERT_TRUE(Send(*device, {0x1E, 0, 0, 0, 0x00, 0}).Good());
  EXPECT_TRUE(device->Eject());
}

TEST(Unit, RequestSenseReportsThePresentState) {
  auto drive = LoadJson(R"({"disc": {"present": false}})");
  auto device = drive->OpenDevice();
  // REQUEST SENSE itself succeeds and delivers the sense as ordinary data. The checks therefore
  // look at a.data, not at Key() and Asc(), which read the sense of a failed command.
  const Answer a = Send(*device, {0x03, 0, 0, 0, 18, 0}, 18);
  ASSERT_TRUE(a.Good());
  ASSERT_EQ(a.data.size(), 18u);
  EXPECT_EQ(a.data[0], 0x70);
  EXPECT_EQ(a.data[2], 2);
  EXPECT_EQ(a.data[12], 0x3A);
  EXPECT_EQ(Send(*device, {0x12, 0, 0, 0, 0x60, 0}, 96).Good(), true) << "INQUIRY needs no disc";
  // An empty CDB is refused before any SCSI status exists, while a READ CD cut to 4 bytes gets an
  // answer with key 5.
  EXPECT_FALSE(device->PassThrough({std::span<const uint8_t>(), {}, platform::DataDirection::None}).osOk);
  const Answer shortCdb = Send(*device, {0xBE, 0, 0, 0});
  EXPECT_EQ(shortCdb.Key(), 5);
}

TEST(Speed, SettlesOnTheHighestListedSpeedNotAboveTheRequest) {
  struct Case {
    const char* drive;
    uint32_t startX;  // before any SET CD SPEED
    uint16_t request;
    uint32_t settledX;
  };
  // Speeds are multiples of 176 kB/s. 4224 is exactly 24x, so 4223 falls back to 16x; 176 is 1x,
  // below the whole list, and settles on the slowest, 4x.
  const Case cases[] = {
      {R"({"readSpeeds": [4, 8, 16, 24, 48]})", 48, 0xFFFF, 48},
      {R"({"readSpeeds": [4, 8, 16, 24, 48]})", 48, 704, 4},
      {R"({"readSpeeds": [4, 8, 16, 24, 48]})", 48, 4223, 16},
      {R"({"readSpeeds": [4, 8, 16, 24, 48]})", 48, 176, 4},
      {R"({"readSpeeds": [4, 8, 16, 24, 48]})", 48, 4224, 24},
      {R"({"honoursSpeed": false})", 48, 704, 48},
      // A drive that ignores speed requests reads at its maximum, whatever speeds it lists.
      {R"({"maxReadSpeed": 48, "readSpeeds": [4, 8], "honoursSpeed": false})", 48, 704, 48},
  };
  const auto currentKBs = [](platform::Device& device) {
    const Answer page = Send(device, {0x5A, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00}, 64);
    // The page starts after the 8-byte header, and its bytes 14-15 hold the current read speed.
    return Be16At(page.data, 8 + 14);
  };
  for (const Case& c : cases) {
    auto drive = LoadJson(std::string(R"({"drive": )") + c.drive + "}");
    auto device = drive->OpenDevice();
    EXPECT_EQ(currentKBs(*device), c.startX * 176) << c.drive << " before the request";
    // Emptied here so that SET CD SPEED is the first entry and the MODE SENSE that reads the
    // result is the last.
    drive->ClearJournal();
    ASSERT_TRUE(SetSpeed(*device, c.request).Good());
    EXPECT_EQ(currentKBs(*device), c.settledX * 176) << c.drive << " " << c.request;
    EXPECT_EQ(drive->Journal().front().speedKBs, c.settledX * 176);
    EXPECT_EQ(drive->Journal().front().requestedKBs, c.request);
    EXPECT_EQ(drive->Journal().back().speedKBs, c.settledX * 176) << "in force for later commands";
  }
}

TEST(Journal, RecordsEveryCommand) {
  auto drive = LoadJson(R"({"faults": [{"lba": 20, "unreadable": true}]})");
  auto device = drive->OpenDevice();
  (void)ReadCd(*device, 10, 5);
  (void)ReadCd(*device, 12, 1);
  (void)ReadCd(*device, 20, 1);
  (void)device->CheckVerify();
  const auto& j = drive->Journal();
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0].opcode, 0xBE);
  EXPECT_EQ(j[0].lba, 10);
  EXPECT_EQ(j[0].count, 5u);
  EXPECT_TRUE(j[0].physical);
  // Sector 12 was within the 10..14 just read, so the drive answered from its cache without going
  // to the disc.
  EXPECT_FALSE(j[1].physical);
  EXPECT_EQ(j[2].senseKey, 3);
  EXPECT_EQ(j[2].asc, 0x11);
  EXPECT_EQ(j[3].opcode, 0x00);
  // A command without an address is recorded with LBA -1. CheckVerify shows up as opcode 00h, TEST
  // UNIT READY.
  EXPECT_EQ(j[3].lba, -1);
  drive->ClearJournal();
  EXPECT_TRUE(drive->Journal().empty());
}

TEST(Clock, SimulatedTimeAdvancesDeterministicallyAndInstantNot) {
  auto run = [](const char* timing) {
    auto drive = LoadJson(std::string(R"({"drive": {"timing": ")") + timing + R"(", "cacheSectors": 100}})");
    // A new drive and a new clock for each run, so equal results mean that no state or real time
    // leaks in.
    platform::SimulatedClock clock;
    drive->UseClock(&clock);
    const uint64_t start = clock.NowNs();
    auto device = drive->OpenDevice();
    (void)SetSpeed(*device, 704);
    for (int64_t lba = 0; lba < 300; ++lba) (void)ReadCd(*device, lba, 1);
    return clock.NowNs() - start;
  };
  const uint64_t a = run("simulated");
  EXPECT_EQ(a, run("simulated"));
  // 300 sectors at 4x (300 sectors per second) take about a second of disc time.
  EXPECT_GT(a, 900'000'000u);
  // The transfers alone take about 1.0 s, so the bound leaves 0.3 s for what is added to them.
  EXPECT_LT(a, 1'300'000'000u);
  EXPECT_EQ(run("instant"), 0u);
  EXPECT_EQ(LoadJson(R"({"drive": {"timing": "instant"}})")->TimingMode(), emu::Timing::Instant);
}

TEST(Clock, WithoutAClockTheDriveKeepsItsOwn) {
  auto drive = LoadJson("{}");
  auto device = drive->OpenDevice();
  // No UseClock call came before this: simulated timing must not depend on a clock being supplied.
  EXPECT_TRUE(ReadCd(*device, 0, 26).Good());
}

}  // namespace
}  // namespace kestrune::test
