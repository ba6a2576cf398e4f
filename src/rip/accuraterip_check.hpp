// After a copy: the saved image's tracks verified against the AccurateRip database.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "identity/accuraterip_client.hpp"
#include "identity/accuraterip_verify.hpp"
#include "identity/ctdb_verify.hpp"
#include "rip/image_store.hpp"
#include "rip/track_checksums.hpp"

namespace kestrune::rip {

// The image's audio by disc LBA (offset-corrected, as saved); sectors the image does not hold
// read as silence.
identity::DiscAudioReader ImageAudioReader(ImageStore& store);

// What the verification after a copy found: the verdict of every ripped audio track, and the
// block's lines as printed (for the rip logs).
struct AccurateRipCheck {
  identity::DiscVerification verification;
  std::vector<std::string> lines;  // both databases' blocks
  // The second verdict: the CUETools database's on the whole disc's audio.
  identity::CtdbVerification ctdb;
};

// Verifies every ripped audio track against the AccurateRip database and prints the block
// "=== AccurateRip Verification ===", then the CUETools database's block "=== CUETools Database
// Verification ===". The track sums are the copy's own (ComputeImageSums of the saved image), so a
// disc AccurateRip has nothing for is not read again for the sums the block states; each
// database's answer is fetched here (once) unless the copy already has it.
AccurateRipCheck PrintAccurateRipVerification(const disc::DiscToc& toc, ImageStore& store,
                                              const std::optional<identity::DbarAnswer>& answer,
                                              const std::optional<identity::CtdbAnswer>& ctdbAnswer,
                                              const std::vector<TrackChecksum>& known);

}  // namespace kestrune::rip
