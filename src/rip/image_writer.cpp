/*
 * Turns a finished rip into a CUE sheet and completes the save, reporting the result on the
 * console. SaveImage drives it: it computes the disc's identifiers, prints them, builds the sheet
 * from the same TOC, options and left-out sectors the store worked with, and hands the text to the
 * store's Commit. BuildCueSheet walks the planned tracks once and carries a running frame position
 * that has to match the BIN, while the small helpers format times and keep disc text from breaking
 * a line. Only the store touches files; the code here holds no state between calls.
 */
#include "rip/image_writer.hpp"

#include <cstdio>
#include <iostream>
#include <vector>

#include "disc/cdtext.hpp"
#include "disc/rip_plan.hpp"
#include "platform/number_text.hpp"
#include "platform/output_file.hpp"
#include "platform/printable_text.hpp"
#include "rip/console_out.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

using platform::Hex8;
using platform::TwoDigits;

namespace {

// The lead-in of a session after the first: one minute.
constexpr uint32_t kLeadInFrames = 4500;
// The pregap of a session's first track: two seconds.
constexpr uint32_t kSessionPregapFrames = 150;

// The BIN's name as the CUE sheet refers to it: the base without its folder.
std::string FileNameOf(const std::string& base) {
  // Both separators count on every platform, so "rips/disc" and "rips\disc" each give "disc". A
  // name without a folder comes back whole.
  const size_t cut = base.find_last_of("/\\");
  return cut == std::string::npos ? base : base.substr(cut + 1);
}

}  // namespace

// The ranges are spelled out in ASCII, so the locale has no say and bytes of 0x80 and above are
// refused. A code written with hyphens fails too, and an empty one would leave a bare ISRC
// directive.
bool IsWritableIsrc(const std::string& isrc) {
  if (isrc.empty()) return false;
  for (const char c : isrc) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

// A second has 75 frames and a minute 4,500. 6,749 frames give 1 minute, 89 % 60 = 29 seconds and
// 6,749 % 75 = 74 frames: "01:29:74". The largest uint32_t needs six minute digits, which still
// fits the buffer.
std::string FormatMsf(uint32_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

std::string CueText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Compared as a signed char, the bytes of a UTF-8 sequence would be negative and pass for
    // control characters; the cast keeps them in the text.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"') {
      out += '\'';
    } else if (byte < 0x20 || byte == 0x7F) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string CueCatalogLine(const disc::DiscToc& toc) {
  return disc::IsValidMcn(toc.mcn) ? "CATALOG " + toc.mcn : std::string();
}

std::vector<std::string> CueTrackLines(const disc::DiscToc& toc, const disc::TrackEntry& track) {
  std::vector<std::string> lines{"  TRACK " + TwoDigits(track.number) +
                                 (track.audio ? " AUDIO" : " MODE1/2352")};
  const size_t t = track.number;
  // The CD-TEXT lists are indexed by track number minus one. The test for t > 0 comes first
  // because t is unsigned and t - 1 would wrap for track 0; a list that is too short simply yields
  // no line.
  if (t > 0 && toc.trackTitles.size() >= t && !toc.trackTitles[t - 1].empty()) {
    lines.push_back("    TITLE \"" + CueText(toc.trackTitles[t - 1]) + "\"");
  }
  if (t > 0 && toc.trackPerformers.size() >= t && !toc.trackPerformers[t - 1].empty()) {
    lines.push_back("    PERFORMER \"" + CueText(toc.trackPerformers[t - 1]) + "\"");
  }
  if (IsWritableIsrc(track.isrc)) lines.push_back("    ISRC " + track.isrc);
  return lines;
}

std::string BuildCueSheet(const disc::DiscToc& toc, const disc::RipOptions& options,
                          const std::vector<uint32_t>& leftOut, const std::string& fileName,
                          const identity::AccurateRipDiscIds& ids) {
  std::string cue;
  auto line = [&cue](const std::string& text) { cue += text + "\r\n"; };
  if (const std::string catalog = CueCatalogLine(toc); !catalog.empty()) line(catalog);
  if (!toc.albumPerformer.empty()) line("PERFORMER \"" + CueText(toc.albumPerformer) + "\"");
  if (!toc.albumTitle.empty()) line("TITLE \"" + CueText(toc.albumTitle) + "\"");
  if (options.includeSubchannel) line("REM Subchannel in " + fileName + ".sub");
  line("REM DISCID " + Hex8(ids.cddbId));
  line("REM ACCURATERIPID " + Hex8(ids.id1) + "-" + Hex8(ids.id2));
  line("FILE \"" + CueText(fileName) + ".bin\" BINARY");

  // Positions follow the sectors as the image holds them: a sector left out of it moves every
  // later index one frame earlier.
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc, options);
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, leftOut);
  uint32_t position = 0;
  // An image of several sessions says where each begins, and what lies between them on the disc
  // but not in the BIN (lead-out, lead-in, the first track's pregap), as readers of multi-session
  // images expect.
  bool sessions = false;
  for (const disc::PlannedTrack& planned : plan)
    sessions = sessions || planned.track->session != plan[0].track->session;
  for (size_t p = 0; p < plan.size(); ++p) {
    const disc::PlannedTrack& planned = plan[p];
    const disc::TrackEntry& track = *planned.track;
    // The inner minimum keeps the unsigned subtraction from wrapping when pregapStart lies after
    // start; the gap is then 0.
    const uint32_t gap = track.start - std::min(track.pregapStart, track.start);
    if (sessions && (p == 0 || track.session != plan[p - 1].track->session)) {
      uint32_t leadOut = 0, leadIn = 0, pregap = 0;
      if (p > 0 && planned.firstLba > plan[p - 1].lastLba) {
        // The unread stretch is split from its end backwards: pregap, then lead-in, and what
        // remains is lead-out. With the last sector at 1,000 and the next session's track starting
        // at 12,401, between is 11,400: 150 for the pregap, 4,500 for the lead-in and 6,750
        // (01:30:00) for the lead-out. When the plan already begins before the track's start, no
        // pregap is taken off.
        uint32_t between = planned.firstLba - plan[p - 1].lastLba - 1;
        pregap = planned.firstLba == track.start ? std::min(between, kSessionPregapFrames) : 0;
        between -= pregap;
        leadIn = std::min(between, kLeadInFrames);
        leadOut = between - leadIn;
      }
      if (leadOut > 0) line("REM LEAD-OUT " + FormatMsf(leadOut));
      line("REM SESSION " + TwoDigits(static_cast<uint32_t>(std::max(track.session, 0))));
      if (leadIn > 0) line("REM LEAD-IN " + FormatMsf(leadIn));
      if (pregap > 0) line("REM PREGAP " + FormatMsf(pregap));
    }
    for (const std::string& text : CueTrackLines(toc, track)) line(text);
    // With the pregap in the BIN, INDEX 00 marks its first sector and position moves past it: at
    // 15,000 with 150 stored sectors, INDEX 00 is 03:20:00 and INDEX 01 is 03:22:00. Otherwise the
    // gap is only declared by PREGAP and must not move position, since the BIN does not hold it.
    if (options.pregapMode == disc::PregapMode::Include) {
      if (gap != 0) {
        line("    INDEX 00 " + FormatMsf(position));
        position += layout[p].pregapSectors;
      }
    } else if (gap != 0 && planned.tableIndex != 0) {
      line("    PREGAP " + FormatMsf(gap));
    }
    line("    INDEX 01 " + FormatMsf(position));
    position += layout[p].AfterIndex01();
  }
  return cue;
}

void PrintDiscIdentifiers(const identity::AccurateRipDiscIds& ids) {
  std::cout << "\n=== IMPORTANT: Original Disc AccurateRip IDs ===\n"
            << "These IDs are from the ORIGINAL disc TOC.\n"
            << "Burned copies will have DIFFERENT IDs but identical audio.\n"
            << "  Disc ID 1: " << Hex8(ids.id1) << "\n"
            << "  Disc ID 2: " << Hex8(ids.id2) << "\n"
            << "  CDDB ID:   " << Hex8(ids.cddbId) << "\n";
}

void ReportStoreFailure(const StoreFailure& failure) {
  // The message and the path share one line, and the reason follows in brackets only when there is
  // one.
  ui::PrintError(failure.what);
  ErrorStream() << platform::PrintableText(failure.path)
                << (failure.reason.empty() ? "" : " (" + platform::PrintableText(failure.reason) + ")")
                << "\n";
}

bool SaveImage(const disc::DiscToc& toc, ImageStore& store, const std::string& base) {
  const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(toc);
  PrintDiscIdentifiers(ids);
  const disc::RipOptions& options = store.Options();
  // A store that failed during the copy is not committed; the short circuit goes straight to the
  // report. Failure() is asked again inside because Commit may have set it just now.
  if (store.Failure() || !store.Commit(BuildCueSheet(toc, options, store.LeftOut(), FileNameOf(base), ids))) {
    if (store.Failure()) ReportStoreFailure(*store.Failure());
    if (!store.KeptAsPartial().empty()) {
      ui::PrintWarning(
          "The new copy is complete and kept under these names (rename them once the file is free):\n");
      for (const auto& [finalPath, keptPath] : store.KeptAsPartial())
        ErrorStream() << "  " << platform::PrintableText(keptPath) << "  ->  "
                      << platform::PrintableText(finalPath) << "\n";
    }
    return false;
  }
  // Said only once the sheet holds them.
  std::cout << "These IDs are saved in the .cue file for reference.\n";
  const std::string shown = platform::PrintableText(base);
  std::cout << "\n=== Files Created ===\n";
  std::cout << "  " << shown << ".bin\n";
  if (options.includeSubchannel) std::cout << "  " << shown << ".sub\n";
  std::cout << "  " << shown << ".cue\n";
  // These names come from the store, which knows which planned tracks got a pregap file; the
  // others are derived from base.
  for (const std::string& path : store.PregapFiles())
    std::cout << "  " << platform::PrintableText(path) << "\n";
  return true;
}

}  // namespace kestrune::rip
