// Where every sector of a virtual disc lies: the session layout of a disc described by tracks
// (pregaps, the lead-out, the gap between sessions) and the lookup of an LBA's track, index and
// relative time, which the sector content, the subchannel and the TOC all follow.
#pragma once

#include <cstdint>
#include <string>

#include "emu/model/disc_model.hpp"

namespace kestrune::emu {

// Computes pregapStart/start/end of every track of disc.sessionTracks, flattens them into
// disc.tracks and fills disc.sessions:
// - track 1 starts at firstTrackStart (or its own pregap); LBA 0 up to it is its pregap;
// - a track's pregap (INDEX 00) lies between the previous track's end and its INDEX 01; it
//   defaults to 150 frames after a data track, else 0;
// - a later session's first INDEX 01 lies 11,400 frames (lead-out, lead-in and a 2-second pregap)
//   after the previous session's lead-out; a longer pregap moves it further.
// Returns false with a message naming the field when the disc does not fit a CD.
bool LayOutDisc(Disc& disc, std::string& error);

// Checks an already laid-out disc (from a CUE sheet) for the limits of a CD and fills sessions.
bool FinishImageLayout(Disc& disc, std::string& error);

enum class Region : uint8_t {
  LeadIn,   // the lead-in of a session (before LBA -150, or between sessions)
  Track,    // a track's pregap (index 0, also LBA -150..-1 for track 1) or its body
  LeadOut,  // after a session's last track
};

struct Position {
  Region region = Region::LeadOut;
  size_t track = 0;      // Track: the track; LeadOut: the session's last track; LeadIn: the session's first
  size_t session = 0;    // index into disc.sessions
  int index = 1;         // Track: 0 in the pregap, 1.. after INDEX 01
  int64_t relative = 0;  // frames: counting down to INDEX 01 in a pregap, up from INDEX 01, from the
                         // lead-out start, or from the lead-in start
};

Position Locate(const Disc& disc, int64_t lba);

// The sector's kind as a drive sees it: audio, or a data mode (lead areas follow the adjacent track).
TrackType SectorTypeAt(const Disc& disc, const Position& where);

}  // namespace kestrune::emu
