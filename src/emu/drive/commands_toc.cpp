// What the drive reads from the lead-in and the Q subchannel: READ TOC/PMA/ATIP (TOC, session
// information, full TOC, ATIP, CD-TEXT), READ SUB-CHANNEL (position, MCN, ISRC), READ CAPACITY.
#include "emu/drive/virtual_drive_impl.hpp"
#include "emu/model/disc_layout.hpp"
#include "emu/model/subchannel.hpp"

namespace kestrune::emu {

namespace {

// Writes four bytes at a position d must already have. The MSF form is plain binary, not BCD,
// after a zero byte; LbaToMsf is for addresses on the disc, where LBA 0 is 00:02:00.
void PutAddress(std::vector<uint8_t>& d, size_t at, int64_t lba, bool msf) {
  if (msf) {
    const Msf m = LbaToMsf(lba);
    d[at] = 0;
    d[at + 1] = static_cast<uint8_t>(m.minute);
    d[at + 2] = static_cast<uint8_t>(m.second);
    d[at + 3] = static_cast<uint8_t>(m.frame);
  } else {
    PutBe32(d, at, static_cast<uint32_t>(lba));
  }
}

// Relative address in a track: negative in the pregap (LBA form), counting down there (MSF form).
void PutRelative(std::vector<uint8_t>& d, size_t at, int64_t relative, bool msf) {
  // A distance has no two-second offset, hence FramesToMsf. The MSF form drops the sign while the
  // LBA form keeps it in two's complement: -75 becomes 00:01:00 or 0xFFFFFFB5.
  if (msf) {
    const Msf m = FramesToMsf(relative < 0 ? -relative : relative);
    d[at] = 0;
    d[at + 1] = static_cast<uint8_t>(m.minute);
    d[at + 2] = static_cast<uint8_t>(m.second);
    d[at + 3] = static_cast<uint8_t>(m.frame);
  } else {
    PutBe32(d, at, static_cast<uint32_t>(relative));
  }
}

// Appends one 11-byte entry. ADR takes the high half of the second byte and control the low half,
// so ADR 1 with control 4 gives 0x14. What p means depends on the point: a start address for a
// track, but a track number in its minute for A0 and A1.
void AddFullTocEntry(std::vector<uint8_t>& d, int session, uint8_t adr, uint8_t control, uint8_t point,
                     Msf atime, Msf p, uint8_t zero = 0) {
  d.insert(d.end(), {static_cast<uint8_t>(session), static_cast<uint8_t>((adr << 4) | control), 0x00, point,
                     static_cast<uint8_t>(atime.minute), static_cast<uint8_t>(atime.second),
                     static_cast<uint8_t>(atime.frame), zero, static_cast<uint8_t>(p.minute),
                     static_cast<uint8_t>(p.second), static_cast<uint8_t>(p.frame)});
}

}  // namespace

// Lists the tracks from fromTrack on, then the lead-out. Track 0 gives all of them and 0xAA the
// lead-out alone. A number past the last track sets ok to false, which ReadToc turns into an
// invalid field error. The disc must have at least one track.
std::vector<uint8_t> VirtualDriveImpl::TocFormat0(bool msf, int fromTrack, bool& ok) const {
  const Disc& disc = model_.disc;
  std::vector<uint8_t> d(4, 0);
  // First and last track describe the whole disc, even when fromTrack leaves some out of the list.
  d[2] = static_cast<uint8_t>(disc.tracks.front().number);
  d[3] = static_cast<uint8_t>(disc.tracks.back().number);
  ok = true;
  if (fromTrack != 0xAA && fromTrack > disc.tracks.back().number) {
    ok = false;
    return {};
  }
  auto add = [&](uint8_t control, int number, int64_t lba) {
    // The offset is taken before the vector grows; resize zeroes the new entry, so its reserved
    // bytes need no writing.
    const size_t at = d.size();
    d.resize(at + 8, 0);
    d[at + 1] = static_cast<uint8_t>(0x10 | control);
    d[at + 2] = static_cast<uint8_t>(number);
    PutAddress(d, at + 4, lba, msf);
  };
  if (fromTrack != 0xAA) {
    for (const Track& t : disc.tracks) {
      if (t.number >= fromTrack) add(t.Control(), t.number, t.start);
    }
  }
  // The lead-out has no track of its own and takes the control bits of the last one.
  add(disc.tracks.back().Control(), 0xAA, disc.LeadOut());
  // Three tracks and the lead-out make 4 + 4 * 8 = 36 bytes, so 34 is stored.
  PutBe16(d, 0, static_cast<uint32_t>(d.size() - 2));
  return d;
}

// Each format builds its whole answer in d and leaves the switch by break; every refusal returns
// at once, so c.data is only set on success.
void VirtualDriveImpl::ReadToc(Command& c) {
  const bool msf = (c.cdb[1] & 0x02) != 0;
  uint8_t format = c.cdb[2] & 0x0F;
  // Two bits reach only formats 0 to 3 (0x80 gives 2), so ATIP and CD-TEXT can be asked for
  // through byte 2 alone.
  if (format == 0) format = c.cdb[9] >> 6;  // the older place of the format field
  const uint8_t number = c.cdb[6];
  const size_t allocation = GetBe16(c.cdb, 7);
  const auto& rejected = model_.drive.rejectedTocFormats;
  // Tested once the format is settled, so a rejected format is refused whichever field named it.
  if (std::find(rejected.begin(), rejected.end(), format) != rejected.end()) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  const Disc& disc = model_.disc;
  std::vector<uint8_t> d;
  switch (format) {
    case 0: {
      bool ok = false;
      d = TocFormat0(msf, number, ok);
      if (!ok) {
        c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
        return;
      }
      break;
    }
    case 1: {
      const SessionInfo& last = disc.sessions.back();
      // A session's firstTrack and lastTrack are indexes into disc.tracks, not track numbers; the
      // number sent comes from the track itself.
      const Track& first = disc.tracks[last.firstTrack];
      d.assign(12, 0);
      PutBe16(d, 0, 10);
      d[2] = 1;
      d[3] = static_cast<uint8_t>(disc.sessions.size());
      d[5] = static_cast<uint8_t>(0x10 | first.Control());
      d[6] = static_cast<uint8_t>(first.number);
      PutAddress(d, 8, first.start, msf);
      break;
    }
    case 2: {
      // In this format the byte is a session number, the first one wanted.
      if (number > disc.sessions.size()) {
        c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
        return;
      }
      d.assign(4, 0);
      d[2] = 1;
      d[3] = static_cast<uint8_t>(disc.sessions.size());
      // 0 and 1 both start at the first session; 0 is handled apart because subtracting 1 from it
      // would wrap around.
      for (size_t s = number == 0 ? 0 : number - 1u; s < disc.sessions.size(); ++s) {
        const SessionInfo& info = disc.sessions[s];
        const Track& first = disc.tracks[info.firstTrack];
        const Track& last = disc.tracks[info.lastTrack];
        const int session = info.number;
        // One Mode 2 track is enough to mark the session as XA. The + 1 is needed because
        // lastTrack is inclusive.
        const bool xa = std::any_of(disc.tracks.begin() + static_cast<std::ptrdiff_t>(info.firstTrack),
                                    disc.tracks.begin() + static_cast<std::ptrdiff_t>(info.lastTrack) + 1,
                                    [](const Track& t) { return t.type == TrackType::Mode2; });
        // A0 and A1 carry the first and last track number in the minute field, and A0 the disc
        // type in the second field. The session's lead-out follows as A2, then its tracks.
        AddFullTocEntry(d, session, 1, first.Control(), 0xA0, {}, {first.number, xa ? 0x20 : 0x00, 0});
        AddFullTocEntry(d, session, 1, last.Control(), 0xA1, {}, {last.number, 0, 0});
        AddFullTocEntry(d, session, 1, last.Control(), 0xA2, {}, LbaToMsf(info.leadOut));
        for (size_t t = info.firstTrack; t <= info.lastTrack; ++t) {
          const Track& track = disc.tracks[t];
          AddFullTocEntry(d, session, 1, track.Control(), static_cast<uint8_t>(track.number), {},
                          LbaToMsf(track.start));
        }
        // Only a session with another after it gets a B0 entry, so a single-session disc has none.
        if (s + 1 < disc.sessions.size()) {
          // B0: where the next program area may start, one pointer of mode 5, the outermost lead-out.
          const Track& next = disc.tracks[disc.sessions[s + 1].firstTrack];
          AddFullTocEntry(d, session, 5, 0x04, 0xB0, LbaToMsf(next.pregapStart), {79, 59, 74}, 1);
        }
      }
      // One session of two tracks has five entries: 4 + 5 * 11 = 59 bytes, stored as 57.
      PutBe16(d, 0, static_cast<uint32_t>(d.size() - 2));
      break;
    }
    case 3:
    case 4: {
      if (disc.profile == DiscProfile::CdRom) {  // pressed discs have no PMA or ATIP
        c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
        return;
      }
      if (format == 3) {
        // A length of 2 covers just the rest of the header: the PMA is reported as present but
        // without entries.
        d.assign(4, 0);
        PutBe16(d, 0, 2);
        break;
      }
      d.assign(28, 0);
      PutBe16(d, 0, 26);
      d[4] = 0x50;  // indicative writing power
      d[6] = static_cast<uint8_t>(disc.profile == DiscProfile::CdRw ? 0x40 : 0x00);
      d[8] = 97;  // start of the lead-in 97:27:00
      d[9] = 27;
      d[12] = 79;  // last possible start of the lead-out 79:59:74
      d[13] = 59;
      d[14] = 74;
      break;
    }
    case 5: {
      if (!model_.drive.cdTextReading) {
        c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
        return;
      }
      d.assign(4, 0);
      // The packs follow the header as they are stored; with none, the answer is a bare header of
      // length 2.
      d.insert(d.end(), cdText_.begin(), cdText_.end());
      PutBe16(d, 0, static_cast<uint32_t>(d.size() - 2));
      break;
    }
    default:
      c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
      return;
  }
  c.data = std::move(d);
  c.Allocate(allocation);
}

// Answers from the model without reading a sector, so it moves no head and costs no read time. The
// format is checked even when no Q data is asked for.
void VirtualDriveImpl::ReadSubChannel(Command& c) {
  const bool msf = (c.cdb[1] & 0x02) != 0;
  const bool subQ = (c.cdb[2] & 0x40) != 0;
  const uint8_t format = c.cdb[3];
  const uint8_t trackNumber = c.cdb[6];
  const size_t allocation = GetBe16(c.cdb, 7);
  const Disc& disc = model_.disc;
  if (format < 1 || format > 3) {
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  const Track* track = nullptr;
  // Finding the track here is what lets the ISRC branch below use the pointer without a test of
  // its own.
  if (format == 3) {
    for (const Track& t : disc.tracks) {
      if (t.number == trackNumber) track = &t;
    }
    if (track == nullptr) {
      c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
      return;
    }
  }
  std::vector<uint8_t> d(4, 0);
  d[1] = 0x15;  // no current audio status to return
  // Without the SubQ bit only the four-byte header goes out, with a data length of 0.
  if (subQ) {
    if (format == 1) {
      d.resize(16, 0);
      d[4] = 0x01;
      // Reads leave head_ one past the sector they read, and a seek leaves it on its target, so
      // this is the position reported.
      const Position where = Locate(disc, head_);
      const Track& t = disc.tracks[where.track];
      d[5] = static_cast<uint8_t>(0x10 | t.Control());
      // Track 0 stands for a position that is neither in a track nor in the lead-out.
      d[6] = static_cast<uint8_t>(where.region == Region::Track     ? t.number
                                  : where.region == Region::LeadOut ? 0xAA
                                                                    : 0);
      d[7] = static_cast<uint8_t>(where.region == Region::Track ? where.index : 1);
      PutAddress(d, 8, head_, msf);
      // Inside a track the distance counts from its start and goes negative before it: start 1000
      // and head 925 give -75. Elsewhere Locate supplies the distance.
      const int64_t relative = where.region == Region::Track ? head_ - t.start : where.relative;
      PutRelative(d, 12, relative, msf);
    } else if (format == 2) {
      d.resize(24, 0);
      d[4] = 0x02;
      // Without a catalogue number the valid bit and the digits stay zero, and the command still
      // succeeds. A number that is present must have its 13 digits.
      if (!disc.mcn.empty()) {
        d[8] = 0x80;
        for (size_t i = 0; i < 13; ++i) d[9 + i] = static_cast<uint8_t>(disc.mcn[i]);
      }
    } else {
      d.resize(24, 0);
      d[4] = 0x03;
      d[5] = static_cast<uint8_t>(0x30 | track->Control());
      d[6] = static_cast<uint8_t>(track->number);
      // Only audio tracks report an ISRC; for a data track the valid bit stays clear even if the
      // model holds a code. A code needs 12 characters.
      if (!track->isrc.empty() && track->IsAudio()) {
        d[8] = 0x80;
        for (size_t i = 0; i < 12; ++i) d[9 + i] = static_cast<uint8_t>(track->isrc[i]);
      }
    }
  }
  // This length leaves out the whole four-byte header: 12 for the position, 20 for MCN or ISRC.
  PutBe16(d, 2, static_cast<uint32_t>(d.size() - 4));
  c.data = std::move(d);
  c.Allocate(allocation);
}

void VirtualDriveImpl::ReadCapacity(Command& c) {
  c.data.assign(8, 0);
  // The field holds the last address, not a count: a lead-out at 1000 gives 999. The block size is
  // 2048 even for an audio disc, matching what READ(10) delivers.
  PutBe32(c.data, 0, static_cast<uint32_t>(model_.disc.LeadOut() - 1));
  PutBe32(c.data, 4, 2048);
}

// The standard disc information: a finalised disc, every session closed, nothing more to write.
void VirtualDriveImpl::ReadDiscInformation(Command& c) {
  if ((c.cdb[1] & 0x07) != 0) {  // track resources and POW resources: recordable media only
    c.Fail(mmc::SenseKey::IllegalRequest, mmc::asc::kInvalidFieldInCdb);
    return;
  }
  const Disc& disc = model_.disc;
  const SessionInfo& last = disc.sessions.back();
  const int firstTrack = disc.tracks.front().number;
  // The session stores indexes, so the numbers have to be looked up in the track list.
  const int lastSessionFirst = disc.tracks[last.firstTrack].number;
  const int lastSessionLast = disc.tracks[last.lastTrack].number;
  const auto sessions = static_cast<int>(disc.sessions.size());
  std::vector<uint8_t> d(34, 0);
  PutBe16(d, 0, 32);
  const bool erasable = disc.profile == DiscProfile::CdRw;
  // A CD-RW gives 0x1E and any other disc 0x0E.
  d[2] = static_cast<uint8_t>((erasable ? 0x10 : 0) | 0x0C | 0x02);  // last session complete, disc complete
  d[3] = static_cast<uint8_t>(firstTrack);
  d[4] = static_cast<uint8_t>(sessions);
  d[5] = static_cast<uint8_t>(lastSessionFirst);
  d[6] = static_cast<uint8_t>(lastSessionLast);
  d[8] = sessions > 1 ? 0x20 : 0x00;  // CD-ROM XA for a disc of several sessions, else CD-DA or CD-ROM
  // Bytes 9 to 11 are the high halves of the values in bytes 4 to 6.
  d[9] = static_cast<uint8_t>(sessions >> 8);
  d[10] = static_cast<uint8_t>(lastSessionFirst >> 8);
  d[11] = static_cast<uint8_t>(lastSessionLast >> 8);
  PutBe32(d, 16, 0xFFFFFFFF);  // no next session can be written
  PutBe32(d, 20, 0xFFFFFFFF);
  c.data = std::move(d);
  c.Allocate(GetBe16(c.cdb, 7));
}

}  // namespace kestrune::emu
