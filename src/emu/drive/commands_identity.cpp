// What the drive says about itself: INQUIRY, the capabilities mode page 2Ah, the features and
// profiles of GET CONFIGURATION, and GET PERFORMANCE.
#include <algorithm>

#include "emu/drive/virtual_drive_impl.hpp"

namespace kestrune::emu {

namespace {

// Text longer than the field is cut and shorter text is filled with spaces: "1.0" in a field of 4
// becomes "1.0" and one space. Nothing grows here, so b must already hold at + width bytes.
void PutPadded(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// The reverse iterators make the ascending sort put the largest speed first. ModePage2A takes
// front() as the maximum, and GetPerformance cuts the list from the end, so both depend on this
// order. A read-only drive gets an empty list even if its profile names write speeds.
std::vector<uint32_t> WriteSpeedsDescending(const DriveProfile& p) {
  std::vector<uint32_t> speeds;
  if (p.writable) speeds = p.writes.speeds;
  std::sort(speeds.rbegin(), speeds.rend());
  return speeds;
}

// A feature descriptor: code, version, persistent and current bits, and its data.
void AddFeature(std::vector<uint8_t>& out, uint16_t code, uint8_t version, bool persistent, bool current,
                const std::vector<uint8_t>& data) {
  out.push_back(static_cast<uint8_t>(code >> 8));
  out.push_back(static_cast<uint8_t>(code));
  // The version sits above the two flag bits: version 2, persistent and current, gives 0x08 | 0x02
  // | 0x01 = 0x0B.
  out.push_back(static_cast<uint8_t>((version << 2) | (persistent ? 0x02 : 0) | (current ? 0x01 : 0)));
  // The length counts only the data after this four-byte header and has one byte, so a feature's
  // data may not exceed 255 bytes.
  out.push_back(static_cast<uint8_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

void VirtualDriveImpl::Inquiry(Command& c) {
  const bool evpd = (c.cdb[1] & 0x01) != 0;
  const uint8_t page = c.cdb[2];
  const size_t allocation = GetBe16(c.cdb, 3);
  if ((c.cdb[1] & 0x02) != 0 || (!evpd && page != 0)) {  // CmdDt, or a page without EVPD
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  const DriveProfile& p = model_.drive;
  if (evpd) {
    // A drive set to reject vital product data refuses even page 00h, so a program cannot list the
    // pages first.
    if (p.rejectInquiryVpd) {
      c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
      return;
    }
    if (page == 0x00) {
      // Byte 3 counts the page codes that follow. Page 80h is listed under the same condition that
      // lets the branch below answer it; change both together.
      c.data = {0x05, 0x00, 0x00, static_cast<uint8_t>(p.hasSerial ? 2 : 1), 0x00};
      if (p.hasSerial) c.data.push_back(0x80);
    } else if (page == 0x80 && p.hasSerial) {
      c.data = {0x05, 0x80, 0x00, static_cast<uint8_t>(p.serial.size())};
      c.data.insert(c.data.end(), p.serial.begin(), p.serial.end());
    } else {
      c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
      return;
    }
    c.Allocate(allocation);
    return;
  }
  std::vector<uint8_t> d(96, 0);
  d[0] = 0x05;  // CD/DVD device, connected
  d[1] = 0x80;  // removable medium
  d[2] = 0x05;  // SPC-3
  d[3] = 0x12;  // HiSup, response data format 2
  // The additional length leaves out the first five bytes: 96 - 5 = 91.
  d[4] = 96 - 5;
  // The three texts fill bytes 8-15, 16-31 and 32-35 without a gap; everything after them stays
  // zero.
  PutPadded(d, 8, 8, p.vendor);
  PutPadded(d, 16, 16, p.product);
  PutPadded(d, 32, 4, p.revision);
  c.data = std::move(d);
  c.Allocate(allocation);
}

// Builds the page from the drive profile and from live state (current speed, removal lock), so it
// is made anew for each request. The size is 32 bytes plus 4 for each write speed: three speeds
// give 44 bytes and a page length of 42.
std::vector<uint8_t> VirtualDriveImpl::ModePage2A() const {
  const DriveProfile& p = model_.drive;
  const std::vector<uint32_t> writeSpeeds = WriteSpeedsDescending(p);
  std::vector<uint8_t> page(32 + 4 * writeSpeeds.size(), 0);
  // A view of the page's own storage for the PutBe16 calls; the vector must not change size from
  // here on.
  const std::span<uint8_t> b(page);
  page[0] = 0x2A;
  page[1] = static_cast<uint8_t>(page.size() - 2);
  page[2] = static_cast<uint8_t>((p.readsCdr ? 0x01 : 0) | (p.readsCdrw ? 0x02 : 0) | 0x04 |
                                 (p.readsDvd ? 0x38 : 0));
  const WriteAbilities& w = p.writes;
  // A read-only drive leaves this byte zero whatever its write abilities say.
  if (p.writable) {
    page[3] = static_cast<uint8_t>((w.cdr ? 0x01 : 0) | (w.cdrw ? 0x02 : 0) | (w.testWrite ? 0x04 : 0) |
                                   (w.dvd ? 0x10 : 0) | (w.dvdRam ? 0x20 : 0));
  }
  // Audio play, composite output, digital ports, Mode 2 forms, multi-session, buffer underrun protection.
  page[4] =
      static_cast<uint8_t>(0x01 | 0x02 | 0x30 | 0x40 | (p.writable && w.bufferUnderrunProtection ? 0x80 : 0));
  // Either form of C2 reporting sets the one C2 bit, so the page does not tell which of them READ
  // CD will accept.
  page[5] = static_cast<uint8_t>((p.cdDaExtraction ? 0x01 : 0) | (p.accurateStream ? 0x02 : 0) |
                                 (p.rawSubchannel ? 0x04 : 0) | (p.qDeinterleaved ? 0x08 : 0) |
                                 (p.c2Pointers || p.c2Block ? 0x10 : 0) | 0x20 | 0x40);  // ISRC, UPC
  page[6] = static_cast<uint8_t>((static_cast<uint8_t>(p.loading) << 5) |
                                 (p.loading == Loading::Changer ? 0x10 : 0) | 0x08 | 0x01 |
                                 (removalPrevented_ ? 0x02 : 0));  // eject, lock, lock state
  page[7] = 0x03;                                                  // separate volume and mute
  PutBe16(b, 8, p.maxReadSpeed * kKBPerX);
  PutBe16(b, 10, 256);  // volume levels
  PutBe16(b, 12, p.bufferKB);
  PutBe16(b, 14, CurrentSpeedKBs());
  // The list is sorted, so its front is the maximum; the empty case must be caught before front().
  // The same value goes into the maximum, current and selected write speed fields.
  const uint32_t maxWrite = writeSpeeds.empty() ? 0 : writeSpeeds.front() * kKBPerX;
  PutBe16(b, 18, maxWrite);
  PutBe16(b, 20, maxWrite);
  PutBe16(b, 28, maxWrite);
  // The descriptor count must agree with the size reserved at the top, or the loop below would
  // write past the page or leave empty entries.
  PutBe16(b, 30, static_cast<uint32_t>(writeSpeeds.size()));
  // Each descriptor is four bytes with the speed in its last two: the second one starts at byte 36
  // and has its speed at byte 38.
  for (size_t i = 0; i < writeSpeeds.size(); ++i) PutBe16(b, 32 + 4 * i + 2, writeSpeeds[i] * kKBPerX);
  return page;
}

// Read/write error recovery: the drive's defaults (no flag set, the firmware's own retry count, no
// time limit), which a program reads before it sets its own.
std::vector<uint8_t> VirtualDriveImpl::ModePage01() const {
  std::vector<uint8_t> page(12, 0);
  page[0] = 0x01;
  // The page length leaves out the two header bytes: 12 - 2 = 10.
  page[1] = 0x0A;
  page[3] = 0x10;  // read retry count
  page[8] = 0x10;  // write retry count
  return page;
}

// Shared by both MODE SENSE commands. On a refusal it has already set the sense data on c, so the
// caller only returns; on success page holds the mode pages without any parameter header.
bool VirtualDriveImpl::ModePage(Command& c, uint8_t pageByte, uint8_t subpage, std::vector<uint8_t>& page) {
  // The top two bits choose the kind of values: 0x6A splits into control 1 (changeable) and page
  // 2Ah. Controls 0 and 2, current and default, get the same bytes.
  const uint8_t control = pageByte >> 6;
  const uint8_t code = pageByte & 0x3F;
  // Tested before the page code, so a request for the saved values of an unknown page also reports
  // that saving is not supported.
  if (control == 3) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kSavingNotSupported);
    return false;
  }
  if ((code != 0x01 && code != 0x2A && code != 0x3F) || subpage != 0) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return false;
  }
  // Changeable values: nothing is, so every field after a page's header is zero.
  const auto asked = [&](std::vector<uint8_t> one) {
    // Code and length survive, so a program can still step from page to page in the answer.
    if (control == 1) std::fill(one.begin() + 2, one.end(), uint8_t{0});
    return one;
  };
  page.clear();
  if (code == 0x01 || code == 0x3F) page = asked(ModePage01());
  if (code == 0x2A || code == 0x3F) {  // every page: in ascending order of code
    const std::vector<uint8_t> capabilities = asked(ModePage2A());
    page.insert(page.end(), capabilities.begin(), capabilities.end());
  }
  return true;
}

void VirtualDriveImpl::ModeSense10(Command& c) {
  std::vector<uint8_t> page;
  if (!ModePage(c, c.cdb[2], c.cdb[3], page)) return;
  std::vector<uint8_t> d(8, 0);
  d.insert(d.end(), page.begin(), page.end());
  // The length does not count its own two bytes: page 01h alone gives 8 + 12 - 2 = 18.
  PutBe16(d, 0, static_cast<uint32_t>(d.size() - 2));
  d[2] = 0x00;  // medium type
  // bytes 6-7: no block descriptors
  c.data = std::move(d);
  c.Allocate(GetBe16(c.cdb, 7));
}

void VirtualDriveImpl::ModeSense6(Command& c) {
  std::vector<uint8_t> page;
  if (!ModePage(c, c.cdb[2], c.cdb[3], page)) return;
  std::vector<uint8_t> d(4, 0);
  // Unless DBD is set, the block descriptor of the 2048-byte blocks, as drives behind a SCSI
  // translation give it with the six-byte command (cdparanoia takes the sector size from it);
  // left out when the one-byte mode data length could not count it.
  if ((c.cdb[1] & 0x08) == 0 && 4 + 8 + page.size() <= 256) {
    // The descriptor length; the descriptor's last three bytes, 00 08 00, are the block length of
    // 2048.
    d[3] = 8;
    d.insert(d.end(), {0, 0, 0, 0, 0, 0, 0x08, 0x00});
  }
  d.insert(d.end(), page.begin(), page.end());
  // The length leaves itself out. Page 01h with the block descriptor is 4 + 8 + 12 = 24 bytes, so
  // 23 is stored.
  d[0] = static_cast<uint8_t>(d.size() - 1);
  c.data = std::move(d);
  c.Allocate(c.cdb[4]);
}

// Builds every feature the drive has, then picks those the request type wants. Features leave in
// the order of the add calls, which must therefore stay ascending by code.
void VirtualDriveImpl::GetConfiguration(Command& c) {
  const uint8_t rt = c.cdb[1] & 0x03;
  const uint16_t startFeature = static_cast<uint16_t>(GetBe16(c.cdb, 2));
  if (rt == 3) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  const DriveProfile& p = model_.drive;
  const WriteAbilities& w = p.writes;
  const bool disc = discLoaded_;
  const auto profile = static_cast<uint16_t>(model_.disc.profile);
  // The model's disc profile is consulted only together with discLoaded_, so an empty drive shows
  // no profile or recording feature as current.
  const bool recordable = disc && profile != static_cast<uint16_t>(DiscProfile::CdRom);

  // The current flag is kept beside the encoded bytes so that the filter at the end need not
  // decode them.
  struct Feature {
    uint16_t code;
    std::vector<uint8_t> bytes;
    bool current;
  };
  std::vector<Feature> features;
  auto add = [&](uint16_t code, uint8_t version, bool persistent, bool current,
                 const std::vector<uint8_t>& data) {
    Feature f{code, {}, current};
    AddFeature(f.bytes, code, version, persistent, current, data);
    features.push_back(std::move(f));
  };

  std::vector<std::pair<uint16_t, bool>> profiles;  // listed from the highest
  if (p.writable && w.bd) profiles.push_back({0x0041, false});
  if (p.readsBd) profiles.push_back({0x0040, false});
  if (p.writable && w.dvdRam) profiles.push_back({0x0012, false});
  if (p.writable && w.dvd) profiles.push_back({0x0011, false});
  if (p.readsDvd) profiles.push_back({0x0010, false});
  if (p.readsCdrw || (p.writable && w.cdrw)) profiles.push_back({0x000A, false});
  if (p.readsCdr || (p.writable && w.cdr)) profiles.push_back({0x0009, false});
  profiles.push_back({0x0008, false});
  std::vector<uint8_t> list;
  for (const auto& entry : profiles) {
    // At most one listed profile is current, the one equal to the loaded disc's; the rest only
    // tell what the drive can handle.
    const bool current = disc && entry.first == profile;
    list.insert(list.end(), {static_cast<uint8_t>(entry.first >> 8), static_cast<uint8_t>(entry.first),
                             static_cast<uint8_t>(current ? 1 : 0), 0});
  }
  add(0x0000, 0, true, true, list);
  add(0x0001, 2, true, true, {0, 0, 0, 2, 0x01, 0, 0, 0});  // ATAPI, DBE
  add(0x0002, 1, true, true, {0x02, 0, 0, 0});              // OCEvent
  add(0x0003, 0, true, true,
      {static_cast<uint8_t>((static_cast<uint8_t>(p.loading) << 5) | 0x08 | 0x01 |
                            (removalPrevented_ ? 0x04 : 0)),
       0, 0, 0});
  add(0x0010, 0, false, disc, {0, 0, 0x08, 0x00, 0, 0x01, 0, 0});  // 2048-byte blocks
  add(0x001D, 0, false, disc, {});
  add(0x001E, 2, false, disc,
      {static_cast<uint8_t>(0x80 | (p.c2Pointers || p.c2Block ? 0x02 : 0) | (p.cdTextReading ? 0x01 : 0)), 0,
       0, 0});
  if (p.readsDvd) add(0x001F, 0, false, false, {});
  if (p.writable && w.tao)
    add(0x002D, 2, false, recordable,
        {static_cast<uint8_t>((w.bufferUnderrunProtection ? 0x40 : 0) | (w.testWrite ? 0x04 : 0) |
                              (w.cdrw ? 0x02 : 0) | 0x01),
         0, 0xFF, 0xFF});
  if (p.writable && w.sao)
    add(0x002E, 0, false, recordable,
        {static_cast<uint8_t>((w.bufferUnderrunProtection ? 0x40 : 0) | 0x20 | 0x10 | 0x08 |
                              (w.testWrite ? 0x04 : 0) | (w.cdrw ? 0x02 : 0) | 0x01),
         0x00, 0xFF, 0xFF});
  if (p.readsBd) add(0x0040, 0, false, false, std::vector<uint8_t>(28, 0));
  if (p.writable && w.bd) add(0x0041, 0, false, false, std::vector<uint8_t>(20, 0));
  add(0x0100, 0, true, true, {});
  add(0x0103, 0, false, disc, {0x07, 0, 0x01, 0x00});  // scan, separate mute and volume; 256 levels
  if (p.writable && w.bufferUnderrunProtection) add(0x0107, 3, false, disc, {0x1F, 0, 0, 0});

  std::vector<uint8_t> d(8, 0);
  // Profile 0 tells the program that no disc is loaded.
  PutBe16(d, 6, disc ? profile : 0);
  for (const Feature& f : features) {
    // Type 2 wants exactly the starting feature, type 0 everything from it upwards, type 1 only
    // the current ones among those. With an empty drive, type 1 from 0010h returns just 0100h. A
    // type 2 request for a feature the drive lacks is no error: the header goes out alone.
    const bool wanted = rt == 2 ? f.code == startFeature : (f.code >= startFeature && (rt == 0 || f.current));
    if (wanted) d.insert(d.end(), f.bytes.begin(), f.bytes.end());
  }
  // The length leaves out its own four bytes, so a bare header reports 4.
  PutBe32(d, 0, static_cast<uint32_t>(d.size() - 4));
  c.data = std::move(d);
  c.Allocate(GetBe16(c.cdb, 7));
}

void VirtualDriveImpl::GetPerformance(Command& c) {
  const uint8_t type = c.cdb[10];
  const uint32_t maxDescriptors = GetBe16(c.cdb, 8);
  const DriveProfile& p = model_.drive;
  // Type 00h fails without a disc, so the fallback end address can only reach the write speed
  // descriptors.
  const uint32_t endLba = discLoaded_ ? static_cast<uint32_t>(model_.disc.LeadOut() - 1) : 359849;
  std::vector<uint8_t> d(8, 0);
  if (type == 0x00) {
    // Comes before the disc test: a read-only drive with no disc reports an invalid field, not a
    // missing medium.
    if ((c.cdb[1] & 0x04) != 0 && !p.writable) {  // write performance of a read-only drive
      c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
      return;
    }
    if (!discLoaded_) {
      c.Fail(mmc::SenseKey::NotReady, mmc::asc::kMediumNotPresent);
      return;
    }
    if (maxDescriptors > 0) {
      // One nominal descriptor: constant angular velocity up to the maximum speed at the rim.
      std::vector<uint8_t> e(16, 0);
      // The speed at the start is 40% of the maximum. The multiplication has to come before the
      // division, since 4 / 10 alone is 0 in integers.
      PutBe32(e, 4, p.maxReadSpeed * kKBPerX * 4 / 10);
      PutBe32(e, 8, endLba);
      PutBe32(e, 12, p.maxReadSpeed * kKBPerX);
      d.insert(d.end(), e.begin(), e.end());
    }
  } else if (type == 0x03) {
    const std::vector<uint32_t> speeds = WriteSpeedsDescending(p);
    // Fastest first, so a small descriptor limit drops the slowest speeds. A read-only drive
    // returns the header alone.
    for (size_t i = 0; i < speeds.size() && i < maxDescriptors; ++i) {
      std::vector<uint8_t> e(16, 0);
      e[0] = 0x00;  // CLV, not exact
      PutBe32(e, 4, endLba);
      PutBe32(e, 8, p.maxReadSpeed * kKBPerX);
      PutBe32(e, 12, speeds[i] * kKBPerX);
      d.insert(d.end(), e.begin(), e.end());
    }
  } else {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  // One 16-byte descriptor gives 8 + 16 - 4 = 20. The command carries a descriptor limit instead
  // of an allocation length, which is why no Allocate call follows.
  PutBe32(d, 0, static_cast<uint32_t>(d.size() - 4));
  c.data = std::move(d);
}

}  // namespace kestrune::emu
