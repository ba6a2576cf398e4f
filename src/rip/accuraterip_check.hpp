// After a copy: the saved image's tracks verified against the AccurateRip database.
#pragma once

#include <string>
#include <vector>

#include "disc/disc_toc.hpp"
#include "identity/accuraterip_client.hpp"
#include "identity/accuraterip_verify.hpp"
#include "identity/ctdb_verify.hpp"
#include "rip/image_store.hpp"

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

// Fetches the disc's dBAR file once, verifies every ripped audio track and prints the block
// "=== AccurateRip Verification ===", then looks the disc up in the CUETools database and prints
// its block "=== CUETools Database Verification ===".
AccurateRipCheck PrintAccurateRipVerification(
    const disc::DiscToc& toc, ImageStore& store,
    const identity::AccurateRipSettings& settings = identity::DefaultAccurateRipSettings(),
    const identity::CtdbSettings& ctdbSettings = identity::DefaultCtdbSettings());
// The same against the database's answer the copy already has.
AccurateRipCheck PrintAccurateRipVerification(
    const disc::DiscToc& toc, ImageStore& store, const identity::DbarAnswer& answer,
    const identity::CtdbSettings& ctdbSettings = identity::DefaultCtdbSettings());

}  // namespace kestrune::rip
