// A diskette that keelfmt formatted, checked with hfsutils, an HFS
// implementation of its own, and with keeldir.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// Each test starts from a new image that keelfmt has just formatted; a failed ASSERT in SetUp
// keeps the test body from running.
class KeelfmtPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = pc_.dir() / "disk.img";
    ASSERT_EQ(pc_.Keelpc({"newdisk", image_}).status, 0);
    // keeldir reads the diskette once the Keelhaven driver has a drive.
    ASSERT_TRUE(pc_.Init({"--floppy", "A=" + image_, "--drive", "D,keelhaven"}));
    CommandResult r = pc_.RunProgram("keelfmt", {}, "y");
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // args is taken by value, so putting the tool name in front leaves the caller's list alone.
  CommandResult Hfs(const std::string& tool, std::vector<std::string> args) const {
    args.insert(args.begin(), tool);
    return harness::Hfsutil(pc_.dir(), args);
  }

  harness::TempPc pc_;
  std::string image_;
};

TEST_F(KeelfmtPeer, HfsutilsMountsTheEmptyVolumeAndAddsAFile) {
  // The hfsutils remember the mounted volume from one command to the next, so hmount has to come
  // before hvol, hls and hcopy, which are given no image here.
  CommandResult mount = Hfs("hmount", {image_});
  ASSERT_EQ(mount.status, 0) << mount.err;
  CommandResult vol = Hfs("hvol", {});
  EXPECT_EQ(vol.status, 0) << vol.err;
  EXPECT_NE(vol.out.find("Volume name is \"Untitled\""), std::string::npos) << vol.out;
  CommandResult ls = Hfs("hls", {});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(ls.out, "");  // the Desktop file is invisible
  CommandResult all = Hfs("hls", {"-a"});
  EXPECT_NE(all.out.find("Desktop"), std::string::npos) << all.out;

  std::string note = pc_.dir() / "note.txt";
  ASSERT_NO_THROW(WriteFile(note, std::vector<std::uint8_t>(1000, 'x')));
  // With -r the data fork is copied without translation, so the 1000 bytes stay 1000, the size
  // looked for in keeldir's listing below.
  CommandResult copy = Hfs("hcopy", {"-r", note, ":Read Me"});
  EXPECT_EQ(copy.status, 0) << copy.err;
  CommandResult after = Hfs("hls", {"-l"});
  EXPECT_NE(after.out.find("Read Me"), std::string::npos) << after.out;
  EXPECT_EQ(Hfs("humount", {}).status, 0);

  CommandResult listing = pc_.RunProgram("keeldir");
  EXPECT_EQ(listing.status, 0);
  EXPECT_NE(listing.out.find("Read Me"), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("    1000"), std::string::npos) << listing.out;
}

TEST_F(KeelfmtPeer, KeeldirFindsNoFiles) {
  CommandResult listing = pc_.RunProgram("keeldir");
  EXPECT_EQ(listing.status, 0);
  const std::string none = "\n\nNo files found.\n";
  // Both sizes are unsigned: with output shorter than the message, the subtraction below would
  // wrap and substr would throw.
  ASSERT_GE(listing.out.size(), none.size());
  EXPECT_EQ(listing.out.substr(listing.out.size() - none.size()), none) << listing.out;
}

}  // namespace
