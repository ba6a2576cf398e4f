// The storage device descriptor Windows answers IOCTL_STORAGE_QUERY_PROPERTY with (vendor,
// product, bus type), read from its bytes, and what it says about the kind of drive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrune::platform {

struct StorageDescriptor {
  std::string vendor;  // trailing blanks removed; empty when the descriptor has none
  std::string product;
  uint32_t busType = 0;  // STORAGE_BUS_TYPE
};

inline constexpr uint32_t kBusTypeFileBackedVirtual = 0x0F;

// nullopt when the bytes are too short for the fixed part. A text whose offset lies outside the
// bytes is empty; a text runs to its NUL or to the end of the bytes.
std::optional<StorageDescriptor> ParseStorageDescriptor(std::span<const uint8_t> bytes);

// A disc image mounted by Windows' own ISO mounter: its drive sits on the file-backed virtual bus
// (Windows 8 and later) and calls itself "Msft Virtual DVD-ROM".
bool IsMountedImage(const StorageDescriptor& descriptor);

}  // namespace kestrune::platform
