// The transfer limit of a drive's path from what the system reports: the smaller of the figures
// it gives, the 64 KiB every adapter takes when it gives none.
#include <gtest/gtest.h>

#include "platform/device.hpp"

namespace kestrune::platform {
namespace {

TEST(TransferLimit, WindowsAdapterFiguresGiveTheSmallerLimit) {
  struct Case {
    uint32_t maximumTransferLength, maximumPhysicalPages, pageBytes, limit;
  };
  for (const Case& c : {
           Case{128 * 1024, 33, 4096, 128 * 1024},   // 32 whole pages beside an unaligned start
           Case{128 * 1024, 17, 4096, 64 * 1024},    // the pages are the smaller limit
           Case{1024 * 1024, 0, 4096, 1024 * 1024},  // no page count
           Case{0, 17, 4096, 64 * 1024},             // no length: the pages alone
           Case{0, 0, 4096, kAssumedTransferBytes},  // nothing said
           Case{0, 1, 4096, kAssumedTransferBytes},  // one page says nothing of an unaligned buffer
       }) {
    EXPECT_EQ(TransferLimitOfAdapter(c.maximumTransferLength, c.maximumPhysicalPages, c.pageBytes), c.limit)
        << c.maximumTransferLength << " / " << c.maximumPhysicalPages;
  }
}

TEST(TransferLimit, LinuxFiguresGiveTheSmallerLimit) {
  struct Case {
    int64_t blockSectors, reservedBytes;
    uint32_t limit;
  };
  for (const Case& c : {Case{240, 32768, 32768}, Case{2048, -1, 1024 * 1024}, Case{-1, 65536, 65536},
                        Case{-1, -1, kAssumedTransferBytes}, Case{0, 0, kAssumedTransferBytes}}) {
    EXPECT_EQ(TransferLimitOfSgDevice(c.blockSectors, c.reservedBytes), c.limit)
        << c.blockSectors << " / " << c.reservedBytes;
  }
}

}  // namespace
}  // namespace kestrune::platform
