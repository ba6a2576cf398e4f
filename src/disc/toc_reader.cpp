/*
 * Turns the drive's READ TOC answers into the track table and runs the whole read of a disc.
 * ReadToc asks for the session information, the TOC and the full TOC; the parsers work on the
 * received bytes alone, and ParseToc joins the TOC with a track-to-session map that has to be
 * ready first. The caller's DiscToc is written after the parse has succeeded, so a refused answer
 * leaves it as it was. ReadDisc then passes the finished table to ScanPregaps and, unless
 * cancelled, to DetectHiddenTrack.
 */
#include "disc/toc_reader.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "disc/cd_capacity.hpp"
#include "drive/bytes.hpp"
#include "drive/cdb.hpp"

namespace kestrune::disc {

namespace {

using drive::GetBe16;
using drive::GetBe32;

constexpr size_t kTocDescriptorBytes = 8;
constexpr size_t kFullTocDescriptorBytes = 11;
constexpr uint8_t kControlData = 0x04;
constexpr uint8_t kControlPreEmphasis = 0x01;
constexpr uint16_t kPregapSearchSpeed = 704;  // 4x: subchannel reads stay reliable

// Each call resizes and zeroes the buffer, so nothing of an earlier answer remains behind a short
// one. An answer needed after the next request has to be copied out first.
drive::CommandResult ReadTocFormat(drive::ScsiDrive& d, uint8_t format, uint16_t allocation,
                                   std::vector<uint8_t>& buffer) {
  buffer.assign(allocation, 0);
  const drive::Cdb10 cdb = drive::ReadTocCdb(format, 0, allocation);
  return drive::SendCommandWithSense(d, cdb, buffer, drive::DataDirection::FromDevice);
}

}  // namespace

SessionMap DefaultSessionMap() {
  SessionMap m;
  m.fill(1);
  return m;
}

SessionMap ParseFullTocSessions(std::span<const uint8_t> response) {
  SessionMap map = DefaultSessionMap();
  if (response.size() < 4) return map;
  // The smallest of three bounds: the announced length plus its own two bytes, the allocation and
  // the bytes given. An announced 46 gives 48, which holds four descriptors from byte 4.
  const size_t limit =
      std::min<size_t>({size_t{GetBe16(response, 0)} + 2, kFullTocAllocation, response.size()});
  for (size_t pos = 4; pos + kFullTocDescriptorBytes <= limit; pos += kFullTocDescriptorBytes) {
    // Byte 3 is the POINT field and byte 0 the session number. Points above 99, such as 0xA0
    // (160), describe the session itself and would index past the map.
    const uint8_t point = response[pos + 3];
    if (point >= 1 && point <= 99) map[point] = response[pos];
  }
  return map;
}

std::optional<int32_t> ParseSessionCount(std::span<const uint8_t> response) {
  // A last session below the first would give a count of zero or less; first 1 and last 2 give 2.
  if (response.size() < 4 || response[3] < response[2]) return std::nullopt;
  return response[3] - response[2] + 1;
}

std::optional<LastSession> ParseLastSession(std::span<const uint8_t> response) {
  // Header, then one descriptor: its byte 2 is the first track of the last complete session.
  if (response.size() < 8 || size_t{GetBe16(response, 0)} + 2 < 8) return std::nullopt;
  const uint8_t firstSession = response[2];
  const uint8_t lastSession = response[3];
  const uint8_t track = response[6];
  if (firstSession == 0 || lastSession < firstSession || track < 1 || track > 99) return std::nullopt;
  return LastSession{lastSession, track};
}

SessionMap SessionMapFromLastSession(const LastSession& last) {
  SessionMap map = DefaultSessionMap();
  for (uint32_t n = last.firstTrack; n < map.size(); ++n) map[n] = last.session;
  return map;
}

bool MapsSeveralSessions(const SessionMap& map) {
  return std::any_of(map.begin() + 1, map.end(), [](int32_t s) { return s != 1; });
}

// Checks the header and the length first, then builds the entries in one pass. Each rejection
// leaves an error text and an empty track list, so half a table is not handed on.
ParsedToc ParseToc(std::span<const uint8_t> response, const SessionMap& sessions) {
  ParsedToc toc;
  if (response.size() < 4) {
    toc.error = "TOC answer shorter than its header";
    return toc;
  }
  const uint16_t dataLength = GetBe16(response, 0);
  const int first = response[2];
  const int last = response[3];
  if (dataLength <= 1) {
    toc.error = "TOC data length too small";
    return toc;
  }
  if (first < 1 || last > 99 || last < first || static_cast<uint32_t>(last - first) > kMaxTrackSpan) {
    toc.error = "TOC track numbers out of range (first " + std::to_string(first) + ", last " +
                std::to_string(last) + ")";
    return toc;
  }
  const size_t count = static_cast<size_t>(last - first + 1);
  // Tracks 1 to 12 need 4 + 8 * 13 = 108 bytes, so the announced length has to be at least 106.
  const size_t needed = 4 + kTocDescriptorBytes * (count + 1);  // the lead-out descriptor too
  const size_t available = std::min<size_t>(size_t{dataLength} + 2, response.size());
  if (needed > available) {
    toc.error = "TOC descriptors missing";
    return toc;
  }
  // Descriptor j keeps its address in its bytes 4 to 7, and j = count is the lead-out. The length
  // check above is what keeps these reads inside the answer.
  auto startOf = [&](size_t j) { return GetBe32(response, 4 + kTocDescriptorBytes * j + 4); };
  // Every track lies before the lead-out (checked below), so this bounds the whole table.
  if (startOf(count) > kLastCdLba) {
    toc.error = BeyondCdText("the lead-out", startOf(count));
    return toc;
  }
  for (size_t j = 0; j < count; ++j) {
    const size_t at = 4 + kTocDescriptorBytes * j;
    const uint8_t control = response[at + 1] & 0x0F;
    TrackEntry t;
    t.number = response[at + 2];
    // Every later step (session map, CUE sheet, file names) takes the number as the track's own.
    if (t.number != static_cast<uint32_t>(first) + j) {
      toc.tracks.clear();
      toc.error = "TOC entry " + std::to_string(j + 1) + " is numbered " + std::to_string(t.number) +
                  " instead of " + std::to_string(first + static_cast<int>(j));
      return toc;
    }
    t.start = startOf(j);
    const uint32_t next = startOf(j + 1);
    // A track cannot end before it starts; such a TOC is corrupt (and would wrap `end` around).
    if (next <= t.start) {
      toc.tracks.clear();
      toc.error = "track " + std::to_string(t.number) + " starts at LBA " + std::to_string(t.start) +
                  (j + 1 == count ? ", not before the lead-out at LBA " + std::to_string(next)
                                  : ", not before track " + std::to_string(t.number + 1) + " at LBA " +
                                        std::to_string(next));
      return toc;
    }
    // The end is inclusive: a next start of 15000 gives 14999. For the last track of a session
    // this still takes in the gap before the next session, which LastSectorOf leaves out.
    t.end = next - 1;
    t.pregapStart = t.start;
    t.data = (control & kControlData) != 0;
    t.audio = !t.data;
    t.preEmphasis = (control & kControlPreEmphasis) != 0;
    // The number is within 1 to 99 by the checks above, so it fits the map's 100 entries.
    t.session = sessions[t.number];
    toc.tracks.push_back(std::move(t));
  }
  toc.leadOut = startOf(count);
  return toc;
}

bool ReadToc(drive::ScsiDrive& d, DiscToc& toc, std::string* error) {
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  std::vector<uint8_t> buffer;

  // Both stay empty when the request fails; the read goes on without session information.
  std::optional<int32_t> sessionCount;
  std::optional<LastSession> lastSession;
  drive::CommandResult r = ReadTocFormat(d, drive::toc_format::kSessionInfo, 12, buffer);
  if (r.Succeeded()) {
    sessionCount = ParseSessionCount(drive::ReceivedBytes(buffer, r));
    lastSession = ParseLastSession(drive::ReceivedBytes(buffer, r));
  }

  r = ReadTocFormat(d, drive::toc_format::kToc, kTocAllocation, buffer);
  if (!r.Succeeded()) return false;  // no disc, or a drive that says why in its sense
  // Copied because the full TOC request below reuses the buffer.
  const std::vector<uint8_t> tocAnswer(buffer.begin(),
                                       buffer.begin() + std::min<size_t>(r.transferred, buffer.size()));

  // Enhanced CDs put the data track in a second session. The full TOC says which session holds
  // each track; many older drives refuse it, and then the session information still names the
  // last session's first track.
  SessionMap sessions = DefaultSessionMap();
  r = ReadTocFormat(d, drive::toc_format::kFullToc, kFullTocAllocation, buffer);
  if (r.Succeeded()) sessions = ParseFullTocSessions(drive::ReceivedBytes(buffer, r));
  // Falls back on the session information when the full TOC failed or left all tracks in session 1
  // although more than one session is reported.
  if (!MapsSeveralSessions(sessions) && sessionCount && *sessionCount > 1 && lastSession)
    sessions = SessionMapFromLastSession(*lastSession);

  ParsedToc parsed = ParseToc(tocAnswer, sessions);
  if (!parsed.ok()) return fail(parsed.error);
  toc.tracks = std::move(parsed.tracks);
  toc.leadOut = parsed.leadOut;
  if (sessionCount) toc.sessionCount = *sessionCount;
  return true;
}

DiscReadResult ReadDisc(drive::ScsiDrive& d, DiscToc& toc, const DiscReadObserver& observer,
                        const CancelCheck& cancelled) {
  DiscReadResult result;
  if (!ReadToc(d, toc, &result.tocError)) return result;
  result.trackCount = toc.tracks.size();
  if (observer.pregapSearchStarted) observer.pregapSearchStarted();
  drive::SetReadSpeed(d, kPregapSearchSpeed);
  result.pregaps = ScanPregaps(d, toc, observer.pregapExamined, cancelled);
  drive::SetReadSpeed(d, drive::kMaxReadSpeed);
  if (result.pregaps.outcome == Outcome::Cancelled) {
    result.outcome = Outcome::Cancelled;
    return result;
  }
  // Has to follow ScanPregaps, which sets track 1's pregapStart as well and would replace a 0
  // stored here.
  result.hiddenTrack = DetectHiddenTrack(d, toc);
  result.outcome = Outcome::Done;
  return result;
}

bool ReadDisc(drive::ScsiDrive& d, DiscToc& toc) {
  return ReadDisc(d, toc, {}, {}).outcome == Outcome::Done;
}

}  // namespace kestrune::disc
