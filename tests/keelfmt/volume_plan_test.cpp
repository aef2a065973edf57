// The volume plan, expanded onto a formatted image, must hold the empty
// volume byte for byte as a Macintosh writes it.
#include "plan_image.h"
#include "volume_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads a big-endian number of up to 4 bytes, the byte order of HFS: the bytes 42h 44h give
// 0x4244.
std::uint32_t Be(const Bytes& image, std::size_t pos, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | image[pos + static_cast<std::size_t>(i)];
  return v;
}

// Walks the plan as ExpandPlan does: one tag byte per block, followed by 512 bytes of content for
// a data block alone. A wrong step would make content bytes pass for tags, so the walk checks the
// layout too.
TEST(VolumePlan, TagsCoverEveryBlockAndWriteFortyEight) {
  auto plan = VolumePlan();
  std::string tags;  // one letter per block: d data, z zero, f formatted
  std::size_t pos = 0;
  for (int block = 0; block < 2880; ++block) {
    std::uint8_t tag = plan[pos++];
    if (tag == kPlanTagZero) {
      tags += 'z';
    } else if (tag == kPlanTagFormatted) {
      tags += 'f';
    } else {
      // ExpandPlan takes any tag other than zero and formatted for data; here the data tag has to
      // be exactly FFh.
      EXPECT_EQ(tag, 0xFF) << "block " << block;
      tags += 'd';
      pos += 512;
    }
  }
  // Seven data blocks (2, 3, 4, 26, 27, 48 and 2878) make this 2880 + 7 * 512 = 6464 bytes. With
  // the 21 + 20 zero blocks they are the 48 sectors written.
  EXPECT_EQ(pos, kVolumePlanSize);
  std::string expected = "ffddd" + std::string(21, 'z') + "dd" + std::string(20, 'z') + "d" +
                         std::string(2829, 'f') + "df";
  EXPECT_EQ(tags, expected);
  EXPECT_EQ(kPlanWrittenSectors, 48);
}

// Untouched sectors keep the format's fill byte; zero sectors are all zero.
TEST(VolumePlan, UntouchedAndZeroedSectors) {
  Bytes image = ExpandPlan();
  auto all = [&](int block, std::uint8_t v) {
    for (int i = 0; i < 512; ++i)
      if (image[static_cast<std::size_t>(block * 512 + i)] != v) return false;
    return true;
  };
  // The samples lie at the edges of the runs: 49 and 2877 are the ends of the long untouched run,
  // and 5, 25, 28 and 47 the ends of the two zeroed ones.
  for (int block : {0, 1, 49, 70, 71, 2877, 2879}) EXPECT_TRUE(all(block, 0xF6)) << block;
  for (int block : {5, 25, 28, 47}) EXPECT_TRUE(all(block, 0x00)) << block;
}

struct MdbField {
  int offset;
  int size;
  std::uint32_t primary;
  std::uint32_t alternate;
};

// The primary block is block 2, its alternate block 2878. The two differ on purpose: the primary
// counts the Desktop file and its 23 allocation blocks, the alternate does not, so the free blocks
// are 2874 - 67 = 2807 and 2874 - 44 = 2830. Allocation block 0 is block 4, so the last one, 2873,
// is block 2877, just before the alternate.
TEST(VolumePlan, MasterDirectoryBlocks) {
  Bytes image = ExpandPlan();
  // Primary dates are zero in the plan: the formatter stores the time of
  // formatting there at run time.
  const MdbField fields[] = {
      {0, 2, 0x4244, 0x4244},         {2, 4, 0, 0xA5ABABB1},
      {6, 4, 0, 0xA5ABABB1},          {10, 2, 0x0100, 0},
      {12, 2, 1, 0},                  {14, 2, 3, 3},
      {16, 2, 0, 0},                  {18, 2, 2874, 2874},
      {20, 4, 512, 512},              {24, 4, 2048, 2048},
      {28, 2, 4, 4},                  {30, 4, 17, 16},
      {34, 2, 2807, 2830},            {64, 4, 0, 0},
      {68, 2, 0, 0},                  {70, 4, 0xF7858095, 2},
      {74, 4, 11264, 11264},          {78, 4, 11264, 11264},
      {82, 2, 0, 0},                  {84, 4, 1, 0},
      {88, 4, 0, 0},                  {130, 4, 11264, 11264},
      {134, 4, 0x00000016, 0x16},     {138, 4, 0, 0},
      {142, 4, 0, 0},                 {146, 4, 11264, 11264},
      {150, 4, 0x00160016, 0x160016}, {154, 4, 0, 0},
      {158, 4, 0, 0},
  };
  for (const MdbField& f : fields) {
    EXPECT_EQ(Be(image, 2 * 512 + static_cast<std::size_t>(f.offset), f.size), f.primary)
        << "primary, offset " << f.offset;
    EXPECT_EQ(Be(image, 2878 * 512 + static_cast<std::size_t>(f.offset), f.size), f.alternate)
        << "alternate, offset " << f.offset;
  }
  for (std::size_t base : {2 * 512u, 2878 * 512u}) {
    // The name field is 28 bytes: the length 8, eight letters and 19 zeros.
    EXPECT_EQ(std::string(image.begin() + static_cast<std::ptrdiff_t>(base + 36),
                          image.begin() + static_cast<std::ptrdiff_t>(base + 64)),
              std::string("\x08Untitled") + std::string(19, '\0'));
    for (std::size_t i = 92; i < 130; ++i) EXPECT_EQ(image[base + i], 0) << i;  // Finder info, caches
    for (std::size_t i = 162; i < 512; ++i) EXPECT_EQ(image[base + i], 0) << i;
  }
}

// Expected bytes of a sector: runs of bytes at offsets, zero elsewhere.
struct ByteRun {
  int offset;
  std::vector<std::uint8_t> bytes;
};

// Compares the whole sector, so a byte that no run names must be zero. Runs are copied in order
// and must end within the 512 bytes.
void ExpectSector(const Bytes& image, int block, const std::vector<ByteRun>& runs) {
  Bytes expected(512, 0);
  for (const ByteRun& r : runs)
    std::copy(r.bytes.begin(), r.bytes.end(), expected.begin() + r.offset);
  Bytes actual(image.begin() + block * 512, image.begin() + block * 512 + 512);
  for (int i = 0; i < 512; ++i)
    EXPECT_EQ(actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
        << "block " << block << " offset " << i;
}

TEST(VolumePlan, BitmapAndHeaderNodes) {
  Bytes image = ExpandPlan();
  // Eight full bytes and three bits are 67 allocation blocks in use: 22 for the extents file, 22
  // for the catalog and 23 for the Desktop file.
  ExpectSector(image, 3, {{0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0}}});
  // A node's record offsets are stored backwards from its end: records at 14, 120 and 248, then
  // free space from 504.
  const ByteRun tail{504, {0x01, 0xF8, 0x00, 0xF8, 0x00, 0x78, 0x00, 0x0E}};
  // Header node of the extents file: 22 nodes, 21 free, so the node map at 248 has one bit set. No
  // records yet, hence the zeros from 14 on.
  ExpectSector(image, 4,
               {{8, {0x01, 0x00, 0x00, 0x03}},
                {32, {0x02, 0x00, 0x00, 0x07, 0, 0, 0, 22, 0, 0, 0, 21}},
                {248, {0x80}},
                tail});
  // Header node of the catalog: a tree of depth 1 whose root, first leaf and last leaf are all
  // node 1, holding 3 records. Two nodes are in use, which leaves 20 free and sets two map bits
  // (C0h).
  ExpectSector(image, 26,
               {{8, {0x01, 0x00, 0x00, 0x03}},
                {14, {0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1}},
                {32, {0x02, 0x00, 0x00, 0x25, 0, 0, 0, 22, 0, 0, 0, 20}},
                {248, {0xC0}},
                tail});
}

// Node 1 of the catalog holds three records: the root directory, its thread and the Desktop file.
// A key's length byte does not count itself: 0Fh at 0Eh puts the directory record at 0Eh + 1 + 15
// = 1Eh. The Desktop's resource fork starts at allocation block 2Ch = 44, which is block 48.
TEST(VolumePlan, CatalogLeafNode) {
  Bytes image = ExpandPlan();
  ExpectSector(
      image, 27,
      {{0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x01, 0x00, 0x03, 0x00, 0x00}},
       {0x0E, {0x0F, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 'U', 'n', 't', 'i', 't', 'l', 'e', 'd', 0}},
       {0x1E, {0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0xA5, 0xAB, 0xAB, 0xBB,
               0xA5, 0xAB, 0xAB, 0xBD}},
       {0x64, {0x07, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
       {0x6C, {0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x08, 'U', 'n', 't', 'i',
               't', 'l', 'e', 'd'}},
       {0x9A, {0x0D, 0x00, 0x00, 0x00, 0x00, 0x02, 0x07, 'D', 'e', 's', 'k', 't', 'o', 'p'}},
       // Desktop file record, at 0xA8.
       {0xA8, {0x02, 0x00, 0x00, 0x00, 'F', 'N', 'D', 'R', 'E', 'R', 'I', 'K', 0x40, 0x00}},
       {0xA8 + 20, {0, 0, 0, 16}},
       {0xA8 + 36, {0, 0, 0x01, 0x59, 0, 0, 0x2E, 0x00, 0xA5, 0xAB, 0xAB, 0xBD, 0xA5, 0xAB, 0xB2,
                    0xCC}},
       {0xA8 + 86, {0x00, 0x2C, 0x00, 0x17}},
       {0x1F8, {0x01, 0x0E, 0x00, 0x9A, 0x00, 0x64, 0x00, 0x0E}}});
}

// The fork's data starts at 256 and is 13h bytes long, so the map starts at 275 with a copy of the
// header. With its 46h bytes it ends at 345, the 159h that the catalog record gives as the fork's
// length.
TEST(VolumePlan, DesktopResourceFork) {
  Bytes image = ExpandPlan();
  const std::vector<std::uint8_t> header = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x13,
                                            0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x46};
  // The filler areas are zero in this plan.
  ExpectSector(image, 48,
               {{0, header},
                {256, {0x00, 0x00, 0x00, 0x0B, 0x0A, 0x46, 0x69, 0x6E, 0x64, 0x65, 0x72, 0x20, 0x31,
                       0x2E, 0x30}},
                {275, header},
                {291, {0x00, 0x03, 0x15, 0xEA, 0x02, 0x94, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x46,
                       0x00, 0x01, 0x53, 0x54, 0x52, 0x20, 0x00, 0x00, 0x00, 0x12, 0x41, 0x50,
                       0x50, 0x4C, 0x00, 0x00, 0x00, 0x1E}},
                {321, {0x00, 0x00, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00, 0x00, 0x03, 0x12, 0x1A,
                       0x00, 0x00, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x0F, 0x00, 0x03, 0x13, 0xBA}}});
}

}  // namespace
