// The byte-exact cases of metawpg as tables: the metafile records each
// case draws and the WPG records they must give.  The peer test feeds the
// same pictures to the independent readers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "metawpg_fixture.h"


using Draw = std::function<void(WmfBuilder &)>;
using Points = std::vector<std::pair<int, int>>;

inline WpgRecord Rec(int type, const Le &body) { return WpgRecord{type, body.b, 0}; }
inline WpgRecord Line(int x1, int y1, int x2, int y2) { return Rec(0x05, Le{}.W(x1).W(y1).W(x2).W(y2)); }
inline WpgRecord LineAttr(int style, int colour, int width) { return Rec(0x02, Le{}.B(style).B(colour).W(width)); }
inline WpgRecord FillAttr(int style, int colour) { return Rec(0x01, Le{}.B(style).B(colour)); }
inline WpgRecord Rect(int x, int y, int w, int h) { return Rec(0x07, Le{}.W(x).W(y).W(w).W(h)); }
inline WpgRecord Ell(int cx, int cy, int rx, int ry, int start, int end, int flags) {
  return Rec(0x09, Le{}.W(cx).W(cy).W(rx).W(ry).W(0).W(start).W(end).W(flags));
}
inline WpgRecord Poly(int type, const Points &pts) {
  Le b;
  b.W(int(pts.size()));
  for (auto [x, y] : pts) b.W(x).W(y);
  return Rec(type, b);
}
inline WpgRecord Text(int x, int y, const std::string &s) { return Rec(0x0C, Le{}.W(int(s.size())).W(x).W(y).Text(s)); }
inline WpgRecord TextAttr(int width, int height, int fontType, int hAlign, int vAlign, int colour, int angle) {
  return Rec(0x0D, Le{}.W(width).W(height).W(0).W(0).W(0).W(0).W(0).W(fontType).B(0).B(hAlign).B(vAlign).B(colour).W(angle));
}

// CreateFontIndirect with the fields the text attributes use.
inline WmfBuilder &Font(WmfBuilder &w, int height, int width, int escapement, uint8_t pitchAndFamily,
                 const std::string &face = "Arial") {
  Le p;
  p.W(height).W(width).W(escapement).W(0).W(400).Raw({0, 0, 0, 0, 0, 0, 0, pitchAndFamily}).Text(face);
  return w.RecordBytes(0x02FB, p.b);
}

struct DrawCase {
  const char *name;
  Draw records;
  std::vector<WpgRecord> wpg;
};

// The default text attributes as the first font of these cases gives them:
// height 24 at 1200 per inch, width trunc(-24 * 0.6).
inline WpgRecord Helv24(int hAlign = 0, int vAlign = 4, int colour = 0) { return TextAttr(14, 24, 0x1150, hAlign, vAlign, colour, 0); }

inline const std::vector<DrawCase> &Cases() {
  static const std::vector<DrawCase> cases = {
      {"a line per LineTo", [](WmfBuilder &w) { w.MoveTo(0, 0).LineTo(100, 0).LineTo(100, 100); },
       {Line(0, 600, 100, 600), Line(100, 600, 100, 500)}},
      {"rectangle from any two corners", [](WmfBuilder &w) { w.Rectangle(110, 70, 10, 20); }, {Rect(10, 530, 100, 50)}},
      {"whole ellipse", [](WmfBuilder &w) { w.Ellipse(10, 20, 110, 71); }, {Ell(60, 554, 50, 25, 0, 360, 0)}},
      {"pie: angles of the mapped end points",
       [](WmfBuilder &w) { w.Pie(0, 0, 200, 200, 200, 100, 100, 0); }, {Ell(100, 500, 100, 100, 0, 90, 1)}},
      {"chord", [](WmfBuilder &w) { w.ArcLike(0x0830, 0, 0, 200, 200, 0, 100, 100, 200); },
       {Ell(100, 500, 100, 100, 180, 270, 2)}},
      {"arc", [](WmfBuilder &w) { w.ArcLike(0x0817, 0, 0, 200, 200, 200, 0, 0, 200); },
       {Ell(100, 500, 100, 100, 45, 225, 0)}},
      // The degree factor is taken with pi to ten places, a shade large:
      // 45 degrees below the axis comes out as 314.99999, truncated.
      {"arc in the fourth quadrant", [](WmfBuilder &w) { w.ArcLike(0x0817, 0, 0, 200, 200, 200, 200, 100, 200); },
       {Ell(100, 500, 100, 100, 314, 270, 0)}},
      {"round rectangle as an octagon", [](WmfBuilder &w) { w.RoundRect(0, 0, 200, 100, 20, 20); },
       {Poly(0x08, {{200, 587}, {175, 600}, {25, 600}, {0, 587}, {0, 512}, {25, 500}, {175, 500}, {200, 512}})}},
      {"round rectangle of no half width", [](WmfBuilder &w) { w.RoundRect(0, 0, 1, 100, 20, 20); },
       {Rect(0, 500, 0, 100)}},
      {"polygon and polyline", [](WmfBuilder &w) {
         w.Points(0x0324, {{0, 0}, {100, 0}, {50, 50}}).Points(0x0325, {{5, 5}, {6, 7}});
       },
       {Poly(0x08, {{0, 600}, {100, 600}, {50, 550}}), Poly(0x06, {{5, 595}, {6, 593}})}},
      {"a polygon of no points writes nothing", [](WmfBuilder &w) { w.Record(0x0324, {0}).LineTo(1, 1); },
       {Line(0, 600, 1, 599)}},
      {"a point count larger than its record", [](WmfBuilder &w) { w.Record(0x0324, {50, 1, 2, 3, 4}).LineTo(1, 1); },
       {Poly(0x08, {{1, 598}, {3, 596}}), Line(0, 600, 1, 599)}},
      {"pen styles, colours and widths",
       [](WmfBuilder &w) {
         w.Pen(0, 0, 0x0000FF).Pen(1, 24, 0x00AAAAAA).Pen(2, 1, 0).Pen(3, 1, 0).Pen(4, 1, 0).Pen(5, 1, 0).Pen(6, 1, 0);
       },
       {LineAttr(1, 40, 1), LineAttr(5, 7, 24), LineAttr(3, 0, 1), LineAttr(4, 0, 1), LineAttr(6, 0, 1),
        LineAttr(0, 0, 1), LineAttr(1, 0, 1)}},
      {"brush styles and hatches",
       [](WmfBuilder &w) {
         w.Brush(0, 0x00FFFF).Brush(1, 0).Brush(3, 0);
         for (int hatch = 0; hatch <= 6; ++hatch) w.Brush(2, 0x010101, hatch);
       },
       {FillAttr(1, 44), FillAttr(0, 0), FillAttr(1, 0), FillAttr(19, 0), FillAttr(9, 0), FillAttr(25, 0),
        FillAttr(2, 0), FillAttr(22, 0), FillAttr(6, 0), FillAttr(6, 0)}},
      {"selection writes the object's attributes again",
       [](WmfBuilder &w) { w.Pen(2, 1, 0xFF).Brush(0, 0xFF00).Select(0).Select(1).Select(7).Select(-1); },
       {LineAttr(3, 40, 1), FillAttr(1, 48), LineAttr(3, 40, 1), FillAttr(1, 48)}},
      {"a palette and a region take slots and write nothing",
       [](WmfBuilder &w) {
         w.Record(0x00F7, {0x300, 0}).Record(0x06FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         // The pen is in slot 2 only if both took theirs.
         w.Pen(0, 1, 0xFF).Select(2);  // the pen is in slot 2 only if both took theirs
       },
       {LineAttr(1, 40, 1), LineAttr(1, 40, 1)}},
      {"a pattern brush takes a slot and is not drawn",
       [](WmfBuilder &w) {
         w.PatternBrush(WmfBuilder::Dib(8, 8, 1, 0, {0, 0xFFFFFF}, Bytes(32, 0x55)));
         w.Pen(0, 1, 0xFF).Select(1);  // the pen is in slot 1 only if the brush took slot 0
       },
       {LineAttr(1, 40, 1), LineAttr(1, 40, 1)}},
      {"a seventeenth object still writes its attributes",
       [](WmfBuilder &w) {
         for (int i = 0; i < 16; ++i) w.Pen(0, 1, 0);
         w.Pen(1, 1, 0xFF).Select(16);
       },
       [] {
         std::vector<WpgRecord> r(16, LineAttr(1, 0, 1));
         r.push_back(LineAttr(5, 40, 1));
         return r;
       }()},
      {"padded records keep the loop in step",
       [](WmfBuilder &w) {
         w.Record(0x0102, {1, 0}).Record(0x0106, {1, 0}).Record(0x0104, {13, 0});
         w.Record(0x02FA, {1, 5, 0, 0xFF, 0, 0x7777, 0x7777});
         w.LineTo(10, 10);
       },
       {LineAttr(5, 40, 5), Line(0, 600, 10, 590)}},
      {"font: width from the height, types by the whole pitch-and-family byte",
       [](WmfBuilder &w) {
         Font(w, -24, 0, 0, 0x12);
         Font(w, 24, 10, 450, 0x10);
         Font(w, 48, 0, -900, 0x30, "Courier New");
       },
       {Helv24(), TextAttr(10, 24, 0x1950, 0, 4, 0, 45), TextAttr(28, 48, 0x0D50, 0, 4, 0, -90)}},
      {"text alignment and colour",
       [](WmfBuilder &w) {
         Font(w, -24, 0, 0, 0x22);
         w.SetTextAlign(6 | 24).SetTextAlign(2).SetTextAlign(8).SetTextColor(0x0000FF);
       },
       {Helv24(), Helv24(1, 3), Helv24(2, 4), Helv24(0, 3), Helv24(0, 3, 40)}},
      {"selecting a font makes it the current one",
       [](WmfBuilder &w) {
         Font(w, -24, 0, 0, 0x22);
         Font(w, 48, 0, 0, 0x30);
         w.Select(0);
       },
       {Helv24(), TextAttr(28, 48, 0x0D50, 0, 4, 0, 0), Helv24()}},
      {"text: odd counts consume their pad byte",
       [](WmfBuilder &w) { w.TextOut(100, 50, "abc").TextOut(1, 2, "four").LineTo(7, 7); },
       {Text(100, 550, "abc"), Text(1, 598, "four"), Line(0, 600, 7, 593)}},
      {"long text and long polygons take the longer length fields",
       [](WmfBuilder &w) {
         w.TextOut(0, 0, std::string(600, 'x'));
         Points many;
         for (int i = 0; i < 9000; ++i) many.push_back({i % 1200, i % 600});
         w.Points(0x0324, many);
       },
       [] {
         Points many;
         for (int i = 0; i < 9000; ++i) many.push_back({i % 1200, 600 - i % 600});
         return std::vector<WpgRecord>{Text(0, 600, std::string(600, 'x')), Poly(0x08, many)};
       }()},
      {"window origin moves the picture until RestoreDC brings the saved one back",
       [](WmfBuilder &w) {
         w.Record(0x001E, {}).SetWindowOrg(100, 50).MoveTo(100, 50).LineTo(200, 150).Record(0x0127, {-1});
         w.MoveTo(100, 50).LineTo(200, 150);
       },
       {Line(0, 600, 100, 500), Line(100, 550, 200, 450)}},
      // A filled rectangle with the line switched off for it; the
      // constant operations fill in their own colour; DSTINVERT has no WPG
      // form.
      {"PatBlt and SetPixel fill without a line",
       [](WmfBuilder &w) {
         w.Brush(0, 0x0000FF).Select(0).PatBlt(10, 20, 30, 40, 0x00F00021).PatBlt(0, 0, 5, 5, 0x00000042);
         w.PatBlt(0, 0, 5, 5, 0x00550009).SetPixel(5, 6, 0xFF0000);
       },
       {FillAttr(1, 0x28), FillAttr(1, 0x28), LineAttr(0, 0, 1), Rect(10, 540, 30, 40), LineAttr(1, 0, 1),
        LineAttr(0, 0, 1), FillAttr(1, 0), Rect(0, 595, 5, 5), FillAttr(1, 0x28), LineAttr(1, 0, 1),
        LineAttr(0, 0, 1), FillAttr(1, 0x20), Rect(5, 593, 1, 1), FillAttr(1, 0x28), LineAttr(1, 0, 1)}},
      {"CreatePatternBrush takes a slot; selecting it fills nothing",
       [](WmfBuilder &w) {
         w.Record(0x01F9, {1, 8, 8, 2, 1, 1, 0, 0}).Pen(0, 1, 0x0000FF).Select(1).Select(0);
       },
       {LineAttr(1, 0x28, 1), LineAttr(1, 0x28, 1), FillAttr(0, 0)}},
      {"OffsetWindowOrg moves the window origin",
       [](WmfBuilder &w) { w.Record(0x020F, {50, 100}).Rectangle(100, 50, 200, 150); }, {Rect(0, 500, 100, 100)}},
      {"a pen selected inside a saved state is put back by RestoreDC",
       [](WmfBuilder &w) {
         w.Pen(0, 1, 0x0000FF).Pen(0, 1, 0x00FF00).Select(0).Record(0x001E, {}).Select(1);
         w.Record(0x0127, {-1}).Record(0x0127, {-1}).LineTo(10, 0);
       },
       {LineAttr(1, 0x28, 1), LineAttr(1, 0x30, 1), LineAttr(1, 0x28, 1), LineAttr(1, 0x30, 1),
        LineAttr(1, 0x28, 1), Line(0, 600, 10, 600)}},
      {"an upward window extent turns the y rule round",
       [](WmfBuilder &w) { w.SetWindowExt(1200, -600).MoveTo(0, 0).LineTo(100, 100); }, {Line(0, 600, 100, 700)}},
      {"records the WPG has no form for are passed over",
       [](WmfBuilder &w) { w.Record(0x0419, {0, 0, 0, 0, 0}).Record(0x0626, {1, 0}).LineTo(1, 0); },
       {Line(0, 600, 1, 600)}},
      // Text at the current position: 14 units a character, the font's
      // width taken from its height.
      {"text at the current position moves it past the text",
       [](WmfBuilder &w) {
         Font(w, -24, 0, 0, 0x22);
         w.SetTextAlign(1).MoveTo(100, 50).TextOut(0, 0, "ab").TextOut(7, 7, "cde").LineTo(200, 60);
       },
       {Helv24(), Helv24(), Text(100, 550, "ab"), Text(128, 550, "cde"), Line(170, 550, 200, 540)}},
      {"right-aligned text at the current position moves it back",
       [](WmfBuilder &w) {
         Font(w, -24, 0, 0, 0x22);
         w.SetTextAlign(1 | 2).MoveTo(300, 50).TextOut(0, 0, "ab").LineTo(272, 0);
       },
       {Helv24(), Helv24(2), Text(300, 550, "ab"), Line(272, 550, 272, 600)}},
      {"centred text at the current position leaves it",
       [](WmfBuilder &w) {
         Font(w, -24, 0, 0, 0x22);
         w.SetTextAlign(1 | 6).MoveTo(300, 50).TextOut(0, 0, "ab").LineTo(300, 0);
       },
       {Helv24(), Helv24(1), Text(300, 550, "ab"), Line(300, 550, 300, 600)}},
      {"ExtTextOut at its point, its clipping rectangle passed over",
       [](WmfBuilder &w) {
         w.ExtTextOut(100, 300, "Hi!", {}, 4, {0, 0, 50, 50}).ExtTextOut(10, 20, "ab");
         // A count larger than the record: the string it holds.
         w.Record(0x0A32, {300, 100, 50, 0, 'H' | ('i' << 8)});
       },
       {Text(100, 300, "Hi!"), Text(10, 580, "ab"), Text(100, 300, "Hi")}},
      {"text records too short for their fields read nothing past them",
       [](WmfBuilder &w) { w.Record(0x0A32, {5, 5, 1}).Record(0x0521, {1, 5}).LineTo(1, 0); },
       {Line(0, 600, 1, 600)}},
      {"ExtTextOut with spacing: a character at a time",
       [](WmfBuilder &w) {
         w.ExtTextOut(100, 300, "abc", {10, 20, 30}, 4, {0, 0, 50, 50});
         // Right-aligned: each character's right edge where its advance ends.
         w.SetTextAlign(2).ExtTextOut(100, 300, "ab", {10, 20});
         // Too short a spacing array is not one.
         w.ExtTextOut(100, 300, "abc", {10});
       },
       {Text(100, 300, "a"), Text(110, 300, "b"), Text(130, 300, "c"), TextAttr(0, 0, 0x1150, 2, 4, 0, 0),
        Text(80, 300, "a"), Text(100, 300, "b"), Text(100, 300, "abc")}},
      {"spaced text at the current position advances by its spacing",
       [](WmfBuilder &w) { w.SetTextAlign(1).MoveTo(10, 10).ExtTextOut(0, 0, "ab", {10, 20}).LineTo(40, 0); },
       {TextAttr(0, 0, 0x1150, 0, 4, 0, 0), Text(10, 590, "a"), Text(20, 590, "b"), Line(40, 590, 40, 600)}},
      {"a polypolygon: filled once without outline, holes open, each part outlined",
       [](WmfBuilder &w) {
         w.PolyPolygon({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {}, {{25, 25}, {75, 25}, {75, 75}, {25, 75}}});
       },
       {LineAttr(0, 0, 1),
        Poly(0x08, {{0, 600}, {100, 600}, {100, 500}, {0, 500}, {0, 600},
                    {25, 575}, {75, 575}, {75, 525}, {25, 525}, {25, 575}, {0, 600}}),
        LineAttr(1, 0, 1), FillAttr(0, 0), Poly(0x06, {{0, 600}, {100, 600}, {100, 500}, {0, 500}, {0, 600}}),
        Poly(0x06, {{25, 575}, {75, 575}, {75, 525}, {25, 525}, {25, 575}}), FillAttr(1, 0)}},
      {"a polypolygon with a hollow brush is only outlined, with a null pen only filled",
       [](WmfBuilder &w) {
         w.Brush(1, 0).PolyPolygon({{{0, 0}, {10, 0}, {0, 10}}});
         w.Brush(0, 0).Pen(5, 1, 0).PolyPolygon({{{0, 0}, {10, 0}, {0, 10}}});
         w.PolyPolygon({{}});
       },
       {FillAttr(0, 0), Poly(0x06, {{0, 600}, {10, 600}, {0, 590}, {0, 600}}), FillAttr(1, 0), LineAttr(0, 0, 1),
        Poly(0x08, {{0, 600}, {10, 600}, {0, 590}, {0, 600}})}},
  };
  return cases;
}

// ---- The bitmap pass.

inline Bytes Rows8(int width, int height, int first) {
  Bytes rows;
  const int stride = (width + 3) / 4 * 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < stride; ++x) rows.push_back(uint8_t(x < width ? first + y : 0xEE));
  return rows;
}

inline std::vector<uint32_t> Grey256() {
  std::vector<uint32_t> c;
  for (int i = 0; i < 256; ++i) c.push_back(uint32_t(i) * 0x010101u);
  return c;
}

inline WpgRecord ColourMap(const std::vector<uint32_t> &colours) {
  Le b;
  b.W(0).W(int(colours.size()));
  for (uint32_t c : colours) b.B(int(c >> 16)).B(int(c >> 8)).B(int(c));
  return Rec(0x0E, b);
}

inline WpgRecord Bitmap2(int x1, int y1, int x2, int y2, int width, int height, int depth, const Bytes &rows) {
  return Rec(0x14, Le{}.W(0).W(x1).W(y1).W(x2).W(y2).W(width).W(height).W(depth).W(1200).W(1200).Raw(rows));
}

struct BitmapCase {
  const char *name;
  Draw records;
  std::vector<WpgRecord> wpg;  // after the line every case starts with
};

inline const std::vector<BitmapCase> &BitmapCases() {
  static const std::vector<BitmapCase> cases = {
      {"one 8-bit DIB: top row first",
       [](WmfBuilder &w) { w.StretchDib(0, 0, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 7))); },
       {ColourMap(Grey256()), Bitmap2(0, 580, 160, 600, 4, 2, 8, {0x84, 8, 0x84, 7})}},
      {"a 4-bit DIB as type 1, a colour map of 16",
       [](WmfBuilder &w) {
         std::vector<uint32_t> c(16, 0x123456);
         w.StretchDib(0, 0, 160, 20, 0, 0, 3, 1, WmfBuilder::Dib(3, 1, 4, 0, c, {0x12, 0x30, 0, 0}));
       },
       {ColourMap(std::vector<uint32_t>(16, 0x123456)), Rec(0x0B, Le{}.W(3).W(1).W(4).W(0).W(0).Raw({0x02, 0x12, 0x30}))}},
      // Set bits stand for the lighter colour, as readers that ignore the
      // map take them; the map is ordered to match.
      {"a 1-bit DIB of black then white",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 16, 1, WmfBuilder::Dib(16, 1, 1, 0, {0x000000, 0xFFFFFF}, {0x00, 0xF0, 0, 0}));
       },
       {ColourMap({0x000000, 0xFFFFFF}), Bitmap2(0, 580, 160, 600, 16, 1, 1, {0x02, 0x00, 0xF0})}},
      {"a 1-bit DIB of white then blue: rows complemented, colours swapped",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 16, 1, WmfBuilder::Dib(16, 1, 1, 0, {0xFFFFFF, 0x0000FF}, {0x00, 0xF0, 0, 0}));
       },
       {ColourMap({0x0000FF, 0xFFFFFF}), Bitmap2(0, 580, 160, 600, 16, 1, 1, {0x02, 0xFF, 0x0F})}},
      {"a 1-bit DIB of one colour",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 8, 1, WmfBuilder::Dib(8, 1, 1, 0, {0xFFFF00}, {0x00, 0, 0, 0}, 1));
       },
       {ColourMap({0xFFFF00, 0xFFFFFF}), Bitmap2(0, 580, 160, 600, 8, 1, 1, {0x01, 0x00})}},
      {"a short colour table is taken as it is",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 4, 1, WmfBuilder::Dib(4, 1, 8, 0, {0xFF0000, 0x00FF00}, {1, 1, 0, 0}, 2));
       },
       {ColourMap({0xFF0000, 0x00FF00}), Bitmap2(0, 580, 160, 600, 4, 1, 8, {0x82, 1, 0x82, 0})}},
      {"two strips joined, the first on top",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 1)));
         w.StretchDib(0, 20, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 3)));
       },
       {ColourMap(Grey256()), Bitmap2(0, 560, 160, 600, 4, 4, 8, {0x84, 2, 0x84, 1, 0x84, 4, 0x84, 3})}},
      // Drawn in order, the later over the earlier: nothing is lost.
      {"an overlapping strip is a bitmap of its own",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 1)));
         w.StretchDib(0, 10, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 3)));
       },
       {ColourMap(Grey256()), Bitmap2(0, 580, 160, 600, 4, 2, 8, {0x84, 2, 0x84, 1}), ColourMap(Grey256()),
        Bitmap2(0, 570, 160, 590, 4, 2, 8, {0x84, 4, 0x84, 3})}},
      {"a strip reaching below the picture is kept",
       [](WmfBuilder &w) { w.StretchDib(0, 590, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 7))); },
       {ColourMap(Grey256()), Bitmap2(0, -10, 160, 10, 4, 2, 8, {0x84, 8, 0x84, 7})}},
      {"a destination of the opposite sign keeps the file order",
       [](WmfBuilder &w) { w.StretchDib(0, 20, 160, -20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 7))); },
       {ColourMap(Grey256()), Bitmap2(0, 580, 160, 600, 4, 2, 8, {0x84, 7, 0x84, 8})}},
      {"a top-down DIB keeps the file order",
       [](WmfBuilder &w) { w.StretchDib(0, 0, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, -2, 8, 0, Grey256(), Rows8(4, 2, 7))); },
       {ColourMap(Grey256()), Bitmap2(0, 580, 160, 600, 4, 2, 8, {0x84, 7, 0x84, 8})}},
      {"strips of different left edges: two bitmaps",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 1)));
         w.StretchDib(10, 20, 150, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 3)));
       },
       {ColourMap(Grey256()), Bitmap2(0, 580, 160, 600, 4, 2, 8, {0x84, 2, 0x84, 1}), ColourMap(Grey256()),
        Bitmap2(10, 560, 160, 580, 4, 2, 8, {0x84, 4, 0x84, 3})}},
      // Blue 1, green 2, red 3: one colour of its own.
      {"a 24-bit DIB: an 8-bit bitmap of its colours",
       [](WmfBuilder &w) { w.StretchDib(0, 0, 160, 20, 0, 0, 1, 1, WmfBuilder::Dib(1, 1, 24, 0, {}, {1, 2, 3, 0})); },
       {ColourMap({0x030201}), Bitmap2(0, 580, 160, 600, 1, 1, 8, {0x01, 0x00})}},
      {"strips of different colour tables: an 8-bit bitmap of their colours",
       [](WmfBuilder &w) {
         w.StretchDib(0, 0, 160, 20, 0, 0, 4, 1, WmfBuilder::Dib(4, 1, 4, 0, {0xFF0000, 0x0000FF}, {0x01, 0x10, 0, 0}, 2));
         w.StretchDib(0, 20, 160, 20, 0, 0, 4, 1, WmfBuilder::Dib(4, 1, 4, 0, {0x00FF00, 0x0000FF}, {0x00, 0x11, 0, 0}, 2));
       },
       {ColourMap({0xFF0000, 0x0000FF, 0x00FF00}), Bitmap2(0, 560, 160, 600, 4, 2, 8, {0x01, 0, 0x82, 1, 0x01, 0, 0x82, 2, 0x82, 1})}},
      {"a DIBStretchBlt is drawn as a StretchDIB",
       [](WmfBuilder &w) { w.DibStretchBlt(0, 0, 160, 20, 0, 0, 4, 2, WmfBuilder::Dib(4, 2, 8, 0, Grey256(), Rows8(4, 2, 7))); },
       {ColourMap(Grey256()), Bitmap2(0, 580, 160, 600, 4, 2, 8, {0x84, 8, 0x84, 7})}},
      {"a compressed DIB: no bitmap",
       [](WmfBuilder &w) { w.StretchDib(0, 0, 160, 20, 0, 0, 4, 1, WmfBuilder::Dib(4, 1, 8, 1, Grey256(), {4, 7, 0, 1})); },
       {}},
      {"pixels that run past their record: no bitmap",
       [](WmfBuilder &w) { w.StretchDib(0, 0, 160, 20, 0, 0, 4, 9, WmfBuilder::Dib(4, 9, 8, 0, Grey256(), Rows8(4, 2, 7))); },
       {}},
      {"a row of 8192 bytes",
       [](WmfBuilder &w) { w.StretchDib(0, 0, 160, 20, 0, 0, 8192, 1, WmfBuilder::Dib(8192, 1, 8, 0, Grey256(), Bytes(8192, 1))); },
       {ColourMap(Grey256()), Bitmap2(0, 580, 160, 600, 8192, 1, 8, [] {
          Bytes rows;
          for (int i = 0; i < 64; ++i) rows.insert(rows.end(), {0xFF, 1});
          rows.insert(rows.end(), {0xC0, 1});
          return rows;
        }())}},
      {"64 strips: one bitmap",
       [](WmfBuilder &w) {
         for (int i = 0; i < 64; ++i)
           w.StretchDib(0, i, 160, 1, 0, 0, 4, 1, WmfBuilder::Dib(4, 1, 8, 0, Grey256(), Rows8(4, 1, 1)));
       },
       {ColourMap(Grey256()), Bitmap2(0, 536, 160, 600, 4, 64, 8, [] {
          Bytes rows;
          for (int i = 0; i < 64; ++i) rows.insert(rows.end(), {0x84, 1});
          return rows;
        }())}},
  };
  return cases;
}

