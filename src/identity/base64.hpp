// Base64 (RFC 4648, standard alphabet, "=" padding).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrune::identity {

std::string Base64Encode(std::span<const uint8_t> bytes);

}  // namespace kestrune::identity
