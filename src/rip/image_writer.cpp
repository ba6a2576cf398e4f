#include "rip/image_writer.hpp"

#include <cstdio>
#include <iostream>
#include <vector>

#include "disc/rip_plan.hpp"
#include "rip/console_out.hpp"
#include "rip/output_file.hpp"
#include "ui/style.hpp"

namespace kestrune::rip {

namespace {

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string TwoDigitTrack(uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", number);
  return text;
}

// The BIN's name as the CUE sheet refers to it: the base without its folder.
std::string FileNameOf(const std::string& base) {
  const size_t cut = base.find_last_of("/\\");
  return cut == std::string::npos ? base : base.substr(cut + 1);
}

// An ISRC goes into the sheet unquoted; anything but its letters and digits would break the line.
bool IsWritableIsrc(const std::string& isrc) {
  if (isrc.empty()) return false;
  for (const char c : isrc) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

void ReportFileFailure(std::string_view what, const std::string& path, const std::string& reason) {
  ui::PrintError(what);
  ErrorStream() << path << (reason.empty() ? "" : " (" + reason + ")") << "\n";
}

// One output file of the save: written under its partial name, renamed when all are complete.
struct PendingFile {
  std::string finalPath;
  OutputFile file;

  std::string PartialPath() const { return finalPath + std::string(kPartialSuffix); }
};

bool OpenPending(PendingFile& pending, std::string_view failureText) {
  if (pending.file.Open(pending.PartialPath())) return true;
  ReportFileFailure(failureText, pending.finalPath, pending.file.Reason());
  return false;
}

class ImageSave {
 public:
  ImageSave() = default;
  ImageSave(const ImageSave&) = delete;
  ImageSave& operator=(const ImageSave&) = delete;
  ~ImageSave() {
    if (!committed_) Discard();
  }

  PendingFile& Add(const std::string& finalPath) {
    files_.push_back(std::make_unique<PendingFile>());
    files_.back()->finalPath = finalPath;
    return *files_.back();
  }

  // Closes every file; false (after a message) when one of them lost data.
  bool CloseAll() {
    bool ok = true;
    for (auto& pending : files_) {
      if (!pending->file.IsOpen()) continue;
      if (!pending->file.Close()) {
        ReportFileFailure("Error: Cannot write file: ", pending->finalPath, pending->file.Reason());
        ok = false;
      }
    }
    return ok;
  }

  bool Commit() {
    for (auto& pending : files_) {
      if (!ReplaceFile(pending->PartialPath(), pending->finalPath)) {
        ReportFileFailure("Error: Cannot create file: ", pending->finalPath, "");
        return false;
      }
    }
    committed_ = true;
    return true;
  }

 private:
  void Discard() {
    for (auto& pending : files_) {
      if (pending->file.IsOpen()) (void)pending->file.Close();
      RemoveFile(pending->PartialPath());
    }
  }

  std::vector<std::unique_ptr<PendingFile>> files_;
  bool committed_ = false;
};

std::span<const uint8_t> MainChannel(const std::vector<uint8_t>& sector) {
  return std::span<const uint8_t>(sector).first(std::min<size_t>(sector.size(), disc::kSectorBytes));
}

// Writes one sector's 2,352 bytes; a short buffer is padded so later sectors stay in place.
bool WriteMainChannel(OutputFile& file, const std::vector<uint8_t>& sector) {
  const std::span<const uint8_t> main = MainChannel(sector);
  if (!file.Write(main)) return false;
  if (main.size() == disc::kSectorBytes) return true;
  const std::vector<uint8_t> padding(disc::kSectorBytes - main.size(), 0);
  return file.Write(padding);
}

}  // namespace

std::string FormatMsf(uint32_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

std::string CueText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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

std::string BuildCueSheet(const disc::DiscToc& toc, const std::string& fileName,
                          const identity::AccurateRipDiscIds& ids) {
  const disc::RipOptions& options = toc.ripOptions;
  std::string cue;
  auto line = [&cue](const std::string& text) { cue += text + "\r\n"; };
  if (!toc.albumPerformer.empty()) line("PERFORMER \"" + CueText(toc.albumPerformer) + "\"");
  if (!toc.albumTitle.empty()) line("TITLE \"" + CueText(toc.albumTitle) + "\"");
  if (options.includeSubchannel) line("REM Subchannel in " + fileName + ".sub");
  line("REM DISCID " + Hex8(ids.cddbId));
  line("REM ACCURATERIPID " + Hex8(ids.id1) + "-" + Hex8(ids.id2));
  line("FILE \"" + CueText(fileName) + ".bin\" BINARY");

  // Positions follow the sectors as the image holds them: a sector left out of it moves every
  // later index one frame earlier.
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, toc.ripImage.skippedLbas);
  uint32_t position = 0;
  for (size_t p = 0; p < plan.size(); ++p) {
    const disc::PlannedTrack& planned = plan[p];
    const disc::TrackEntry& track = *planned.track;
    const uint32_t gap = track.start - std::min(track.pregapStart, track.start);
    line("  TRACK " + TwoDigitTrack(track.number) + (track.audio ? " AUDIO" : " MODE1/2352"));
    const size_t t = track.number;
    if (t > 0 && toc.trackTitles.size() >= t && !toc.trackTitles[t - 1].empty()) {
      line("    TITLE \"" + CueText(toc.trackTitles[t - 1]) + "\"");
    }
    if (t > 0 && toc.trackPerformers.size() >= t && !toc.trackPerformers[t - 1].empty()) {
      line("    PERFORMER \"" + CueText(toc.trackPerformers[t - 1]) + "\"");
    }
    if (IsWritableIsrc(track.isrc)) line("    ISRC " + track.isrc);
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
            << "  CDDB ID:   " << Hex8(ids.cddbId) << "\n"
            << "These IDs are saved in the .cue file for reference.\n\n";
}

bool WriteImage(const disc::DiscToc& toc, const std::string& base) {
  const identity::AccurateRipDiscIds ids = identity::AccurateRipDiscIdsOf(toc);
  PrintDiscIdentifiers(ids);

  const disc::RipOptions& options = toc.ripOptions;
  const auto& sectors = toc.ripImage.sectors;
  ImageSave save;

  PendingFile& bin = save.Add(base + ".bin");
  if (!OpenPending(bin, "Error: Cannot create file: ")) return false;
  PendingFile* sub = nullptr;
  if (options.includeSubchannel) {
    sub = &save.Add(base + ".sub");
    if (!OpenPending(*sub, "Error: Cannot create file: ")) return false;
  }
  std::vector<std::string> pregapFiles;

  size_t i = 0;
  const std::vector<disc::PlannedTrack> plan = disc::PlanRip(toc);
  const std::vector<disc::StoredTrack> layout = disc::LayOutStoredTracks(plan, toc.ripImage.skippedLbas);
  for (size_t p = 0; p < plan.size(); ++p) {
    const disc::PlannedTrack& planned = plan[p];
    const disc::TrackEntry& track = *planned.track;
    uint32_t count = layout[p].sectors;
    if (options.pregapMode == disc::PregapMode::Separate && planned.pregapSectors > 0) {
      PendingFile& pregap = save.Add(base + "_track" + std::to_string(track.number) + "_pregap.bin");
      if (!OpenPending(pregap, "Error: Cannot create pregap file: ")) return false;
      for (uint32_t k = 0; k < layout[p].pregapSectors && i < sectors.size(); ++k, ++i) {
        if (!WriteMainChannel(pregap.file, sectors[i])) {
          ReportFileFailure("Error: Cannot write file: ", pregap.finalPath, pregap.file.Reason());
          return false;
        }
      }
      if (!pregap.file.Close()) {
        ReportFileFailure("Error: Cannot write file: ", pregap.finalPath, pregap.file.Reason());
        return false;
      }
      pregapFiles.push_back(pregap.finalPath);
      count -= layout[p].pregapSectors;
    }
    for (uint32_t k = 0; k < count && i < sectors.size(); ++k, ++i) {
      const std::vector<uint8_t>& sector = sectors[i];
      if (!WriteMainChannel(bin.file, sector)) {
        ReportFileFailure("Error: Cannot write file: ", bin.finalPath, bin.file.Reason());
        return false;
      }
      if (sub != nullptr && track.audio && sector.size() >= disc::kSectorWithSubBytes) {
        const auto subchannel =
            std::span<const uint8_t>(sector).subspan(disc::kSectorBytes, disc::kSubchannelBytes);
        if (!sub->file.Write(subchannel)) {
          ReportFileFailure("Error: Cannot write file: ", sub->finalPath, sub->file.Reason());
          return false;
        }
      }
    }
  }

  PendingFile& cue = save.Add(base + ".cue");
  if (!OpenPending(cue, "Error: Cannot create file: ")) return false;
  if (!cue.file.Write(BuildCueSheet(toc, FileNameOf(base), ids))) {
    ReportFileFailure("Error: Cannot write file: ", cue.finalPath, cue.file.Reason());
    return false;
  }
  if (!save.CloseAll() || !save.Commit()) return false;

  std::cout << "\n=== Files Created ===\n";
  std::cout << "  " << base << ".bin\n";
  if (options.includeSubchannel) std::cout << "  " << base << ".sub\n";
  std::cout << "  " << base << ".cue\n";
  for (const std::string& path : pregapFiles) std::cout << "  " << path << "\n";
  return true;
}

}  // namespace kestrune::rip
