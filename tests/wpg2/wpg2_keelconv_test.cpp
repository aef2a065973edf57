// keelconv with the WPG 2.0 filters, as a user runs it: a metafile to WPG
// 2.0 by --to, a WPG 2.0 file back by its first bytes, through both entry
// points of the filters.
#include <gtest/gtest.h>

#include "wpg2_fixture.h"

namespace {

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";
const std::string kSample = std::string(KEEL_SOURCE_DIR) + "/examples/shapes.wmf";

TEST(Wpg2Keelconv, ConvertsBothWaysAlsoAsEmbeddedPictures) {
  TempDir dir;
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded);
    const std::string tag = embedded ? "-e" : "";
    std::vector<std::string> there = {kKeelconv, "--to", "wpg2", kSample, dir / ("shapes" + tag + ".wpg")};
    std::vector<std::string> back = {kKeelconv, dir / ("shapes" + tag + ".wpg"), dir / ("back" + tag + ".wmf")};
    if (embedded) there.insert(there.begin() + 1, "--embedded"), back.insert(back.begin() + 1, "--embedded");
    CommandResult r = RunCommand(there);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = RunCommand(back);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  const Bytes wpg = ReadFile(dir / "shapes.wpg");
  ASSERT_GE(wpg.size(), 16u);
  EXPECT_EQ(Bytes(wpg.begin(), wpg.begin() + 12), (Bytes{0xFF, 'W', 'P', 'C', 26, 0, 0, 0, 1, 0x16, 2, 0}));
  // Neither filter takes anything from the embedded form.
  EXPECT_EQ(ReadFile(dir / "shapes-e.wpg"), wpg);
  EXPECT_EQ(ReadFile(dir / "back-e.wmf"), ReadFile(dir / "back.wmf"));
  const WmfFile back = ParseWmf(ReadFile(dir / "back.wmf"));
  EXPECT_TRUE(back.wellFormed);
  EXPECT_FALSE(back.All(0x0324).empty());
}

TEST(Wpg2Keelconv, ARefusedWpgFileSaysWhy) {
  TempDir dir;
  Bytes bad = Wpg2Builder().End().bytes();
  bad[11] = 1;  // version 2.1
  WriteFile(dir / "bad.wpg", bad);
  CommandResult r = RunCommand({kKeelconv, dir / "bad.wpg", dir / "bad.wmf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("-69"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "bad.wmf"));
}

}  // namespace
