// `kestrune --verify FILE.cue`: an image already on disk verified against the AccurateRip
// database, as a copy is verified when it ends.
#pragma once

#include <ostream>
#include <string>

namespace kestrune::app {

// Serves the image as a disc in a drive without read offset (its audio is already corrected),
// prints the track checksums and the verification block to `out`, messages to `errors`.
// Exit code: 0 when every audio track was accurately ripped, 1 when not (or the database could
// not tell), 2 when the image cannot be read.
// json: when given, also the verification as a JSON record (the same checksums and lines).
int VerifyImage(const std::string& cuePath, std::ostream& out, std::ostream& errors,
                std::string* json = nullptr);

}  // namespace kestrune::app
