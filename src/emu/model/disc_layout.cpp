/*
 * Places tracks on absolute LBAs and, for a given LBA, finds the region, track, index and relative
 * time. LayOutDisc derives everything from sessionTracks, whereas FinishImageLayout takes tracks
 * that already have positions and wraps them in one session; both finish with the same limit
 * check. Locate depends on the tracks and sessions they leave behind, so a layout must come before
 * any lookup, and SectorTypeAt works on the Position that Locate returned.
 */
#include "emu/model/disc_layout.hpp"

#include <algorithm>

namespace kestrune::emu {

namespace {

constexpr int64_t kDefaultPregapAfterData = 150;
constexpr int64_t kStandardSessionPregap = 150;

// LeadOut() reads the last session, so both callers fill disc.sessions before calling this.
bool CheckLimits(Disc& disc, std::string& error) {
  if (disc.tracks.empty()) {
    error = "disc: no tracks";
    return false;
  }
  if (disc.tracks.size() > 99) {
    error = "disc: more than 99 tracks";
    return false;
  }
  // Absolute time must stay below 100 minutes through the lead-out.
  if (disc.LeadOut() + kMsfOrigin + kLeadOutFrames > kLastAbsoluteFrame + 1) {
    error = "disc: the disc with its lead-out is longer than 99:59:74";
    return false;
  }
  return true;
}

}  // namespace

bool LayOutDisc(Disc& disc, std::string& error) {
  disc.tracks.clear();
  disc.sessions.clear();
  int64_t cursor = 0;  // first LBA after the previous track
  for (size_t s = 0; s < disc.sessionTracks.size(); ++s) {
    SessionInfo info;
    info.number = static_cast<int>(s) + 1;
    info.firstTrack = disc.tracks.size();
    for (size_t t = 0; t < disc.sessionTracks[s].size(); ++t) {
      Track track = disc.sessionTracks[s][t];
      track.session = info.number;
      if (disc.tracks.empty()) {
        // A firstTrackStart of 2400 makes LBA 0 to 2399 the pregap; without one, track 1's own
        // pregap counts, and its default of -1 becomes 0.
        int64_t first =
            disc.firstTrackStart >= 0 ? disc.firstTrackStart : std::max<int64_t>(track.pregapFrames, 0);
        track.pregapStart = 0;
        track.start = first;
      } else if (t == 0) {
        const int64_t pregap = track.pregapFrames >= 0 ? track.pregapFrames : kStandardSessionPregap;
        const int64_t leadOut = disc.sessions.back().leadOut;
        // The session gap already includes a standard pregap, so only the excess moves INDEX 01: a
        // pregap of 225 shifts it by 75 frames, while one of 100 leaves it alone and just makes
        // pregapStart later.
        track.start = leadOut + kSessionGapFrames + std::max<int64_t>(0, pregap - kStandardSessionPregap);
        track.pregapStart = track.start - pregap;
        info.leadInStart = leadOut + kLeadOutFrames;
      } else {
        const Track& previous = disc.tracks.back();
        const int64_t pregap =
            track.pregapFrames >= 0 ? track.pregapFrames : (previous.IsAudio() ? 0 : kDefaultPregapAfterData);
        track.pregapStart = cursor;
        track.start = cursor + pregap;
      }
      // The end is inclusive: start 2400 and length 9000 give end 11399 and cursor 11400, so a
      // next track with a pregap of 150 starts at 11550.
      track.end = track.start + track.lengthFrames - 1;
      cursor = track.end + 1;
      disc.tracks.push_back(std::move(track));
    }
    info.lastTrack = disc.tracks.size() - 1;
    info.leadOut = cursor;
    disc.sessions.push_back(info);
  }
  return CheckLimits(disc, error);
}

// The tracks must keep session number 1, because Locate uses it to index the single entry made
// here.
bool FinishImageLayout(Disc& disc, std::string& error) {
  disc.sessions.clear();
  if (!disc.tracks.empty()) {
    SessionInfo info;
    info.firstTrack = 0;
    info.lastTrack = disc.tracks.size() - 1;
    info.leadOut = disc.tracks.back().end + 1;
    disc.sessions.push_back(info);
  }
  return CheckLimits(disc, error);
}

Position Locate(const Disc& disc, int64_t lba) {
  Position p;
  const auto& tracks = disc.tracks;
  if (tracks.empty()) return p;
  if (lba < kFirstReadableLba) {
    p.region = Region::LeadIn;
    p.track = 0;
    p.session = 0;
    p.relative = lba - (kFirstReadableLba - kLeadInFrames);
    return p;
  }
  // The last track whose pregap starts at or before the LBA (track 1's reaches back to LBA -150).
  auto it = std::upper_bound(tracks.begin() + 1, tracks.end(), lba,
                             [](int64_t value, const Track& t) { return value < t.pregapStart; });
  // The search begins at the second track, so the index cannot fall below 0 even for negative
  // LBAs.
  const size_t index = static_cast<size_t>(it - tracks.begin()) - 1;
  const Track& track = tracks[index];
  if (lba <= track.end) {
    p.region = Region::Track;
    p.track = index;
    p.session = static_cast<size_t>(track.session - 1);
    if (lba < track.start) {
      p.index = 0;
      // Counts down to 1 on the last pregap frame; 0 belongs to INDEX 01 itself.
      p.relative = track.start - lba;
    } else {
      p.index = 1;
      for (int64_t later : track.laterIndexes) {
        if (lba >= later) ++p.index;
      }
      p.relative = lba - track.start;
    }
    return p;
  }
  // After a session's last track: its lead-out, then the next session's lead-in.
  const size_t session = static_cast<size_t>(track.session - 1);
  const SessionInfo& info = disc.sessions[session];
  // Past this track's end with no later pregap begun, the LBA lies in a lead area.
  const bool lastSession = session + 1 >= disc.sessions.size();
  if (lastSession || lba < disc.sessions[session + 1].leadInStart) {
    p.region = Region::LeadOut;
    p.track = index;
    p.session = session;
    p.relative = lba - info.leadOut;
    return p;
  }
  p.region = Region::LeadIn;
  p.session = session + 1;
  p.track = disc.sessions[session + 1].firstTrack;
  p.relative = lba - disc.sessions[session + 1].leadInStart;
  return p;
}

TrackType SectorTypeAt(const Disc& disc, const Position& where) {
  if (disc.tracks.empty()) return TrackType::Audio;
  // The first lead-in counts as audio even when track 1 holds data.
  if (where.region == Region::LeadIn && where.session == 0) return TrackType::Audio;
  return disc.tracks[where.track].type;
}

}  // namespace kestrune::emu
