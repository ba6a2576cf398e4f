/*
 * Collects the names a copy can produce into one list and measures that list against the system's
 * path limits, so a file added to the copy's output has to be added to the list too.
 */
#include "rip/copy_file_lengths.hpp"

#include "rip/copy_disc.hpp"
#include "rip/output_path.hpp"
#include "rip/track_files.hpp"

namespace kestrune::rip {

std::vector<std::string> EveryCopyFileName(const CopyRequest& request, const disc::DiscToc& named) {
  std::vector<std::string> names = CopyFileNames(request);
  const TrackMetadata metadata{request.release, {}, request.nameTemplate};
  for (const disc::PlannedTrack& planned : request.plan) {
    // Data tracks and plan entries without a track get no file of their own, so they add no name.
    if (planned.track == nullptr || !planned.track->audio) continue;
    names.push_back(
        TrackFileNameFor(named, request.base, planned.track->number, TrackFileFormat::Flac, metadata));
  }
  names.push_back(TracksCuePath(request.base));
  names.push_back(CoverFilePath(request.base, {}));
  return names;
}

bool CopyFilesFitPathLimits(const CopyRequest& request, const disc::DiscToc& named,
                            const platform::PathLimits& limits) {
  return FitsPathLimits(EveryCopyFileName(request, named), limits);
}

}  // namespace kestrune::rip
