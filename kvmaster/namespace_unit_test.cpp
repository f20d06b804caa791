// The pieces of the namespace operations that need no server: the volume
// allocation record of a STATFS answer and the mode text of a Unix mode.
#include <gtest/gtest.h>

#include <array>

#include "fsrequest/fsctrl.h"
#include "kvmaster/namespace_ops.h"

namespace {

struct AllocCase {
  const char* what;
  int32_t bsize, blocks, bavail;
  uint32_t sectors_per_unit, units, avail;
  uint16_t bytes_per_sector;
};

TEST(NamespaceUnit, AllocationOfStatfs) {
  const AllocCase cases[] = {
      {"plain 8 KiB blocks", 8192, 1000, 500, 1, 1000, 500, 8192},
      {"512-byte blocks", 512, 7, 0, 1, 7, 0, 512},
      // 65,536 does not fit the 16-bit sector size: 512-byte sectors instead.
      {"64 KiB blocks", 65536, 10, 4, 128, 10, 4, 512},
      {"1 MiB blocks", 1 << 20, 3, 1, 2048, 3, 1, 512},
      // 2^31 blocks of 4 KiB would be 8 TiB: no byte total past 32 bits.
      {"too many bytes", 4096, 0x7FFFFFFF, 0x40000000, 1, 0xFFFFFFFFu / 4096, 0xFFFFFFFFu / 4096,
       4096},
      {"just fits", 4096, 1048575, 1048575, 1, 1048575, 1048575, 4096},
      {"scaled and clamped", 1 << 20, 100000, 5000, 2048, 0xFFFFFFFFu / (1 << 20), 4095, 512},
  };
  for (const AllocCase& c : cases) {
    std::array<uint8_t, FSALLOC_SIZE> out;
    out.fill(0xAB);
    nfsproto::statfsokres fs{8192, c.bsize, c.blocks, 0, c.bavail};
    fill_allocation(fs, out);
    EXPECT_EQ(get_le32(out, 0), 0xABABABABu) << c.what;  // the file-system id is not written
    EXPECT_EQ(get_le32(out, FSALLOC_SECTORS_PER_UNIT), c.sectors_per_unit) << c.what;
    EXPECT_EQ(get_le32(out, FSALLOC_UNITS), c.units) << c.what;
    EXPECT_EQ(get_le32(out, FSALLOC_UNITS_AVAIL), c.avail) << c.what;
    EXPECT_EQ(get_le16(out, FSALLOC_BYTES_PER_SECTOR), c.bytes_per_sector) << c.what;
  }
}

TEST(NamespaceUnit, OctalModeText) {
  const struct {
    const char* text;
    int32_t mode;
  } cases[] = {
      {"644", 0644}, {"0755", 0755}, {"7777", 07777}, {" 600 ", 0600}, {"0", 0},
      {"abc", -1},   {"", -1},       {"8", -1},       {"64a", -1},     {"-1", -1},
      {"10000", -1}, {"6 4", -1},    {"0x1ff", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_octal_mode(c.text), c.mode) << "'" << c.text << "'";
  EXPECT_EQ(parse_octal_mode(nullptr), -1);
}

}  // namespace
