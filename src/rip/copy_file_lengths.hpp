// Whether every file a copy will write has a path this system can create: checked when the base is
// chosen, before a sector is read.
#pragma once

#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "platform/path_limits.hpp"
#include "rip/copy_request.hpp"

namespace kestrune::rip {

// Every file a copy of the request may write: the image's files and logs (CopyFileNames), and the
// track files with their metadata names (FLAC, the longer ending), their sheet and the cover.
// named: the disc with the names of the chosen release.
std::vector<std::string> EveryCopyFileName(const CopyRequest& request, const disc::DiscToc& named);

// FitsPathLimits over EveryCopyFileName: says the part that is too long; true when all fit.
[[nodiscard]] bool CopyFilesFitPathLimits(const CopyRequest& request, const disc::DiscToc& named,
                                          const platform::PathLimits& limits = platform::SystemPathLimits());

}  // namespace kestrune::rip
