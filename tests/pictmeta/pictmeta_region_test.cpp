// Regions: the region shapes drawn as their area or outline, the mask
// regions of bitmaps as clipping, and the eight colours of the original
// QuickDraw.  Areas are compared pixel by pixel with a plain reading of the
// region's scan lines, made here one pixel at a time.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "pictmeta_fixture.h"

namespace {

using namespace metarecord;
using Pixels = std::set<std::pair<int, int>>;  // x, y

struct Region {
  int top, left, bottom, right;
  // Scan lines: y, then its inversion points.
  std::vector<std::vector<int>> lines;

  int Size() const {
    int words = 0;
    for (const auto &l : lines) words += static_cast<int>(l.size()) + 1;  // and its end mark
    return 10 + 2 * (words + (lines.empty() ? 0 : 1));
  }
  void Put(PictBuilder &p) const {
    p.Word(Size()).Rect(top, left, bottom, right);
    if (lines.empty()) return;
    for (const auto &l : lines) {
      for (int v : l) p.Word(v);
      p.Word(0x7FFF);
    }
    p.Word(0x7FFF);
  }
  // Row by row: a pixel is inside when an odd number of the points at or
  // left of it have been named on the scan lines at or above it.
  Pixels Inside() const {
    Pixels in;
    if (lines.empty()) {
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) in.insert({x, y});
      return in;
    }
    for (int y = top; y < bottom; ++y)
      for (int x = left - 2; x < right + 2; ++x) {
        int named = 0;
        for (const auto &l : lines)
          if (l[0] <= y)
            for (size_t i = 1; i < l.size(); ++i) named += l[i] <= x;
        if (named & 1) in.insert({x, y});
      }
    return in;
  }
};

// A 30 x 30 square with a 10 x 10 hole, an L with a step, and a staircase.
const Region kRing{0, 0, 30, 30, {{0, 0, 30}, {10, 10, 20}, {20, 10, 20}, {30, 0, 30}}};
const Region kStep{5, 5, 40, 45, {{5, 5, 20}, {15, 20, 45}, {40, 5, 45}}};
const Region kStairs{0, 0, 24, 24, {{0, 0, 8}, {8, 8, 16}, {16, 16, 24}, {24, 0, 24}}};

// The pixels the rectangles of every PolyPolygon record cover; a pixel
// covered twice would be left open by the even-odd fill, so none may be.
Pixels Covered(const std::vector<WmfRecord> &records, bool mayOverlap = false) {
  Pixels covered;
  for (const auto &r : records) {
    if (r.function != kPolyPolygon) continue;
    const int n = r.Word(0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(r.Word(1 + static_cast<size_t>(i)), 4);
    for (int i = 0; i < n; ++i) {
      const size_t at = 1 + static_cast<size_t>(n) + 8 * static_cast<size_t>(i);
      const int l = r.Word(at), t = r.Word(at + 1), rt = r.Word(at + 4), b = r.Word(at + 5);
      EXPECT_EQ(r.Word(at + 2), rt);
      EXPECT_EQ(r.Word(at + 6), l);
      for (int y = t; y < b; ++y)
        for (int x = l; x < rt; ++x) EXPECT_TRUE(covered.insert({x, y}).second || mayOverlap) << x << "," << y;
    }
  }
  return covered;
}

// What QuickDraw's FrameRgn marks: the region less the region inset by the
// pen's size.
Pixels Frame(const Pixels &in, int penH, int penV) {
  Pixels frame;
  for (auto [x, y] : in) {
    bool deep = true;
    for (int dy = -penV; dy <= penV && deep; ++dy)
      for (int dx = -penH; dx <= penH && deep; ++dx) deep = in.count({x + dx, y + dy}) != 0;
    if (!deep) frame.insert({x, y});
  }
  return frame;
}

class PictRegionTest : public PictMetaTest {
 protected:
  Conversion Shape(int opcode, const Region &region, int penH = 1, int penV = 1) {
    PictBuilder p;
    p.SetFrame(0, 0, 60, 60);
    p.Header();
    p.Op(0x07).Words({penV, penH});
    p.Op(opcode);
    region.Put(p);
    p.Op(0x31).Rect(1, 2, 3, 4);  // the opcode after the region is found
    p.End();
    Conversion c = Run(p);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
    return c;
  }
};

TEST_F(PictRegionTest, RegionShapesFillExactlyTheirRegion) {
  for (const Region *r : {&kRing, &kStep, &kStairs}) {
    for (int opcode : {0x81, 0x82, 0x83, 0x84}) {
      SCOPED_TRACE(opcode);
      Conversion c = Shape(opcode, *r);
      EXPECT_EQ(Covered(c.Body()), r->Inside());
    }
  }
}

TEST_F(PictRegionTest, FrameRgnMarksTheInsideOfTheEdgesWithThePen) {
  struct Case {
    const Region *region;
    int penH, penV;
  };
  for (Case k : {Case{&kRing, 1, 1}, Case{&kRing, 2, 3}, Case{&kStep, 2, 2}, Case{&kStep, 1, 4}}) {
    SCOPED_TRACE(std::to_string(k.penH) + "x" + std::to_string(k.penV));
    Conversion c = Shape(0x80, *k.region, k.penH, k.penV);
    const std::vector<WmfRecord> body = c.Body();
    EXPECT_EQ(Covered(body, true), Frame(k.region->Inside(), k.penH, k.penV));
    // The strips overlap at the corners: drawn under the winding rule,
    // then the even-odd rule the rest of the picture uses is back.
    std::vector<int> modes;
    for (const auto &r : body)
      if (r.function == kSetPolyFillMode) modes.push_back(r.Word(0));
    EXPECT_EQ(modes, (std::vector<int>{2, 1}));
  }
  // A pen of no size leaves no frame.
  Conversion c = Shape(0x80, kRing, 0, 0);
  EXPECT_TRUE(c.wmf.All(kPolyPolygon).empty());
}

TEST_F(PictRegionTest, ARectangularRegionIsDrawnAsItsRectangle) {
  const Region box{3, 4, 20, 30, {}};
  for (int verb = 0; verb <= 4; ++verb) {
    SCOPED_TRACE(verb);
    PictBuilder asRegion, asRect;
    for (PictBuilder *p : {&asRegion, &asRect}) {
      p->SetFrame(0, 0, 60, 60);
      p->Header();
      p->Op(0x07).Words({2, 2});
    }
    asRegion.Op(0x80 + verb);
    box.Put(asRegion);
    asRegion.Op(0x88 + verb);  // the same region again
    asRect.Op(0x30 + verb).Rect(3, 4, 20, 30).Op(0x38 + verb);
    asRegion.End();
    asRect.End();
    Conversion a = Run(asRegion), b = Run(asRect);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.wmf.bytes, b.wmf.bytes);
  }
}

TEST_F(PictRegionTest, DamagedRegionsAreReadPastAndDrawNoMoreThanTheirData) {
  struct Case {
    const char *name;
    std::vector<int> words;  // after the size and the box
  };
  const Case cases[] = {
      {"points out of order", {0, 20, 0, 0x7FFF, 10, 20, 0, 0x7FFF, 0x7FFF}},
      {"odd count", {0, 0, 10, 30, 0x7FFF, 10, 0, 10, 0x7FFF, 0x7FFF}},
      {"no end marks", {0, 0, 10, 5, 6}},
      {"lines going up", {10, 0, 10, 0x7FFF, 2, 0, 10, 0x7FFF, 0x7FFF}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PictBuilder p;
    p.SetFrame(0, 0, 60, 60);
    p.Header();
    p.Op(0x81).Word(10 + 2 * static_cast<int>(k.words.size())).Rect(0, 0, 30, 30);
    for (int w : k.words) p.Word(w);
    p.Op(0x31).Rect(1, 2, 3, 4).End();
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.wmf.All(kRectangle).size(), 1u);
    for (auto [x, y] : Covered(c.Body())) {
      EXPECT_TRUE(x >= -1 && x <= 31 && y >= 0 && y <= 30) << x << "," << y;
    }
  }
}

// A 32-bit DirectBitsRgn of `width` x `height` raw pixels drawn at
// (dstTop, dstLeft), masked by `mask`.
PictBuilder MaskedImage(const Region &mask, int width, int height, int dstTop, int dstLeft) {
  PictBuilder p;
  p.SetFrame(0, 0, 60, 60);
  p.Header();
  p.Op(0x9B).Long(0xFF);
  p.Word(0x8000 | (4 * width)).Rect(0, 0, height, width);
  p.Words({0, 1}).Long(0).Long(0x480000).Long(0x480000);
  p.Words({16, 32, 3, 8}).Long(0).Long(0).Long(0);
  p.Rect(0, 0, height, width).Rect(dstTop, dstLeft, dstTop + height, dstLeft + width).Word(0x40);
  mask.Put(p);
  for (int i = 0; i < width * height; ++i) p.Long(0x00FF8040);
  p.Op(0x31).Rect(1, 2, 3, 4);
  p.End();
  return p;
}

// The records around the one StretchDIB: what comes before it since the
// last shape, and what follows.
struct AroundImage {
  std::vector<WmfRecord> before, after;
};
AroundImage Around(const Conversion &c) {
  AroundImage a;
  std::vector<WmfRecord> body = c.Body();
  size_t at = 0;
  while (at < body.size() && body[at].function != kStretchDib) ++at;
  EXPECT_LT(at, body.size());
  a.before.assign(body.begin(), body.begin() + static_cast<long>(at));
  if (at < body.size()) a.after.assign(body.begin() + static_cast<long>(at) + 1, body.end());
  return a;
}

TEST_F(PictRegionTest, AMaskRegionClipsItsImage) {
  // The ring over the image: the box is kept, the hole left out.
  Conversion c = Run(MaskedImage(kRing, 30, 30, 0, 0));
  ASSERT_EQ(c.result, 0);
  AroundImage a = Around(c);
  ASSERT_GE(a.before.size(), 3u);
  EXPECT_EQ(a.before[0].function, kSaveDC);
  EXPECT_EQ(a.before[1].function, kIntersectClipRect);
  EXPECT_EQ(a.before[1].Words(), (std::vector<int>{30, 30, 0, 0}));
  Pixels excluded;
  for (size_t i = 2; i < a.before.size(); ++i) {
    ASSERT_EQ(a.before[i].function, kExcludeClipRect);
    const WmfRecord &r = a.before[i];
    for (int y = r.Word(2); y < r.Word(0); ++y)
      for (int x = r.Word(3); x < r.Word(1); ++x) excluded.insert({x, y});
  }
  Pixels hole;
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 20; ++x) hole.insert({x, y});
  EXPECT_EQ(excluded, hole);
  ASSERT_FALSE(a.after.empty());
  EXPECT_EQ(a.after[0].function, kRestoreDC);
  EXPECT_EQ(a.after[0].Word(0), -1);

  // A rectangle inside the image clips to itself; one that holds the
  // image clips nothing.
  c = Run(MaskedImage(Region{12, 22, 20, 30, {}}, 20, 20, 10, 20));
  ASSERT_EQ(c.result, 0);
  a = Around(c);
  ASSERT_EQ(a.before.size(), 2u);
  EXPECT_EQ(a.before[1].Words(), (std::vector<int>{20, 30, 12, 22}));
  EXPECT_EQ(a.after[0].function, kRestoreDC);
  c = Run(MaskedImage(Region{10, 20, 30, 40, {}}, 20, 20, 10, 20));
  ASSERT_EQ(c.result, 0);
  a = Around(c);
  EXPECT_TRUE(a.before.empty());
  for (const auto &r : c.Body()) EXPECT_NE(r.function, kRestoreDC);
}

TEST_F(PictRegionTest, TheEightOriginalColoursSetPenFillAndBackground) {
  struct Case {
    int value;
    uint32_t colour;
  };
  // Black and white are the palette-relative ones the output starts with.
  const Case cases[] = {{33, kPaletteBlack},  {30, kPaletteWhite},  {205, 0x0608DD}, {341, 0x116400},
                        {409, 0xD40000},      {273, 0xEAAB02},      {137, 0x8408F2}, {69, 0x05F3FC}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.value);
    PictBuilder p(1);
    p.SetFrame(0, 0, 50, 50);
    p.Op(0x0E).Long(static_cast<uint32_t>(k.value));  // FgColor
    p.Op(0x0F).Long(static_cast<uint32_t>(k.value));  // BkColor
    p.Op(0x31).Rect(1, 2, 3, 4);                      // paintRect: the foreground
    p.Op(0x30).Rect(1, 2, 3, 4);                      // frameRect: the pen
    p.Op(0x32).Rect(1, 2, 3, 4);                      // eraseRect: the background
    p.Op(0xFF);
    Conversion c = Run(p);
    ASSERT_EQ(c.result, 0);
    auto colourOf = [](const WmfRecord &r, size_t word) {
      return static_cast<uint16_t>(r.Word(word)) | (uint32_t{static_cast<uint16_t>(r.Word(word + 1))} << 16);
    };
    std::vector<uint32_t> brushes, pens;
    for (const auto &r : c.Body()) {
      if (r.function == kCreateBrushIndirect) brushes.push_back(colourOf(r, 1));
      if (r.function == kCreatePenIndirect) pens.push_back(colourOf(r, 3));
    }
    ASSERT_FALSE(brushes.empty());
    ASSERT_FALSE(pens.empty());
    EXPECT_EQ(brushes.front(), k.colour);
    EXPECT_EQ(brushes.back(), k.colour);
    EXPECT_EQ(pens.back(), k.colour);
  }
}

}  // namespace
