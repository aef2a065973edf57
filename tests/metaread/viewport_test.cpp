// SetViewportOrg, SetViewportExt, OffsetViewportOrg and ScaleViewportExt
// through every export filter: a drawing under a placed viewport
// comes out byte for byte as the same drawing placed where GDI's mapping
// puts it, with no viewport.
#include <gtest/gtest.h>

#include <functional>

#include "every_export.h"

namespace {

using ViewportTest = EveryExportTest;

// A box of 1200 x 600 units at 1200 to the inch, the window on all of it.
WmfBuilder Box() {
  WmfBuilder w(0, 0, 1200, 600, 1200);
  w.SetWindowOrg(0, 0).SetWindowExt(1200, 600);
  w.Pen(0, 1, 0x000000).Select(0).Brush(0, 0x00FF00).Select(1);
  return w;
}

TEST_F(ViewportTest, TheDrawingGoesWhereTheViewportMapsIt) {
  using Records = std::function<void(WmfBuilder &)>;
  const auto none = [](WmfBuilder &) {};
  const auto anisotropic = [](WmfBuilder &w) { w.Record(0x0103, {8}); };
  struct Case {
    const char *name;
    Records viewport;
    int l, t, r, b;    // the rectangle drawn under the viewport
    Records plain;     // the same records without the viewport's
    int pl, pt, pr, pb;  // and the rectangle where the mapping puts it
  } cases[] = {
      {"the viewport origin moves the drawing in device units",
       [](WmfBuilder &w) { w.Record(0x020D, {50, 100}); }, 10, 10, 60, 40, none, 110, 60, 160, 90},
      {"OffsetViewportOrg adds to the origin",
       [](WmfBuilder &w) { w.Record(0x020D, {0, 50}).Record(0x0211, {50, 50}); }, 10, 10, 60, 40, none, 110, 60,
       160, 90},
      {"a viewport half the window draws at half size",
       [&](WmfBuilder &w) { anisotropic(w), w.Record(0x020E, {300, 600}); }, 100, 100, 300, 200, anisotropic, 50,
       50, 150, 100},
      {"ScaleViewportExt doubles it back",
       [&](WmfBuilder &w) { anisotropic(w), w.Record(0x020E, {300, 600}).Record(0x0412, {1, 2, 1, 2}); }, 100, 100,
       300, 200, anisotropic, 100, 100, 300, 200},
      {"origin and extent together",
       [&](WmfBuilder &w) { anisotropic(w), w.Record(0x020E, {300, 600}).Record(0x020D, {0, 600}); }, 100, 100, 300,
       200, anisotropic, 650, 50, 750, 100},
      {"an extent in the text mode does not scale",
       [](WmfBuilder &w) { w.Record(0x020E, {300, 600}); }, 100, 100, 300, 200, none, 100, 100, 300, 200},
      {"a viewport goes with the state RestoreDC brings back",
       [](WmfBuilder &w) { w.Record(0x001E, {}).Record(0x020D, {50, 100}).Record(0x0127, {-1}); }, 10, 10, 60, 40,
       [](WmfBuilder &w) { w.Record(0x001E, {}).Record(0x0127, {-1}); }, 10, 10, 60, 40},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WmfBuilder placed = Box();
    c.viewport(placed);
    placed.Rectangle(c.l, c.t, c.r, c.b).End();
    WmfBuilder plain = Box();
    c.plain(plain);
    plain.Rectangle(c.pl, c.pt, c.pr, c.pb).End();
    for (int i = 0; i < kExports; ++i) {
      SCOPED_TRACE(kNames[i]);
      EXPECT_EQ(Convert(i, placed), Convert(i, plain));
    }
  }
}

}  // namespace
