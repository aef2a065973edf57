// The drawing cases of the metasvg tests: each a few records and what the
// element they become must say.  The structure tests check the elements;
// the peer test has independent renderers read every one of them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../metaread/wmf_builder.h"

// 144 x 72 units at 72 per inch: the picture's units are points, and
// metafile coordinates come out unchanged.
inline WmfBuilder Picture() { return WmfBuilder(0, 0, 144, 72, 72); }

inline constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000;  // COLORREFs

struct ShapeCase {
  const char *name;
  std::function<void(WmfBuilder &)> records;
  const char *element;
  std::map<std::string, std::string> attributes;
};

inline const std::vector<ShapeCase> &ShapeCases() {
  static const std::vector<ShapeCase> cases = {
      {"line from the current position", [](WmfBuilder &w) { w.MoveTo(10, 20).LineTo(30, 40); }, "line",
       {{"x1", "10"}, {"y1", "20"}, {"x2", "30"}, {"y2", "40"}, {"stroke", "#000000"}}},
      {"polyline, unfilled", [](WmfBuilder &w) { w.Points(0x0325, {{1, 2}, {3, 4}, {5, 6}}); }, "polyline",
       {{"points", "1,2 3,4 5,6"}, {"fill", "none"}}},
      {"polygon, alternate fill", [](WmfBuilder &w) { w.Brush(0, kRed).Select(0).Points(0x0324, {{10, 10}, {30, 10}, {20, 30}}); },
       "polygon", {{"points", "10,10 30,10 20,30"}, {"fill", "#ff0000"}, {"fill-rule", "evenodd"}}},
      {"polygon, winding fill",
       [](WmfBuilder &w) { w.Record(0x0106, {2}).Points(0x0324, {{10, 10}, {30, 10}, {20, 30}}); }, "polygon",
       {{"fill-rule", "nonzero"}, {"fill", "#ffffff"}}},
      {"rectangle, corners put in order", [](WmfBuilder &w) { w.Brush(0, kBlue).Select(0).Rectangle(50, 40, 10, 20); },
       "rect", {{"x", "10"}, {"y", "20"}, {"width", "40"}, {"height", "20"}, {"fill", "#0000ff"}}},
      {"round rectangle", [](WmfBuilder &w) { w.RoundRect(10, 10, 50, 40, 8, 6); }, "rect",
       {{"x", "10"}, {"width", "40"}, {"rx", "4"}, {"ry", "3"}}},
      {"ellipse", [](WmfBuilder &w) { w.Ellipse(10, 10, 30, 20); }, "ellipse",
       {{"cx", "20"}, {"cy", "15"}, {"rx", "10"}, {"ry", "5"}}},
      // Counter-clockwise on the picture from the start ray (right) to the
      // end ray (up): a quarter.
      {"arc is stroked only", [](WmfBuilder &w) { w.ArcLike(0x0817, 0, 0, 40, 40, 40, 20, 20, 0); }, "path",
       {{"d", "M40 20A20 20 0 0 0 20 0"}, {"fill", "none"}}},
      {"pie runs from the centre", [](WmfBuilder &w) { w.Pie(0, 0, 40, 40, 40, 20, 20, 0); }, "path",
       {{"d", "M20 20L40 20A20 20 0 0 0 20 0Z"}}},
      {"chord closes between its ends", [](WmfBuilder &w) { w.ArcLike(0x0830, 0, 0, 40, 40, 20, 40, 20, 0); }, "path",
       {{"d", "M20 40A20 20 0 0 0 20 0Z"}}},
      // More than half the ellipse takes the large arc.
      {"three quarters of an arc", [](WmfBuilder &w) { w.ArcLike(0x0817, 0, 0, 40, 40, 20, 0, 40, 20); }, "path",
       {{"d", "M20 0A20 20 0 1 0 40 20"}}},
      {"arc whose ends coincide is the whole ellipse", [](WmfBuilder &w) { w.ArcLike(0x0817, 0, 0, 40, 40, 40, 20, 40, 20); },
       "path", {{"d", "M40 20A20 20 0 0 0 0 20A20 20 0 0 0 40 20"}}},
      {"null pen and hollow brush", [](WmfBuilder &w) { w.Pen(5, 1, 0).Select(0).Brush(1, 0).Select(1).Rectangle(1, 2, 3, 4); },
       "rect", {{"stroke", "none"}, {"fill", "none"}}},
      {"a wide pen's width", [](WmfBuilder &w) { w.Pen(0, 3, kBlue).Select(0).LineTo(5, 5); }, "line",
       {{"stroke", "#0000ff"}, {"stroke-width", "3"}}},
      // Thinner than a pixel at 96 per inch is drawn a pixel wide: 0.75 of
      // a point.
      {"a cosmetic pen is one pixel", [](WmfBuilder &w) { w.Pen(0, 0, 0).Select(0).LineTo(5, 5); }, "line",
       {{"stroke-width", "0.75"}}},
      {"dashed pen", [](WmfBuilder &w) { w.Pen(1, 2, 0).Select(0).LineTo(50, 5); }, "line",
       {{"stroke-dasharray", "36,12"}, {"stroke-linecap", "butt"}}},
      {"dash-dot-dot pen", [](WmfBuilder &w) { w.Pen(4, 0, 0).Select(0).LineTo(50, 5); }, "line",
       {{"stroke-dasharray", "6.75,2.25,2.25,2.25,2.25,2.25"}}},
      {"inverted pen", [](WmfBuilder &w) { w.Record(0x0104, {4}).Pen(0, 1, kRed).Select(0).LineTo(5, 5); }, "line",
       {{"stroke", "#00ffff"}}},
      {"exclusive-or pen blends", [](WmfBuilder &w) { w.Record(0x0104, {7}).Pen(0, 1, kRed).Select(0).LineTo(5, 5); }, "line",
       {{"stroke", "#ff0000"}, {"style", "mix-blend-mode:difference"}}},
  };
  return cases;
}

struct TextCase {
  const char *name;
  std::function<void(WmfBuilder &)> records;
  std::string text;  // UTF-8
  std::map<std::string, std::string> attributes;
};

inline const std::vector<TextCase> &TextCases() {
  static const std::vector<TextCase> cases = {
      {"Windows Latin with an accent",
       [](WmfBuilder &w) { w.Font(-20, 700, true, 0x12, "Times New Roman", true).Select(0).SetTextAlign(24).TextOut(10, 30, "Caf\xE9"); },
       "Caf\xC3\xA9",
       {{"x", "10"}, {"y", "30"}, {"font-family", "'Times New Roman', serif"}, {"font-size", "20"}, {"font-weight", "700"},
        {"font-style", "italic"}, {"text-decoration", "underline"}}},
      {"Symbol to Greek and signs",
       [](WmfBuilder &w) { w.Font(-20, 400, false, 0, "Symbol", false, 2).Select(0).SetTextAlign(24).TextOut(10, 30, "a\xA3\xD6"); },
       "\xCE\xB1\xE2\x89\xA4\xE2\x88\x9A", {{"font-family", "'Symbol', sans-serif"}}},
      {"Shift-JIS",
       [](WmfBuilder &w) { w.Font(-20, 400, false, 0, "MS Gothic", false, 128).Select(0).TextOut(0, 0, "\x93\xFA\x96{"); },
       "\xE6\x97\xA5\xE6\x9C\xAC", {}},
      {"GB2312", [](WmfBuilder &w) { w.Font(-20, 400, false, 0, "SimSun", false, 134).Select(0).TextOut(0, 0, "\xD6\xD0"); },
       "\xE4\xB8\xAD", {}},
      {"Big5", [](WmfBuilder &w) { w.Font(-20, 400, false, 0, "MingLiU", false, 136).Select(0).TextOut(0, 0, "\xA4\xA4"); },
       "\xE4\xB8\xAD", {}},
      {"dingbats keep their bytes in the private area",
       [](WmfBuilder &w) { w.Font(-20, 400, false, 0, "Wingdings", false, 2).Select(0).TextOut(0, 0, "J"); },
       "\xEF\x81\x8A", {{"font-family", "'Wingdings', sans-serif"}}},
      // Markup characters are escaped, control characters and bytes with
      // no character in the set left out: the document stays XML.
      {"markup and controls",
       [](WmfBuilder &w) { w.TextOut(0, 0, std::string("<&\">\x01\x81 ok", 9)); }, "<&\"> ok", {}},
      {"centred text anchors its middle",
       [](WmfBuilder &w) { w.Font(-10, 400, false, 0x22, "Arial").Select(0).SetTextAlign(6 | 24).TextOut(50, 30, "mid"); },
       "mid", {{"text-anchor", "middle"}, {"x", "50"}, {"font-family", "'Arial', sans-serif"}}},
      // Top alignment: the baseline lies the ascent below the point.
      {"top-aligned text", [](WmfBuilder &w) { w.Font(-10, 400, false, 0x32, "Courier").Select(0).TextOut(5, 20, "top"); },
       "top", {{"y", "29"}, {"font-family", "'Courier', monospace"}}},
      {"escapement turns the text counter-clockwise",
       [](WmfBuilder &w) {
         w.RecordBytes(0x02FB, {236, 255, 0, 0, 0x84, 0x03, 0, 0, 0x90, 1, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'r', 'i', 'a', 'l', 0});
         w.Select(0).SetTextAlign(24).TextOut(40, 50, "up");
       },
       "up", {{"transform", "rotate(-90 40 50)"}, {"y", "50"}}},
      {"spacing array places each character, two bytes of a character as one",
       [](WmfBuilder &w) {
         w.Font(-12, 400, false, 0, "MS Mincho", false, 128).Select(0).SetTextAlign(24);
         w.ExtTextOut(10, 40, "A\x93\xFA" "B", {7, 12, 0, 5});
       },
       "A\xE6\x97\xA5" "B", {{"x", "10 17 29"}}},
  };
  return cases;
}
