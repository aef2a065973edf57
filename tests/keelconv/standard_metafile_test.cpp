// Metafiles without the placeable header, and conversions that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>

#include "byte_order.h"
#include "drawing_check.h"
#include "pict_builder.h"
#include "standard_metafile.h"
#include "test_support.h"
#include "wmf_builder.h"

namespace {

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";

// Prepends the program path, so each case lists just the arguments. The result gives the exit
// status and the error text that the tests below check.
CommandResult Keelconv(std::vector<std::string> args, const Environment &env = {}) {
  args.insert(args.begin(), kKeelconv);
  return RunCommand(args, env);
}

// The search resumes one character past each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The metafile without its placeable header, the standard one saying
// `type` (1 in memory, 2 on disk).
Bytes Standard(const WmfBuilder &w, uint8_t type = 1) {
  // Works on a copy, so the builder keeps its placeable form. The first 22 bytes are the placeable
  // header; once they are gone, byte 0 is the low byte of the standard header's little-endian type
  // word, which is why writing one byte is enough.
  Bytes b = w.bytes();
  b.erase(b.begin(), b.begin() + 22);
  b[0] = type;
  return b;
}

// No window record is set, so the box has to come from the shapes. The rectangle gives left -20
// and right 200, the two points give top -40 and bottom 300. Tests below rely on exactly
// (-20,-40)-(200,300), so a change here must be carried into them.
WmfBuilder Drawing() {
  WmfBuilder w(0, 0, 0, 0, 0);
  w.Pen(0, 1, 0).Select(0).Brush(0, 0x00FF00).Select(1).Rectangle(-20, 10, 200, 120);
  w.Points(0x0325, {{5, 300}, {90, -40}});
  return w;
}

}  // namespace

TEST(StandardMetafile, TheBoxComesFromTheWindowElseFromTheDrawing) {
  struct Case {
    const char *name;
    WmfBuilder records;
    int left, top, right, bottom, perInch;
    PlaceableBounds::Source source;
  } cases[] = {
      {"window", [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         // The rectangle reaches 5000, far outside the window, yet the expected box is origin plus
         // extent: -10 + 300 = 290 and 20 + 200 = 220. A window therefore wins over the shapes.
         w.SetWindowOrg(-10, 20).SetWindowExt(300, 200).Rectangle(0, 0, 5000, 5000);
         return w;
       }(), -10, 20, 290, 220, 96, PlaceableBounds::Source::Window},
      {"window whose y axis points up", [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         // The extent comes before the origin, so neither order may be assumed. The vertical edges
         // are 300 and 300 - 300 = 0, and they are expected in ascending order, top 0 and bottom
         // 300.
         w.SetWindowExt(400, -300).SetWindowOrg(0, 300);
         return w;
       }(), 0, 0, 400, 300, 96, PlaceableBounds::Source::Window},
      {"drawing", Drawing(), -20, -40, 200, 300, 96, PlaceableBounds::Source::Drawing},
      {"text reaches right and down", [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         // Text has no stated width, so it is estimated from the font: at height 20, five
         // characters are expected to take 60 units, 12 each. That gives right 10 + 60 = 70 and
         // bottom 10 + 20 = 30.
         w.Font(20, 400, false, 0, "Arial").Select(0).TextOut(10, 10, "abcde");
         return w;
       }(), 10, 10, 70, 30, 96, PlaceableBounds::Source::Drawing},
      {"twips", [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         // This record changes the units per inch from 96 to 1440 and leaves the box in its own
         // units, so 1440 by 720 is not scaled.
         w.Record(0x0103, {6}).SetWindowExt(1440, 720);
         return w;
       }(), 0, 0, 1440, 720, 1440, PlaceableBounds::Source::Window},
      {"nothing", [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         // With neither window nor shape, the box still measures one unit each way, so later steps
         // never meet an empty one.
         w.Record(0x0102, {1});
         return w;
       }(), 0, 0, 1, 1, 96, PlaceableBounds::Source::Nothing},
      {"a record of size 0 ends the walk", [] {
         WmfBuilder w(0, 0, 0, 0, 0);
         // The single point (7,8) is kept and widened by one unit to (8,9). The line to 900 lies
         // behind the record that cannot be stepped over, so it must not enlarge the box.
         w.MoveTo(7, 8).RecordBytes(0x0213, {0, 0, 0, 0}, 0).LineTo(900, 900);
         return w;
       }(), 7, 8, 8, 9, 96, PlaceableBounds::Source::Drawing},
  };
  for (auto &c : cases) {
    Bytes b = Standard(c.records.End());
    PlaceableBounds got = StandardMetafileBounds(b.data(), b.size());
    EXPECT_EQ(std::vector<int>({got.left, got.top, got.right, got.bottom, got.unitsPerInch}),
              std::vector<int>({c.left, c.top, c.right, c.bottom, c.perInch}))
        << c.name;
    EXPECT_EQ(got.source, c.source) << c.name;
    // The results are ignored here. Lengths start at 0 and rise by 7, so they include the empty
    // file, cuts inside the header and cuts in the middle of a word.
    for (size_t cut = 0; cut < b.size(); cut += 7) StandardMetafileBounds(b.data(), cut);  // never reads past
  }
  PlaceableBounds b;
  // A negative left edge checks that signed values survive being stored as 16-bit words.
  b.left = -1, b.top = 2, b.right = 300, b.bottom = 400, b.unitsPerInch = 96;
  uint8_t header[22];
  PlaceableHeader(b, header);
  EXPECT_EQ(static_cast<uint32_t>(GetLE32(header)), 0x9AC6CDD7u);
  uint16_t sum = 0;
  for (int i = 0; i < 11; ++i) sum ^= static_cast<uint16_t>(GetLE16(header + 2 * i));
  EXPECT_EQ(sum, 0) << "the checksum word makes the eleven words XOR to zero";
  // Left follows the four-byte key and a two-byte field, at offset 6. Four two-byte edges then end
  // at 14, where the units per inch begin.
  EXPECT_EQ(GetLE16(header + 6), -1);
  EXPECT_EQ(GetLE16(header + 14), 96);
}

TEST(StandardMetafile, KeelconvConvertsOneOfEachTypeAndSaysOnceWhatItAssumed) {
  TempDir dir;
  // A directory of its own for TMPDIR, so that whatever a run leaves behind can be counted at the
  // end without the test's own files among it.
  TempDir tmp;
  for (uint8_t type : {1, 2}) {
    const std::string in = dir / ("std" + std::to_string(type) + ".wmf");
    Bytes source = Standard(Drawing().End(), type);
    WriteFile(in, source);
    auto r = Keelconv({in, dir / "out.pct"}, {{"TMPDIR", tmp.path()}});
    EXPECT_EQ(r.status, 0) << r.err;
    // Exactly one notice is wanted, so a second one printed on a later pass over the file would
    // fail here.
    EXPECT_EQ(Count(r.err, "no placeable header"), 1u) << r.err;
    EXPECT_NE(r.err.find("(-20,-40)-(200,300)"), std::string::npos) << r.err;
    // A PICT file opens with a 512-byte block. Asking for more than 40 bytes beyond it rules out
    // an output that holds little but headers.
    EXPECT_GT(ReadFile(dir / "out.pct").size(), 512u + 40u);
    EXPECT_EQ(ReadFile(in), source) << "the input is never changed";

    auto quiet = Keelconv({"-q", in, dir / "quiet.pct"}, {{"TMPDIR", tmp.path()}});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // -q may silence the notice but must not alter the conversion, so both outputs have to match
    // byte for byte.
    EXPECT_EQ(ReadFile(dir / "quiet.pct"), ReadFile(dir / "out.pct"));
  }
  // Checked after four conversions, two per type. Names starting with a dot are not counted, which
  // leaves out "." and "..".
  DIR *d = opendir(tmp.path().c_str());
  int left = 0;
  while (dirent *e = readdir(d)) left += e->d_name[0] != '.';
  closedir(d);
  EXPECT_EQ(left, 0) << "the placeable copy is removed";

  // A cut standard metafile fails like a placeable one.
  Bytes cut = Standard(Drawing().End());
  cut.resize(cut.size() - 10);
  WriteFile(dir / "cut.wmf", cut);
  // -q hides notices, not errors: the message must still appear, and it names the user's file
  // rather than the temporary copy.
  auto r = Keelconv({"-q", dir / "cut.wmf", dir / "cut.pct"}, {{"TMPDIR", tmp.path()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut.wmf: unexpected end of file (-39)"), std::string::npos) << r.err;
}

TEST(StandardMetafile, AnEnhancedMetafileIsRefusedByName) {
  TempDir dir;
  Bytes emf(200, 0);
  // The refusal has to rest on the content: a first record of type 1 and the signature " EMF" at
  // offset 40. The other bytes stay zero.
  emf[0] = 1;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  WriteFile(dir / "pic.emf", emf);
  auto r = Keelconv({"--to", "pict", dir / "pic.emf", dir / "pic.pct"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("pic.emf: an enhanced metafile (EMF)"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "pic.pct"));
}

TEST(EmptyDrawing, AConversionThatDrawsNothingIsReportedButSucceeds) {
  TempDir dir;
  WmfBuilder settingsOnly(0, 0, 100, 100, 72);
  // Making and selecting a pen changes state but leaves no mark, so this file must count as
  // drawing nothing.
  settingsOnly.Record(0x0102, {1}).Pen(0, 1, 0).Select(0).End().WriteTo(dir / "settings.wmf");
  WmfBuilder drawn(0, 0, 100, 100, 72);
  drawn.Rectangle(10, 10, 50, 50).End().WriteTo(dir / "drawn.wmf");
  PictBuilder commentOnly;
  commentOnly.SetFrame(0, 0, 100, 100);
  commentOnly.Header().Op(0x00A0).Word(100).End();
  WriteFile(dir / "comment.pct", commentOnly.Build());
  PictBuilder line;
  line.SetFrame(0, 0, 100, 100);
  line.Header().Op(0x0020).Words({10, 10, 90, 90}).End();
  WriteFile(dir / "line.pct", line.Build());

  struct Case {
    std::string input, output;
    bool warned;
  } cases[] = {
      {"settings.wmf", "settings.pct", true},
      {"drawn.wmf", "drawn.pct", false},
      {"comment.pct", "comment.wmf", true},
      {"line.pct", "line.wmf", false},
  };
  for (const auto &c : cases) {
    auto r = Keelconv({dir / c.input, dir / c.output});
    EXPECT_EQ(r.status, 0) << c.input << ": " << r.err;
    // Compares two booleans, so a missing warning and an unwanted one both fail. The status is 0
    // and the output exists in either case.
    EXPECT_EQ(r.err.find(c.input + ": nothing in it could be drawn") != std::string::npos, c.warned)
        << c.input << ": " << r.err;
    EXPECT_TRUE(FileExists(dir / c.output));
    if (c.warned) {
      auto quiet = Keelconv({"-q", dir / c.input, dir / c.output});
      EXPECT_EQ(quiet.status, 0);
      EXPECT_EQ(quiet.err, "") << c.input;
    }
  }
}

namespace {

// Byte 4 tells where the records start: 26 for major version 2, otherwise 16. The resize fills the
// gap with zeros, so the records really begin at the offset stated.
Bytes WpgFile(uint8_t major, const Bytes &records) {
  Bytes b = {0xFF, 'W', 'P', 'C', 0, 0, 0, 0, 1, 0x16, major, 0, 0, 0, 0, 0};
  uint8_t start = major == 2 ? 26 : 16;
  b[4] = start;
  b.resize(start, 0);
  b.insert(b.end(), records.begin(), records.end());
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(EmptyDrawing, EachOutputFormatIsWalkedToItsFirstDrawingRecord) {
  // A metafile's settings, a PICT's comments and clip, a WPG file's
  // attributes and colour maps draw nothing; garbled or cut files are not
  // judged at all.
  WmfBuilder settings(0, 0, 10, 10, 72);
  settings.Record(0x0102, {1}).Pen(0, 1, 0);
  // The copies are taken while settings is still open, so each variant adds its own records to the
  // same start.
  WmfBuilder rectangle = settings;
  rectangle.Rectangle(1, 1, 5, 5);
  WmfBuilder garbled = settings;
  // A size of 0 gives the walk no way forward. Here that must yield no answer, whereas the bounds
  // walk above keeps the box found so far.
  garbled.RecordBytes(0x0102, {1, 0}, 0);

  PictBuilder comments;
  comments.SetFrame(0, 0, 10, 10);
  // The long comment carries three bytes, an odd count. Opcodes in a version 2 picture start at
  // even offsets, so a walk that ignores the padding would misread the next one.
  comments.Header().Op(0x0001).Words({10, 0, 0, 10, 10}).Op(0x00A1).Words({100, 3}).Bytes({1, 2, 3}).Op(0x00A0).Word(5);
  PictBuilder oval = comments;
  oval.Op(0x0051).Words({1, 1, 5, 5});
  PictBuilder version1(1);
  version1.SetFrame(0, 0, 10, 10);

  // The second byte is the length of the data behind it: six bytes here, eight in the rectangle.
  const Bytes wpgStart = {0x0F, 6, 1, 0x10, 0, 0, 0, 0};
  const Bytes wpgEnd = {0x10, 0};
  // 85 colours from index 0: 259 bytes, so the length takes its word form.
  Bytes colourMap = {0x0E, 0xFF, 0x03, 0x01, 0, 0, 85, 0};
  // The length is 2 + 2 + 85 * 3 = 259, or 0x0103, stored low byte first after the 0xFF mark. A
  // walk that took 0xFF as the length itself would land inside the colours.
  colourMap.resize(4 + 259, 0x11);
  const Bytes wpgRectangle = {0x07, 8, 0, 0, 0, 0, 10, 0, 10, 0};
  // In these records the fourth byte counts the data that follows: 23 here, 4 for the pen, 14 for
  // the rectangle and 0 at the end.
  Bytes wpg2Start = {4, 0x01, 3, 23};
  wpg2Start.resize(wpg2Start.size() + 23, 0);
  const Bytes wpg2Pen = {4, 0x25, 0, 4, 1, 2, 3, 0};
  const Bytes wpg2Rectangle = {4, 0x18, 0, 14, 0, 0, 0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0};
  const Bytes wpg2End = {4, 0x02, 0, 0};

  struct Case {
    const char *name;
    TargetFormat format;
    Bytes bytes;
    // True once a drawing record is met, false when the walk reaches a proper end without one, and
    // empty when the file cannot be judged.
    std::optional<bool> draws;
  } cases[] = {
      {"metafile settings", TargetFormat::Wmf, WmfBuilder(settings).End().bytes(), false},
      {"metafile rectangle", TargetFormat::Wmf, rectangle.End().bytes(), true},
      {"metafile with a record of size 0", TargetFormat::Wmf, garbled.End().bytes(), std::nullopt},
      {"metafile cut before its end", TargetFormat::Wmf, settings.bytes(), std::nullopt},
      {"PICT clip and comments", TargetFormat::Pict, PictBuilder(comments).End().Build(), false},
      {"PICT without its leading block", TargetFormat::Pict, PictBuilder(comments).End().Build(false), false},
      {"PICT oval", TargetFormat::Pict, oval.End().Build(), true},
      {"PICT cut", TargetFormat::Pict, comments.Build(), std::nullopt},
      {"PICT 1 is not walked", TargetFormat::Pict, version1.End().Build(), std::nullopt},
      {"WPG attributes and a colour map", TargetFormat::Wpg,
       WpgFile(1, Concat({wpgStart, {0x01, 2, 1, 3}, colourMap, wpgEnd})), false},
      {"WPG rectangle after a colour map", TargetFormat::Wpg,
       WpgFile(1, Concat({wpgStart, colourMap, wpgRectangle, wpgEnd})), true},
      {"WPG cut inside a length", TargetFormat::Wpg, WpgFile(1, Concat({wpgStart, {0x0E, 0xFF, 0x04}})),
       std::nullopt},
      {"WPG 2.0 pen colour", TargetFormat::Wpg2, WpgFile(2, Concat({wpg2Start, wpg2Pen, wpg2End})), false},
      {"WPG 2.0 rectangle", TargetFormat::Wpg2, WpgFile(2, Concat({wpg2Start, wpg2Pen, wpg2Rectangle, wpg2End})),
       true},
      {"WPG 1.0 read as WPG 2.0", TargetFormat::Wpg2, WpgFile(1, Concat({wpgStart, wpgEnd})), std::nullopt},
  };
  TempDir dir;
  for (const auto &c : cases) {
    // The name has no extension, so the format passed in is what selects the walk. The last case
    // uses this to give version 1 data to the version 2 walk.
    WriteFile(dir / "out", c.bytes);
    EXPECT_EQ(OutputDraws(dir / "out", c.format), c.draws) << c.name;
  }
  EXPECT_EQ(OutputDraws(dir / "missing", TargetFormat::Wmf), std::nullopt);
}
