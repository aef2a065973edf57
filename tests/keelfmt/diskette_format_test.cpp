// The formatter's diskette BIOS functions of the simulated PC, called
// directly: format track (05h) takes its fill byte from the table INT 1Eh
// points at and writes only the track named.
#include <gtest/gtest.h>

#include <vector>

#include "harness.h"

namespace {

TEST(DisketteFormat, FillsTheTrackWithTheFillByteOfTheCurrentTable) {
  harness::TempDir dir;
  std::string image = dir / "disk.img";
  ASSERT_TRUE(harness::WriteFile(image, std::vector<std::uint8_t>(kPcImageSize, 0x11)));
  harness::InProcessPc pc(harness::MachineWithFloppy(0, image));
  ASSERT_TRUE(pc.ok()) << pc.error();

  FarPtr table = PcProgramAlloc(11);
  FarPtr fields = PcProgramAlloc(18 * 4);
  ASSERT_NE(table.seg, 0);
  ASSERT_NE(fields.seg, 0);
  const std::uint8_t values[11] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xE5, 0x0F, 0x08};
  for (std::uint16_t i = 0; i < 11; ++i) PcPoke8(FarAdd(table, i), values[i]);
  PcPokeFar(FarPtr{0, 0x1E * 4}, table);
  for (std::uint8_t s = 0; s < 18; ++s) {
    FarPtr f = FarAdd(fields, static_cast<std::uint16_t>(4 * s));
    PcPoke8(f, 3);
    PcPoke8(FarAdd(f, 1), 1);
    PcPoke8(FarAdd(f, 2), static_cast<std::uint8_t>(s + 1));
    PcPoke8(FarAdd(f, 3), 2);
  }
  Regs r;
  r.ax = RegPair(0x05, 18);
  r.cx = RegPair(3, 0);
  r.dx = RegPair(1, 0);
  r.es = fields.seg;
  r.bx = fields.off;
  Int13(r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(RegHi(r.ax), 0);
  PcEndProgram();
  PcDetach();

  // Cylinder 3, head 1 is blocks 126 to 143.
  std::vector<std::uint8_t> after = harness::ReadFile(image);
  ASSERT_EQ(after.size(), kPcImageSize);
  for (std::size_t i = 0; i < after.size(); ++i) {
    std::uint8_t expected = i >= 126 * 512 && i < 144 * 512 ? 0xE5 : 0x11;
    ASSERT_EQ(after[i], expected) << "byte " << i;
  }
}

}  // namespace
