// A copy settled before it is done: every answer of the menu's dialogue, or every flag of the
// command line, in one record. The copy itself (RunCopy) takes it and asks nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "disc/rip_plan.hpp"
#include "identity/release_metadata.hpp"
#include "rip/copy_log.hpp"
#include "rip/engine.hpp"
#include "rip/engine_report.hpp"
#include "rip/secure_extraction.hpp"

namespace kestrune::rip {

// The per-track files after the save: none, one of the formats, or the observer is asked once the
// image is saved (the menu's question).
enum class TrackFilesChoice { None, Flac, Wav, Ask };

struct CopyRequest {
  disc::RipOptions options;  // session, subchannel, pregaps, C2 use, read offset, cache defeat
  EngineKind kind = EngineKind::Secure;
  SecureRipSettings secure;  // mode Off unless kind is Secure
  ErrorMode errorMode = ErrorMode::FillSilence;
  int32_t speed = 0;        // 0: maximum, otherwise the multiplier
  bool setSpeed = false;    // RunCopy sets it first (the menu's dialogue sets it when it is answered)
  ReadOffsetRecord offset;  // how options.readOffset was found
  // The tracks to read, planned once (disc::PlanRip of the disc and options) and handed on to the
  // engine, the image and the logs.
  std::vector<disc::PlannedTrack> plan;
  std::string base;        // the path of every output file without its extension
  bool overwrite = false;  // replace files of an earlier copy without asking the observer
  TrackFilesChoice trackFiles = TrackFilesChoice::None;
  bool eject = true;  // after a successful save
  // The MusicBrainz release chosen for the disc (empty: none); its names are already in the disc
  // record handed to RunCopy, its identifiers go into the tags and the rip log.
  identity::ReleaseMetadata release;
  std::string nameTemplate;  // the track files' names ("" for "<base> - NN - <Title>")
};

}  // namespace kestrune::rip
