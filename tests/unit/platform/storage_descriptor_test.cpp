// The storage descriptor's names and bus type read from its bytes, and the ISO images Windows
// mounts told apart from real drives.
#include "platform/storage_descriptor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kestrune::platform {
namespace {

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A descriptor as the system answers: the fixed part, then the texts the offsets point at.
std::vector<uint8_t> Descriptor(const char* vendor, const char* product, uint32_t busType) {
  std::vector<uint8_t> bytes(40, 0);
  Put32(bytes, 28, busType);
  auto append = [&bytes](size_t offsetAt, const char* text) {
    if (text == nullptr) return;
    Put32(bytes, offsetAt, static_cast<uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
  };
  append(12, vendor);
  append(16, product);
  return bytes;
}

TEST(ParseStorageDescriptor, ReadsNamesAndBusAndRefusesAShortAnswer) {
  const auto drive = ParseStorageDescriptor(Descriptor("PLEXTOR ", "DVDR   PX-716A  ", 1));
  ASSERT_TRUE(drive.has_value());
  EXPECT_EQ(drive->vendor, "PLEXTOR");
  EXPECT_EQ(drive->product, "DVDR   PX-716A");
  EXPECT_EQ(drive->busType, 1u);

  std::vector<uint8_t> outside = Descriptor(nullptr, nullptr, 0);
  Put32(outside, 12, 5000);  // an offset beyond the answer
  const auto noNames = ParseStorageDescriptor(outside);
  ASSERT_TRUE(noNames.has_value());
  EXPECT_EQ(noNames->vendor, "");

  std::vector<uint8_t> unterminated = Descriptor(nullptr, "ABC", 0);
  unterminated.pop_back();  // the text runs to the end of the bytes
  EXPECT_EQ(ParseStorageDescriptor(unterminated)->product, "ABC");

  EXPECT_FALSE(ParseStorageDescriptor(std::vector<uint8_t>(31, 0)).has_value());
}

TEST(IsMountedImage, TellsTheIsoMounterFromDrives) {
  const struct {
    const char* vendor;
    const char* product;
    uint32_t bus;
    bool image;
  } cases[] = {
      {"Msft", "Virtual DVD-ROM", kBusTypeFileBackedVirtual, true},
      {"Msft", "Virtual DVD-ROM", 0x07, true},  // a bus the system names otherwise
      {"", "", kBusTypeFileBackedVirtual, true},
      {"HL-DT-ST", "DVDRAM GH24NSD1", 0x0B, false},  // SATA
      {"ASUS", "BW-16D1HT", 0x07, false},            // USB
  };
  for (const auto& c : cases) {
    const auto descriptor = ParseStorageDescriptor(Descriptor(c.vendor, c.product, c.bus));
    ASSERT_TRUE(descriptor.has_value());
    EXPECT_EQ(IsMountedImage(*descriptor), c.image) << c.vendor << " " << c.product;
  }
}

}  // namespace
}  // namespace kestrune::platform
