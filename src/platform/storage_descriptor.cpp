#include "platform/storage_descriptor.hpp"

#include <string_view>

#include "platform/printable_text.hpp"

namespace kestrune::platform {

namespace {

// Offsets of STORAGE_DEVICE_DESCRIPTOR (the same on 32- and 64-bit Windows).
constexpr size_t kVendorOffsetAt = 12;
constexpr size_t kProductOffsetAt = 16;
constexpr size_t kBusTypeAt = 28;
constexpr size_t kFixedBytes = 32;

uint32_t LittleEndian32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

std::string TextAt(std::span<const uint8_t> bytes, uint32_t offset) {
  if (offset == 0 || offset >= bytes.size()) return "";
  size_t end = offset;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  // The drive's own text reaches the console: no control byte of it may.
  std::string text =
      PrintableText(std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, end - offset));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::optional<StorageDescriptor> ParseStorageDescriptor(std::span<const uint8_t> bytes) {
  if (bytes.size() < kFixedBytes) return std::nullopt;
  StorageDescriptor descriptor;
  descriptor.vendor = TextAt(bytes, LittleEndian32(bytes, kVendorOffsetAt));
  descriptor.product = TextAt(bytes, LittleEndian32(bytes, kProductOffsetAt));
  descriptor.busType = LittleEndian32(bytes, kBusTypeAt);
  return descriptor;
}

bool IsMountedImage(const StorageDescriptor& descriptor) {
  if (descriptor.busType == kBusTypeFileBackedVirtual) return true;
  return descriptor.vendor == "Msft" && descriptor.product.rfind("Virtual DVD-ROM", 0) == 0;
}

}  // namespace kestrune::platform
