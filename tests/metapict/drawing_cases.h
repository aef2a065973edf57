// The drawing cases of the metapict tests: each a few records and the
// opcodes they must become.  The byte-exact tests check the opcodes; the
// peer test has an independent reader load every one of these pictures.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../metaread/wmf_builder.h"
#include "pict_bytes.h"

struct DrawingCase {
  const char *name;
  std::function<void(WmfBuilder &)> records;
  std::vector<uint8_t> expected;
};

inline constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // COLORREFs

inline std::vector<uint8_t> Solid() { return std::vector<uint8_t>(8, 0xFF); }

// 144 x 72 units at 72 per inch: the frame is the bounds, so metafile
// coordinates come out unchanged.
inline WmfBuilder Picture() { return WmfBuilder(0, 0, 144, 72, 72); }

inline const std::vector<DrawingCase> &ShapeCases() {
  static const std::vector<DrawingCase> cases = {
      {"LineFrom after Line",
       [](WmfBuilder &w) { w.MoveTo(10, 10).LineTo(20, 10).LineTo(20, 30); },
       Be{}.Op(0x20).W(10).W(10).W(10).W(20).Op(0x21).W(30).W(20).b},
      {"polyline of three points",
       [](WmfBuilder &w) { w.Points(0x0325, {{1, 2}, {3, 4}, {5, 6}}); },
       Be{}.Op(0x20).W(2).W(1).W(4).W(3).Op(0x21).W(6).W(5).b},
      {"solid red rectangle",
       [](WmfBuilder &w) { w.Brush(0, kRed).Select(0).Rectangle(50, 40, 10, 20); },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x31).Rect(20, 10, 40, 50).Op(0x38).b},
      {"hollow brush and null pen draw nothing",
       [](WmfBuilder &w) { w.Brush(1, kRed).Select(0).Pen(5, 1, 0).Select(1).Rectangle(10, 20, 50, 40); },
       {}},
      {"pen frames an unpainted ellipse",
       [](WmfBuilder &w) { w.Brush(1, 0).Select(0).Pen(0, 3, kBlue).Select(1).Ellipse(10, 10, 30, 20); },
       Be{}.Op(0x07).W(3).W(3).Op(0x09).Bytes(Solid()).Op(0x1A).W(0).W(0).W(0xFF00).Op(0x50)
           .Rect(10, 10, 20, 30).b},
      {"inside-frame pen is one pixel wide",
       [](WmfBuilder &w) { w.Pen(6, 9, 0).Select(0).Brush(1, 0).Select(1).Rectangle(1, 2, 3, 4); },
       Be{}.Op(0x07).W(1).W(1).Op(0x09).Bytes(Solid()).Op(0x30).Rect(2, 1, 4, 3).b},
      {"the same pen is scaled anew after a window record",
       [](WmfBuilder &w) {
         w.Pen(0, 2, 0).Select(0).Brush(1, 0).Select(1).Rectangle(0, 0, 10, 10);
         w.SetWindowOrg(0, 0).SetWindowExt(72, 36).Rectangle(0, 0, 10, 10);
       },
       Be{}.Op(0x07).W(2).W(2).Op(0x09).Bytes(Solid()).Op(0x30).Rect(0, 0, 10, 10).Op(0x07).W(4).W(4).Op(0x30)
           .Rect(0, 0, 20, 20).b},
      {"round rectangle sets the oval size",
       [](WmfBuilder &w) { w.RoundRect(10, 10, 50, 40, 8, 6); },
       Be{}.Op(0x0B).W(6).W(8).Op(0x41).Rect(10, 10, 40, 50).Op(0x48).b},
      {"two equal colours give one opcode",
       [](WmfBuilder &w) { w.Brush(0, kRed).Select(0).Rectangle(0, 0, 1, 1).Rectangle(0, 0, 2, 2); },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x31).Rect(0, 0, 1, 1).Op(0x38)
           .Op(0x31).Rect(0, 0, 2, 2).Op(0x38).b},
      {"a window set inside SaveDC ends with RestoreDC",
       [](WmfBuilder &w) {
         w.Record(0x001E, {}).SetWindowOrg(72, 36).SetWindowExt(72, 36).Rectangle(72, 36, 108, 54);
         w.Record(0x0127, {-1}).Rectangle(72, 36, 108, 54);
       },
       Be{}.Op(0x31).Rect(0, 0, 36, 72).Op(0x38).Op(0x31).Rect(36, 72, 54, 108).Op(0x38).b},
      {"OffsetWindowOrg and ScaleWindowExt move and scale the window",
       [](WmfBuilder &w) { w.Record(0x020F, {10, 20}).Record(0x0410, {2, 1, 2, 1}).Rectangle(20, 10, 92, 46); },
       Be{}.Op(0x31).Rect(0, 0, 72, 144).Op(0x38).b},
      {"IntersectClipRect clips what follows and the picture ends unclipped",
       [](WmfBuilder &w) { w.Record(0x0416, {40, 50, 10, 10}).Ellipse(0, 0, 60, 60); },
       Be{}.Op(0x01).W(10).Rect(10, 10, 40, 50).Op(0x51).Rect(0, 0, 60, 60).Op(0x58)
           .Op(0x01).W(10).Rect(0, 0, 72, 144).b},
      // The whole frame less a box: a region of four lines of inversions.
      {"ExcludeClipRect cuts a hole in the clip",
       [](WmfBuilder &w) { w.Record(0x0415, {20, 20, 10, 10}).Rectangle(0, 0, 30, 30); },
       Be{}.Op(0x01).W(44).Rect(0, 0, 72, 144).W(0).W(0).W(144).W(0x7FFF).W(10).W(10).W(20).W(0x7FFF)
           .W(20).W(10).W(20).W(0x7FFF).W(72).W(0).W(144).W(0x7FFF).W(0x7FFF)
           .Op(0x31).Rect(0, 0, 30, 30).Op(0x38).Op(0x01).W(10).Rect(0, 0, 72, 144).b},
      {"a clip set inside SaveDC ends with RestoreDC; OffsetClipRgn moves it",
       [](WmfBuilder &w) {
         w.Record(0x001E, {}).Record(0x0416, {40, 50, 10, 10}).Record(0x0220, {5, 5}).Rectangle(0, 0, 9, 9);
         w.Record(0x0127, {-1}).Rectangle(0, 0, 9, 9);
       },
       Be{}.Op(0x01).W(10).Rect(15, 15, 45, 55).Op(0x31).Rect(0, 0, 9, 9).Op(0x38)
           .Op(0x01).W(10).Rect(0, 0, 72, 144).Op(0x31).Rect(0, 0, 9, 9).Op(0x38).b},
      {"PatBlt paints the brush, the constant operations their colour, DSTINVERT inverts",
       [](WmfBuilder &w) {
         w.Brush(0, kRed).Select(0).PatBlt(10, 20, 30, 40, 0x00F00021).PatBlt(0, 0, 5, 5, 0x00000042);
         w.PatBlt(1, 2, 3, 4, 0x00550009).PatBlt(1, 2, 3, 4, 0x00AA0029);
       },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x31).Rect(20, 10, 60, 40)
           .Op(0x1A).W(0).W(0).W(0).Op(0x31).Rect(0, 0, 5, 5).Op(0x33).Rect(2, 1, 6, 4).b},
      {"a blit without a source: PATCOPY draws, SRCCOPY has nothing to copy",
       [](WmfBuilder &w) {
         w.Record(0x0922, {0x0021, 0x00F0, 0, 0, 0, 4, 8, 2, 1});
         w.Record(0x0B23, {0x0020, 0x00CC, 0, 1, 1, 0, 0, 4, 8, 2, 1});
       },
       Be{}.Op(0x31).Rect(2, 1, 6, 9).b},
      {"SetPixel is one unit in its colour",
       [](WmfBuilder &w) { w.SetPixel(5, 6, kBlue); },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(0).W(0).W(0xFF00).Op(0x31).Rect(6, 5, 7, 6).b},
      // GDI's dashes of a thin pen: 18 on, 6 off.
      {"a dashed pen draws its dashes",
       [](WmfBuilder &w) { w.Pen(1, 1, kRed).Select(0).MoveTo(0, 10).LineTo(50, 10); },
       Be{}.Op(0x07).W(1).W(1).Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x20).W(10).W(0).W(10).W(18)
           .Op(0x20).W(10).W(24).W(10).W(42).Op(0x20).W(10).W(48).W(10).W(50).b},
      // A wide pen's dots are its width long, and the pattern runs on
      // round the corners of a frame.
      {"a dotted wide pen frames a rectangle in dots",
       [](WmfBuilder &w) { w.Pen(2, 4, 0).Select(0).Brush(1, 0).Select(1).Rectangle(0, 0, 12, 6); },
       // (The pen starts at 0, 0, so the first dot is a LineFrom.)
       Be{}.Op(0x07).W(4).W(4).Op(0x09).Bytes(Solid()).Op(0x21).W(0).W(4).Op(0x20).W(0).W(8).W(0).W(12)
           .Op(0x20).W(4).W(12).W(6).W(12).Op(0x21).W(6).W(10).Op(0x20).W(6).W(6).W(6).W(2)
           .Op(0x20).W(4).W(0).W(0).W(0).b},
      {"CreatePatternBrush takes a slot; selecting it paints nothing",
       [](WmfBuilder &w) {
         w.Record(0x01F9, {1, 8, 8, 2, 1, 1, 0, 0}).Pen(0, 2, kRed).Select(1).Select(0).Rectangle(0, 0, 4, 4);
       },
       Be{}.Op(0x07).W(2).W(2).Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x30).Rect(0, 0, 4, 4).b},
      {"polygon is closed with its first point",
       [](WmfBuilder &w) { w.Points(0x0324, {{10, 10}, {30, 10}, {20, 30}}); },
       Be{}.Op(0x71).W(26).Rect(10, 10, 30, 30).W(10).W(10).W(10).W(30).W(30).W(20).W(10).W(10)
           .Op(0x70).W(26).Rect(10, 10, 30, 30).W(10).W(10).W(10).W(30).W(30).W(20).W(10).W(10).b},
      // The fill is one polygon through both sub-polygons' first points and
      // back; the frames outline each sub-polygon alone.
      {"polypolygon paints one joined polygon and frames each",
       [](WmfBuilder &w) { w.Record(0x0538, {2, 1, 1, 5, 6, 7, 8}); },
       Be{}.Op(0x71).W(34).Rect(6, 5, 8, 7).W(6).W(5).W(6).W(5).W(8).W(7).W(8).W(7).W(6).W(5).W(6).W(5)
           .Op(0x70).W(18).Rect(6, 5, 6, 5).W(6).W(5).W(6).W(5).Op(0x70).W(18).Rect(8, 7, 8, 7).W(8).W(7)
           .W(8).W(7).b},
      {"polypolygon with a hole",
       [](WmfBuilder &w) {
         w.Brush(0, kRed).Select(0).Pen(5, 0, 0).Select(1);
         w.Record(0x0538, {2, 3, 3, 0, 0, 40, 0, 20, 40, 10, 10, 30, 10, 20, 30});
       },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x71).W(10 + 4 * 10).Rect(0, 0, 40, 40)
           .W(0).W(0).W(0).W(40).W(40).W(20).W(0).W(0).W(10).W(10).W(10).W(30).W(30).W(20).W(10).W(10)
           .W(0).W(0).W(0).W(0).b},
      // Hollow brush, solid pen: the arc with its true angles, then the two
      // radii from the ends to the centre.  End point straight up (0
      // degrees), start point to the right (90).
      {"pie with a hollow brush",
       [](WmfBuilder &w) {
         w.Brush(1, 0).Select(0).Pen(0, 1, 0).Select(1).ArcLike(0x081A, 0, 0, 40, 40, 40, 20, 20, 0);
       },
       Be{}.Op(0x07).W(1).W(1).Op(0x09).Bytes(Solid()).Op(0x60).Rect(0, 0, 40, 40).W(0).W(90)
           .Op(0x20).W(0).W(20).W(20).W(20).Op(0x20).W(19).W(40).W(20).W(20).b},
      {"pie whose ends coincide sweeps nothing",
       [](WmfBuilder &w) { w.ArcLike(0x081A, 0, 0, 40, 40, 20, 0, 20, 0); },
       Be{}.Op(0x61).Rect(0, 0, 40, 40).W(0).W(0).Op(0x68).W(0).W(0).Op(0x20).W(0).W(20).W(20).W(20)
           .Op(0x20).W(0).W(20).W(20).W(20).b},
      {"arc is framed only",
       [](WmfBuilder &w) { w.ArcLike(0x0817, 0, 0, 40, 20, 0, 10, 40, 10); },
       Be{}.Op(0x60).Rect(0, 0, 20, 40).W(90).W(180).b},
      {"chord joins its two ends",
       [](WmfBuilder &w) { w.Brush(1, 0).Select(0).ArcLike(0x0830, 0, 0, 40, 40, 20, 40, 20, 0); },
       Be{}.Op(0x60).Rect(0, 0, 40, 40).W(0).W(180).Op(0x20).W(0).W(20).W(40).W(20).b},
      // A 1-bit pattern brush: background colour 0, foreground colour 1,
      // the bitmap's top row as the pattern's first byte.
      {"monochrome pattern brush",
       [](WmfBuilder &w) {
         std::vector<uint8_t> rows;
         for (int r = 0; r < 8; ++r) rows.insert(rows.end(), {uint8_t(1 << r), 0, 0, 0});
         w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0xFF0000, 0x0000FF}, rows)).Select(0).Rectangle(0, 0, 8, 8);
       },
       Be{}.Op(0x1B).W(0xFF00).W(0).W(0).Op(0x1A).W(0).W(0).W(0xFF00).Op(0x09)
           .Bytes({0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}).Op(0x31).Rect(0, 0, 8, 8).Op(0x38).b},
      // A reader's background starts white, so a black one is written too.
      {"monochrome pattern brush on black",
       [](WmfBuilder &w) {
         std::vector<uint8_t> rows;
         for (int r = 0; r < 8; ++r) rows.insert(rows.end(), {uint8_t(r & 1 ? 0x55 : 0xAA), 0, 0, 0});
         w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0x000000, 0xFFFFFF}, rows)).Select(0).Rectangle(0, 0, 8, 8);
       },
       Be{}.Op(0x1B).W(0).W(0).W(0).Op(0x1A).W(0xFF00).W(0xFF00).W(0xFF00).Op(0x09)
           .Bytes({0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}).Op(0x31).Rect(0, 0, 8, 8).Op(0x38).b},
      // Colour pattern brushes become fill pixel patterns, drawn by the fill
      // verbs; the foreground is the bitmap's average colour, for readers
      // that draw the solid 8-byte pattern instead.
      {"pattern brush of 24 bits is a pixel pattern",
       [](WmfBuilder &w) {
         w.PatternBrush(WmfBuilder::Dib(1, 1, 24, 0, {}, {1, 2, 3, 0})).Select(0).Rectangle(0, 0, 8, 8);
       },
       Be{}.Op(0x1A).W(0x0300).W(0x0200).W(0x0100).Op(0x14).W(1).Bytes(Solid()).W(0x8002).Rect(0, 0, 1, 1)
           .W(0).W(0).L(0).L(0x00480000).L(0x00480000).W(0).W(8).W(1).W(8).L(0).L(0).L(0).L(0).W(0).W(0)
           .W(0).W(0x0300).W(0x0200).W(0x0100).B(0).B(0).Op(0x34).Rect(0, 0, 8, 8).Op(0x38).b},
      // The pattern is written once for both rectangles, and a pen between
      // them leaves it in force.
      {"8-bit pattern brush, used twice, then a plain brush",
       [](WmfBuilder &w) {
         std::vector<uint8_t> rows;
         for (int r = 0; r < 8; ++r)
           for (int x = 0; x < 8; ++x) rows.push_back(uint8_t((r + x) & 1));
         w.PatternBrush(WmfBuilder::Dib(8, 8, 8, 0, {0xFF0000, 0x0000FF}, rows, 2)).Select(0);
         w.Rectangle(0, 0, 8, 8).Pen(0, 1, kBlue).Select(1).Rectangle(0, 0, 4, 4);
         w.Brush(0, kRed).Select(2).Rectangle(0, 0, 2, 2);
       },
       [] {
         Be b;
         b.Op(0x1A).W(0x8000).W(0).W(0x8000).Op(0x14).W(1).Bytes(Solid()).W(0x8008).Rect(0, 0, 8, 8).W(0).W(0)
             .L(0).L(0x00480000).L(0x00480000).W(0).W(8).W(1).W(8).L(0).L(0).L(0).L(0).W(0).W(255);
         b.W(0).W(0xFF00).W(0).W(0).W(1).W(0).W(0).W(0xFF00);
         for (int i = 2; i < 256; ++i) b.W(i).W(0).W(0).W(0);
         for (int r = 0; r < 8; ++r) {
           b.B(9).B(7);
           for (int x = 0; x < 8; ++x) b.B((r + x + 1) & 1);
         }
         b.Op(0x34).Rect(0, 0, 8, 8).Op(0x38).Op(0x34).Rect(0, 0, 4, 4);
         b.Op(0x07).W(1).W(1).Op(0x09).Bytes(Solid()).Op(0x1A).W(0).W(0).W(0xFF00).Op(0x38);
         b.Op(0x1A).W(0xFF00).W(0).W(0).Op(0x31).Rect(0, 0, 2, 2).Op(0x1A).W(0).W(0).W(0xFF00).Op(0x38);
         return b.b;
       }()},
      // QuickDraw patterns have sides of powers of two: a 3 x 1 brush is
      // painted in its average colour (two of its three pixels green).
      {"pattern brush of odd size is its average colour",
       [](WmfBuilder &w) {
         w.PatternBrush(WmfBuilder::Dib(3, 1, 4, 0, {0x000000, 0x00FF00}, {0x10, 0x10, 0, 0}, 2)).Select(0);
         w.Rectangle(0, 0, 8, 8);
       },
       Be{}.Op(0x1A).W(0).W(0xAA00).W(0).Op(0x09).Bytes(Solid()).Op(0x31).Rect(0, 0, 8, 8).Op(0x38).b},
      {"pattern style without a bitmap is not painted",
       [](WmfBuilder &w) { w.Brush(3, kRed).Select(0).Rectangle(0, 0, 8, 8); },
       Be{}.Op(0x30).Rect(0, 0, 8, 8).b},
      // The header declares 40 objects: the 40th brush is there to select.
      {"the 40th of 40 objects",
       [](WmfBuilder &w) {
         w.DeclareObjects(40);
         for (int i = 0; i < 40; ++i) w.Brush(0, uint32_t(i));
         w.Select(39).Rectangle(0, 0, 8, 8);
       },
       Be{}.Op(0x09).Bytes(Solid()).Op(0x1A).W(39 << 8).W(0).W(0).Op(0x31).Rect(0, 0, 8, 8).Op(0x38).b},
      {"a deleted selection is no selection",
       [](WmfBuilder &w) { w.Brush(1, 0).Select(0).Delete(0).Pen(0, 1, kRed).Rectangle(0, 0, 8, 8); },
       Be{}.Op(0x31).Rect(0, 0, 8, 8).Op(0x38).b},
      // A negative y extent flips the picture: boxes and arcs are put in
      // order again after mapping (QuickDraw draws nothing in a box whose
      // top is below its bottom), and the arc is measured on the picture's
      // coordinates, so it still runs counter-clockwise as seen.
      {"negative y extent",
       [](WmfBuilder &w) {
         w.SetWindowOrg(0, 72).SetWindowExt(144, -72).Rectangle(10, 10, 50, 20)
             .ArcLike(0x0817, 0, 0, 40, 20, 0, 10, 40, 10);
       },
       Be{}.Op(0x31).Rect(52, 10, 62, 50).Op(0x38).Op(0x60).Rect(52, 0, 72, 40).W(90).W(180).b},
      {"polygon too large for one block is left out",
       [](WmfBuilder &w) {
         std::vector<std::pair<int, int>> pts(16380, {1, 1});
         w.Points(0x0324, pts).Points(0x0324, {{1, 1}});
       },
       Be{}.Op(0x71).W(18).Rect(1, 1, 1, 1).W(1).W(1).W(1).W(1).Op(0x70).W(18).Rect(1, 1, 1, 1).W(1).W(1)
           .W(1).W(1).b},
  };
  return cases;
}

inline const std::vector<DrawingCase> &TextCases() {
  static const std::string longText(300, 'x');
  static const std::vector<DrawingCase> cases = {
      {"Times bold italic",
       [](WmfBuilder &w) { w.Font(-12, 700, true, 0, "Times New Roman"); },
       Be{}.Op(0x0D).W(12).Op(0x04).B(3).Op(0x03).W(20).FontName(20, "Times New Roman").b},
      {"modern fixed-pitch family is not Monaco",
       [](WmfBuilder &w) { w.Font(10, 400, false, 0x31, "Courier"); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "Courier").b},
      {"Sym prefix whatever the family",
       [](WmfBuilder &w) { w.Font(10, 400, false, 0x30, "Symbol"); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(23).FontName(23, "Symbol").b},
      {"modern family", [](WmfBuilder &w) { w.Font(10, 400, false, 0x30, "Fixedsys"); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(4).FontName(4, "Fixedsys").b},
      {"underline, no face name, decorative family",
       [](WmfBuilder &w) { w.Font(10, 600, false, 0x50, "", true); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(5).Op(0x03).W(23).b},
      // A face name longer than its 32-byte field is cut, and the record is
      // still consumed completely.
      {"long face name",
       [](WmfBuilder &w) { w.Font(10, 400, false, 0x40, std::string(60, 'A')).MoveTo(1, 1).LineTo(2, 2); },
       Be{}.Op(0x0D).W(10).Op(0x04).B(0).Op(0x03).W(0).FontName(0, std::string(32, 'A')).Op(0x20).W(1).W(1).W(2).W(2).b},
      // Top alignment moves the text down by the text size; an opcode after
      // LongText with an even count is preceded by a zero byte.
      {"top-aligned text",
       [](WmfBuilder &w) { w.Font(-12, 400, false, 0, "Arial").Select(0).TextOut(10, 50, "Hi").MoveTo(1, 1).LineTo(2, 2); },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "Arial").Op(0x28).W(62).W(10).B(2).Text("Hi")
           .Op(0x20).W(1).W(1).W(2).W(2).b},
      {"centred text moves left by half its estimated width",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Arial").Select(0).SetTextAlign(6 | 8).TextOut(100, 50, "0123456789");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "Arial").Op(0x28).W(50).W(70).B(10).Text("0123456789").b},
      {"right-aligned baseline text",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Arial").Select(0).SetTextAlign(2 | 24).TextOut(100, 50, "abcd");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "Arial").Op(0x28).W(50).W(76).B(4).Text("abcd").b},
      {"text of 300 characters keeps 255",
       [](WmfBuilder &w) { w.SetTextAlign(8).TextOut(1, 2, longText).MoveTo(1, 1).LineTo(2, 2); },
       Be{}.Op(0x28).W(2).W(1).B(255).Text(std::string(255, 'x')).Op(0x20).W(1).W(1).W(2).W(2).b},
      // The settings come from the font created last; the size is refreshed
      // from the selected one, and so is the text colour.
      {"two fonts, first selected",
       [](WmfBuilder &w) {
         w.Font(-20, 400, false, 0, "Times").Font(-10, 700, false, 0, "Arial").Select(0).SetTextColor(kRed)
             .SetTextAlign(8).TextOut(5, 6, "a");
       },
       Be{}.Op(0x0D).W(20).Op(0x04).B(0).Op(0x03).W(20).FontName(20, "Times").Op(0x0D).W(10).Op(0x04).B(1).Op(0x03).W(21)
           .FontName(21, "Arial").Op(0x0D).W(20).Op(0x1A).W(0xFF00).W(0).W(0).Op(0x28).W(6).W(5).B(1).Text("a").b},
      // With TA_UPDATECP the record's point is ignored: the text starts at
      // the current position and the next text where its estimated width
      // (12 per two characters) ends.
      {"text at the current position, twice",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Arial").Select(0).SetTextAlign(1 | 24).MoveTo(20, 40);
         w.TextOut(0, 0, "ab").TextOut(0, 0, "cde").MoveTo(5, 60).TextOut(99, 99, "f");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "Arial").Op(0x28).W(40).W(20).B(2).Text("ab")
           .Op(0x28).W(40).W(32).B(3).Text("cde").Op(0x28).W(60).W(5).B(1).Text("f").b},
      {"right-aligned text at the current position moves it back",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Arial").Select(0).SetTextAlign(1 | 2 | 24).MoveTo(100, 40);
         w.TextOut(0, 0, "ab").RecordBytes(0x0A32, {0, 0, 0, 0, 2, 0, 0, 0, 'c', 'd'});
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "Arial").Op(0x28).W(40).W(88).B(2).Text("ab")
           .Op(0x28).W(40).W(76).B(2).Text("cd").b},
      // ANSI text is Windows-1252: e-acute and the trade mark sign become
      // their Mac OS Roman bytes, S-caron its closest form and an unassigned
      // byte '?'.  The face name is translated the same way.
      {"ANSI text in Mac OS Roman",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Caf\xE9").Select(0).SetTextAlign(24).TextOut(1, 2, "\xE9\x99\x8A\x81");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "Caf\x8E").Op(0x28).W(2).W(1).B(4)
           .Text("\x8E\xAA" "S?").b},
      // A symbol font's bytes are glyphs, and other character sets are not
      // Windows-1252: both pass unchanged, face names too.
      {"symbol font text unchanged",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "Symbol", false, 2).Select(0).SetTextAlign(24).TextOut(1, 2, "\xE9\x99");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(23).FontName(23, "Symbol").Op(0x28).W(2).W(1).B(2)
           .Text("\xE9\x99").b},
      {"Shift-JIS text unchanged",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "\x82\x6C\x82\x72", false, 128).Select(0).SetTextAlign(24);
         w.TextOut(1, 2, "\x93\xFA\x96\x7B");
       },
       Be{}.Op(0x0D).W(12).Op(0x04).B(0).Op(0x03).W(21).FontName(21, "\x82\x6C\x82\x72").Op(0x28).W(2).W(1)
           .B(4).Text("\x93\xFA\x96\x7B").b},
      {"ExtTextOut with a clipping rectangle and spacing",
       [](WmfBuilder &w) {
         w.SetTextAlign(8).RecordBytes(0x0A32, {7, 0, 3, 0, 3, 0, 4, 0, 0, 0, 0, 0, 9, 0, 9, 0, 'a', 'b',
                                                'c', 0, 5, 0, 5, 0, 5, 0});
         w.MoveTo(1, 1).LineTo(2, 2);
       },
       Be{}.Op(0x28).W(7).W(3).B(1).Text("a").Op(0x29).B(5).B(1).Text("b").Op(0x29).B(5).B(1).Text("c")
           .Op(0x20).W(1).W(1).W(2).W(2).b},
      // Each character goes where the advances before it put it; a step
      // too long for DHText's byte starts a LongText again.
      {"spacing array places each character",
       [](WmfBuilder &w) {
         w.SetTextAlign(8).RecordBytes(0x0A32, {20, 0, 10, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0, 5, 0, 44, 1, 1, 0});
       },
       Be{}.Op(0x28).W(20).W(10).B(1).Text("a").Op(0x29).B(5).B(1).Text("b").Op(0x28).W(20).W(315).B(1)
           .Text("c").b},
      // With the advances given, the text's width is their sum: right
      // alignment ends it at the current position and moves it back by it.
      {"right-aligned spaced text at the current position",
       [](WmfBuilder &w) {
         w.SetTextAlign(1 | 2 | 8).MoveTo(100, 40).RecordBytes(0x0A32, {0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 10, 0, 20, 0});
         w.TextOut(0, 0, "c");
       },
       Be{}.Op(0x28).W(40).W(70).B(1).Text("a").Op(0x29).B(10).B(1).Text("b").Op(0x28).W(40).W(70).B(1)
           .Text("c").b},
  };
  return cases;
}
