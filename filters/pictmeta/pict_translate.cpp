// QuickDraw opcodes to metafile records: state opcodes, lines, text, the
// shape verbs, arcs and polygons, and the skip size of every other opcode.
#include <cmath>
#include <cstring>

#include "filter_entry.h"
#include "mac_roman.h"
#include "pict_reader.h"

namespace {

enum Verb { kFrame = 0, kPaint = 1, kErase = 2, kInvert = 3, kFill = 4 };

constexpr double kPi = 3.1415926535;

uint32_t ColourFromRgb(uint16_t red, uint16_t green, uint16_t blue) {
  return uint32_t{static_cast<uint16_t>(red >> 8)} | (uint32_t{static_cast<uint16_t>(green >> 8)} << 8) |
         (uint32_t{static_cast<uint16_t>(blue >> 8)} << 16);
}

uint32_t ReadRgbColour() {
  uint16_t r = static_cast<uint16_t>(ReadPictWord());
  uint16_t g = static_cast<uint16_t>(ReadPictWord());
  uint16_t b = static_cast<uint16_t>(ReadPictWord());
  return ColourFromRgb(r, g, b);
}

void PutColourQuad(uint32_t colour) {
  MetaPutByte(gMeta, static_cast<uint8_t>(colour >> 16));
  MetaPutByte(gMeta, static_cast<uint8_t>(colour >> 8));
  MetaPutByte(gMeta, static_cast<uint8_t>(colour));
  MetaPutByte(gMeta, 0);
}

void SkipLength16() { SkipPictBytes(static_cast<uint16_t>(ReadPictWord())); }
void SkipLength32() { SkipPictBytes(static_cast<uint32_t>(ReadPictLong())); }

// The eight colours of the original QuickDraw, as ForeColor and BackColor
// name them: a black plane bit, then cyan, magenta and yellow planes that
// subtract from white.  Black and white stay the palette-relative ones the
// output starts with, so a picture that only names those keeps its bytes.
uint32_t OldQuickDrawColour(int32_t value) {
  constexpr int32_t kBlackBit = 1 << 5, kYellowBit = 1 << 6, kMagentaBit = 1 << 7, kCyanBit = 1 << 8;
  if (value & kBlackBit) return kPaletteBlack;
  switch (value & (kYellowBit | kMagentaBit | kCyanBit)) {
    case 0: return kPaletteWhite;
    case kYellowBit: return ColourFromRgb(0xFC00, 0xF37D, 0x052F);
    case kMagentaBit: return ColourFromRgb(0xF2D7, 0x0856, 0x84EC);
    case kYellowBit | kMagentaBit: return ColourFromRgb(0xDD6B, 0x08C2, 0x06A2);  // red
    case kCyanBit: return ColourFromRgb(0x0241, 0xAB54, 0xEAFF);
    case kCyanBit | kYellowBit: return ColourFromRgb(0x0000, 0x64AF, 0x11B0);  // green
    case kCyanBit | kMagentaBit: return ColourFromRgb(0x0000, 0x0000, 0xD400);  // blue
    default: return kPaletteBlack;  // all three planes
  }
}

void ReadPattern(uint8_t *pattern) { gPictInput.ReadBytes(pattern, 8); }

// A pixel pattern: the old 8-byte pattern after its type, then either an
// RGB colour (dither pattern) or a whole pixel map with its own colour table
// and pixel data, which must be read past to find the next opcode.
void SkipPixPattern() {
  int16_t type = ReadPictWord();
  SkipPictBytes(8);
  if (type != 1) {
    SkipPictBytes(6);
    return;
  }
  int rowBytes = static_cast<uint16_t>(ReadPictWord()) & 0x3FFF;
  PictRect bounds = ReadPictRect();
  SkipPictBytes(36);  // pixel map fields
  SkipPictBytes(6);   // ctSeed, ctFlags
  int entries = ReadPictWord() + 1;
  if (entries > 0) SkipPictBytes(int64_t{entries} * 8);
  SkipPackedRows(rowBytes, bounds.bottom - bounds.top);
}

void SetFaceName(const char *name) {
  std::memset(gMeta.font.faceName, 0, sizeof gMeta.font.faceName);
  std::strncpy(gMeta.font.faceName, name, sizeof gMeta.font.faceName - 1);
}

void SetFontNumber(int16_t number) {
  gPict.fontNumber = number;
  switch (number) {
    case 2: SetFaceName("NewYork"); break;
    case 3: SetFaceName("Geneva"); break;
    case 4: SetFaceName("Monaco"); break;
    case 5: SetFaceName("Venice"); break;
    case 6: SetFaceName("London"); break;
    case 8: SetFaceName("SanFran"); break;
    case 12: SetFaceName("LosAngeles"); break;
    case 20: SetFaceName("Times"); break;
    case 21: SetFaceName("Helv"); break;
    case 22: SetFaceName("Courier"); break;
    case 23: SetFaceName("Symbol"); break;
    default: SetFaceName("System"); break;
  }
}

void SetFontFace(int style) {
  MetaFont &f = gMeta.font;
  f.weight = (style & 1) ? 700 : 400;
  f.italic = (style & 2) ? 2 : 0;
  f.underline = (style & 4) ? 2 : 0;
  f.strikeOut = 0;
  f.charSet = 0;
  f.outPrecision = 0;
  f.clipPrecision = 0;
  f.quality = 0;
}

// A brush from a QuickDraw pattern, or the hollow brush for none.
void SetBrushFromPattern(const uint8_t *pattern) {
  static const uint8_t kWhite[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  static const uint8_t kBlack[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (pattern == nullptr) {
    gMeta.brush.style = kBrushHollow;
    gMeta.brush.colour = gMeta.foreColor;
    MetaSwapBrush(gMeta);
    return;
  }
  if (std::memcmp(pattern, kWhite, 8) == 0 || std::memcmp(pattern, kBlack, 8) == 0) {
    gMeta.brush.style = kBrushSolid;
    gMeta.brush.colour = pattern[0] == 0 ? gMeta.backColor : gMeta.foreColor;
    MetaSwapBrush(gMeta);
    return;
  }
  // A DIB pattern brush takes its two colours from the bitmap; a plain
  // pattern brush would take them from the text and background colours of
  // whatever device plays the file, and some readers fill it solid black.
  MetaBeginRecord(gMeta, 45, metarecord::kDibCreatePatternBrush);
  MetaPutWord(gMeta, static_cast<uint16_t>(kBrushDibPattern));
  MetaPutWord(gMeta, 0);  // explicit colours
  MetaPutLong(gMeta, 40);
  MetaPutLong(gMeta, 8);
  MetaPutLong(gMeta, 8);
  MetaPutWord(gMeta, 1);
  MetaPutWord(gMeta, 1);
  MetaPutLong(gMeta, 0);
  MetaPutLong(gMeta, 32);
  for (int i = 0; i < 4; ++i) MetaPutLong(gMeta, 0);
  PutColourQuad(gMeta.backColor);
  PutColourQuad(gMeta.foreColor);
  // A DIB runs bottom-up, the pattern top-down.
  for (int i = 0; i < 8; ++i) {
    MetaPutByte(gMeta, pattern[7 - i]);
    MetaPutByte(gMeta, 0);
    MetaPutWord(gMeta, 0);
  }
  MetaSelectCreatedBrush(gMeta);
}

bool PenIsEmpty() { return gMeta.pen.widthX == 0 && gMeta.pen.widthY == 0; }

constexpr uint16_t kRopCopyPen = 13;  // the prologue's mode, never changed for long
constexpr uint16_t kRopNot = 6;
constexpr uint16_t kAlternateFill = 1;  // the prologue's, which the output keeps
constexpr uint16_t kWindingFill = 2;

// The objects of a shape verb.  A frame drawn with a pen of size 0 leaves
// no mark in QuickDraw, so its pen is the null pen: a solid pen of width 0
// is drawn one pixel wide by every metafile reader.  Inverting shapes draw
// with the inverting mode until EndVerb, whatever their brush.
void ApplyVerb(int verb) {
  static const uint8_t kAllZero[8] = {};
  gMeta.pen.style = verb == kFrame && !PenIsEmpty() ? kPenSolid : kPenNull;
  switch (verb) {
    case kFrame: SetBrushFromPattern(nullptr); break;
    case kPaint: SetBrushFromPattern(gPict.penPattern); break;
    case kErase: SetBrushFromPattern(gPict.backPattern); break;
    case kInvert: SetBrushFromPattern(kAllZero); break;
    default: SetBrushFromPattern(gPict.fillPattern); break;
  }
  MetaSwapPen(gMeta);
  if (verb == kInvert) MetaWordRecord(gMeta, metarecord::kSetRop2, kRopNot);
}

void EndVerb(int verb) {
  if (verb == kInvert) MetaWordRecord(gMeta, metarecord::kSetRop2, kRopCopyPen);
}

// Symbol (23), Zapf Dingbats (13) and the picture fonts Cairo (11) and
// Mobile (24) place their own glyphs on the high bytes: passed unchanged.
bool IsSymbolFont(int number) { return number == 23 || number == 13 || number == 11 || number == 24; }

void DrawPictLine(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
  gPict.penH = h2;
  gPict.penV = v2;
  if (PenIsEmpty()) return;
  gMeta.pen.style = kPenSolid;
  MetaSwapPen(gMeta);
  MetaPutRecord(gMeta, metarecord::kPolyline, {2, OutH(h1), OutV(v1), OutH(h2), OutV(v2)});
}

void ReadPictString() {
  int n = ReadPictByte();
  gPictInput.ReadBytes(gPict.text, static_cast<size_t>(n));
  gPict.text[n] = 0;
  gPict.textLength = n;
}

void DrawPictText(int16_t h, int16_t v) {
  gPict.textH = h;
  gPict.textV = v;
  int n = gPict.textLength;
  if (n > 0 && (gPict.text[n - 1] == '\r' || gPict.text[n - 1] == '\n')) --n;
  // Nothing to show: no record at all rather than an empty TextOut.
  if (n == 0) return;
  MetaLongRecord(gMeta, metarecord::kSetTextColor, gMeta.pen.colour);
  MetaSwapFont(gMeta);
  int padded = (n + 1) & ~1;
  // The string is Mac OS Roman; the font is written with the ANSI set.
  if (!IsSymbolFont(gPict.fontNumber))
    for (int i = 0; i < n; ++i) gPict.text[i] = MacRomanToWindows1252(gPict.text[i]);
  MetaBeginRecord(gMeta, static_cast<uint32_t>(padded / 2 + 6), metarecord::kTextOut);
  MetaPutWord(gMeta, static_cast<uint16_t>(padded));
  MetaPutBytes(gMeta, gPict.text, n);
  if (padded != n) MetaPutByte(gMeta, ' ');
  MetaPutWord(gMeta, OutV(v));
  MetaPutWord(gMeta, OutH(h));
}

void DrawShape(int family, int verb, const PictRect &r) {
  ApplyVerb(verb);
  const auto top = static_cast<int16_t>(OutV(r.top)), left = static_cast<int16_t>(OutH(r.left));
  const auto bottom = static_cast<int16_t>(OutV(r.bottom)), right = static_cast<int16_t>(OutH(r.right));
  switch (family) {
    case 0x30: MetaBoxRecord(gMeta, metarecord::kRectangle, left, top, right, bottom); break;
    case 0x40: MetaRoundRectRecord(gMeta, left, top, right, bottom, gPict.ovalH, gPict.ovalV); break;
    default: MetaBoxRecord(gMeta, metarecord::kEllipse, left, top, right, bottom); break;
  }
  EndVerb(verb);
}

struct ArcPointXY {
  int x, y;
};

// QuickDraw angles run clockwise from straight up.
ArcPointXY ArcPoint(int angle, const PictRect &r) {
  angle %= 360;
  if (angle < 0) angle += 360;
  double a = angle * kPi / 180.0;
  double rx = (r.right - r.left) / 2.0;
  double ry = (r.bottom - r.top) / 2.0;
  return ArcPointXY{static_cast<int>(std::trunc(rx + rx * std::sin(a) + r.left)),
                    static_cast<int>(std::trunc(ry - ry * std::cos(a) + r.top))};
}

void DrawArc(int verb, const PictRect &r, int16_t start, int16_t extent) {
  int s = start, t = extent;
  ArcPointXY p1 = ArcPoint(t > 0 ? s + t : s, r);
  ArcPointXY p2 = ArcPoint(t > 0 ? s : s + t, r);
  ApplyVerb(verb);
  MetaPutRecord(gMeta, verb == kFrame ? metarecord::kArc : metarecord::kPie,
                {OutV(p2.y), OutH(p2.x), OutV(p1.y), OutH(p1.x), OutV(r.bottom), OutH(r.right), OutV(r.top),
                 OutH(r.left)});
  EndVerb(verb);
}

// The stored region.  A region that is only its box is drawn as that
// rectangle, exactly as the rectangle opcodes draw it; any other is its
// rectangles, its frame the strips the pen leaves inside its edges, in the
// pen pattern.  The strips meet at the corners, so they are filled with
// the winding rule, under which overlaps stay filled.
void DrawRegion(int verb) {
  if (gPict.region == 0) return;  // a "same" region with none before it
  if (RegionIsRectangular(gPict.region)) {
    DrawShape(0x30, verb, RegionBox(gPict.region));
    return;
  }
  if (verb == kFrame) {
    if (PenIsEmpty()) return;
    gMeta.pen.style = kPenNull;
    SetBrushFromPattern(gPict.penPattern);
    MetaSwapPen(gMeta);
    MetaWordRecord(gMeta, metarecord::kSetPolyFillMode, kWindingFill);
    WriteRegionFrame(gPict.region, gMeta.pen.widthX, gMeta.pen.widthY);
    MetaWordRecord(gMeta, metarecord::kSetPolyFillMode, kAlternateFill);
    return;
  }
  ApplyVerb(verb);
  WriteRegionFill(gPict.region);
  EndVerb(verb);
}

// The stored polygon: polySize, its bounding box, then v, h pairs.
void DrawPolygon(int verb) {
  if (gPict.polygon == 0) return;  // a "same" polygon with none before it
  int polySize = BlockLength(gPict.polygon);
  int n = (polySize - 10) / 4;
  if (n < 1) return;
  ApplyVerb(verb);
  if (verb == kFrame && PenIsEmpty()) return;
  MetaBeginRecord(gMeta, static_cast<uint32_t>(4 + 2 * n),
                  verb == kFrame ? metarecord::kPolyline : metarecord::kPolygon);
  MetaPutWord(gMeta, static_cast<uint16_t>(n));
  const uint8_t *p = BlockLock(gPict.polygon) + 10;
  for (int i = 0; i < n; ++i, p += 4) {
    MetaPutWord(gMeta, OutH(GetBE16(p + 2)));
    MetaPutWord(gMeta, OutV(GetBE16(p)));
  }
  BlockUnlock(gPict.polygon);
  EndVerb(verb);
}

void ReadPolygon() {
  int polySize = static_cast<uint16_t>(ReadPictWord());
  if (gPict.polygon != 0) BlockFree(gPict.polygon);
  gPict.polygon = 0;
  if (polySize < 10) {
    // Too short to hold even its bounding box: nothing to keep or draw.
    SkipPictBytes(polySize - 2);
    return;
  }
  gPict.polygon = BlockNew(polySize);
  ThrowIfZero(gPict.polygon);
  uint8_t *p = BlockLock(gPict.polygon);
  PutBE16(static_cast<uint16_t>(polySize), p);
  // The block stays locked only while it is filled; a failed read leaves it
  // to ReleaseInput.
  gPictInput.ReadBytes(p + 2, static_cast<size_t>(polySize - 2));
  BlockUnlock(gPict.polygon);
}

void ReadHeaderOp() {
  gPict.headerVersion = ReadPictWord();
  ReadPictWord();
  int32_t hRes = ReadPictLong();
  ReadPictLong();
  PictRect r = ReadPictRect();
  ReadPictLong();
  if (gPict.headerVersion != -2) return;
  // An extended header gives the picture's own resolution; its rectangle is
  // the frame in those units.
  gPict.frame = r;
  int64_t resolution = (int64_t{hRes} + 0x8000) >> 16;
  // A resolution of 0 (ImageMagick writes one) is QuickDraw's default.
  gPict.unitsPerInch = static_cast<int16_t>(resolution >= 1 && resolution <= 32767 ? resolution : 72);
  gMeta.frame = MetaFrame{r.left, r.top, r.right, r.bottom};
  MetaRewriteWindow(gMeta);
}

void Clip() {
  int size = static_cast<uint16_t>(ReadPictWord());
  PictRect r = ReadPictRect();
  SkipPictBytes(size - 10);
  MetaWordRecord(gMeta, metarecord::kRestoreDC, static_cast<uint16_t>(-1));
  MetaBeginRecord(gMeta, 3, metarecord::kSaveDC);
  MetaBeginRecord(gMeta, 7, metarecord::kIntersectClipRect);
  MetaPutWord(gMeta, static_cast<uint16_t>(r.bottom));
  MetaPutWord(gMeta, static_cast<uint16_t>(r.right));
  MetaPutWord(gMeta, static_cast<uint16_t>(r.top));
  MetaPutWord(gMeta, static_cast<uint16_t>(r.left));
}

// Every opcode without a translation of its own, by the operand sizes the
// version 2 format fixes for its reserved ranges.
void SkipReserved(int op) {
  if ((op >= 0x24 && op <= 0x27) || (op >= 0x2C && op <= 0x2F) || (op >= 0x92 && op <= 0x97) ||
      (op >= 0x9C && op <= 0x9F) || (op >= 0xA2 && op <= 0xAF)) {
    SkipLength16();
  } else if ((op >= 0x35 && op <= 0x37) || (op >= 0x45 && op <= 0x47) || (op >= 0x55 && op <= 0x57)) {
    SkipPictBytes(8);
  } else if (op >= 0x65 && op <= 0x67) {
    SkipPictBytes(12);
  } else if (op >= 0x6D && op <= 0x6F) {
    SkipPictBytes(4);
  } else if ((op >= 0x75 && op <= 0x77) || (op >= 0x85 && op <= 0x87)) {
    SkipSized();
  } else if ((op >= 0xD0 && op <= 0xFE) || (op >= 0x8100 && op <= 0xFFFE)) {
    SkipLength32();
  } else if (op >= 0x0100 && op <= 0x7FFF) {
    SkipPictBytes(2 * (op >> 8));
  }
  // Everything else (0017-0019, 00B0-00CF, 8000-80FF and the unused
  // ends of the shape families) has no operands.
}

}  // namespace

bool TranslatePictOpcode(int op) {
  switch (op) {
    case 0x00: return false;
    case 0x01: Clip(); return false;
    case 0x02: ReadPattern(gPict.backPattern); return false;
    case 0x03: SetFontNumber(ReadPictWord()); return false;
    case 0x04: SetFontFace(ReadPictByte()); return false;
    case 0x05: SkipPictBytes(2); return false;
    case 0x06: SkipPictBytes(4); return false;
    case 0x07:
      gMeta.pen.widthY = ReadPictWord();
      gMeta.pen.widthX = ReadPictWord();
      return false;
    case 0x08: SkipPictBytes(2); return false;
    case 0x09: ReadPattern(gPict.penPattern); return false;
    case 0x0A: ReadPattern(gPict.fillPattern); return false;
    case 0x0B:
      gPict.ovalV = ReadPictWord();
      gPict.ovalH = ReadPictWord();
      return false;
    case 0x0C: {
      int16_t dh = ReadPictWord();
      int16_t dv = ReadPictWord();
      gPict.originH = static_cast<int16_t>(gPict.originH + dh);
      gPict.originV = static_cast<int16_t>(gPict.originV + dv);
      MetaSetWindowOrg(gMeta, dv, dh);
      return false;
    }
    case 0x0D: {
      // QuickDraw gives the em height in points; a metafile font height is
      // the em height only when negative (a positive one is the cell height,
      // leading included).  Size 0 is the default size in both.
      int16_t size = ReadPictWord();
      gMeta.font.height = static_cast<int16_t>(size > 0 ? -size : size);
      return false;
    }
    case 0x0E:
      gMeta.foreColor = OldQuickDrawColour(ReadPictLong());
      gMeta.pen.colour = gMeta.foreColor;
      return false;
    case 0x0F: gMeta.backColor = OldQuickDrawColour(ReadPictLong()); return false;
    case 0x10: SkipPictBytes(8); return false;
    case 0x11: SkipPictBytes(1); return false;
    case 0x12:
    case 0x13:
    case 0x14: SkipPixPattern(); return false;
    case 0x15:
    case 0x16: SkipPictBytes(2); return false;
    case 0x1A:
      gMeta.foreColor = ReadRgbColour();
      gMeta.pen.colour = gMeta.foreColor;
      return false;
    case 0x1B: gMeta.backColor = ReadRgbColour(); return false;
    case 0x1D:
    case 0x1F: SkipPictBytes(6); return false;
    case 0x20: {
      int16_t v1 = ReadPictWord(), h1 = ReadPictWord();
      int16_t v2 = ReadPictWord(), h2 = ReadPictWord();
      DrawPictLine(h1, v1, h2, v2);
      return false;
    }
    case 0x21: {
      int16_t v2 = ReadPictWord(), h2 = ReadPictWord();
      DrawPictLine(gPict.penH, gPict.penV, h2, v2);
      return false;
    }
    case 0x22: {
      int16_t v = ReadPictWord(), h = ReadPictWord();
      int dh = static_cast<int8_t>(ReadPictByte());
      int dv = static_cast<int8_t>(ReadPictByte());
      DrawPictLine(h, v, static_cast<int16_t>(h + dh), static_cast<int16_t>(v + dv));
      return false;
    }
    case 0x23: {
      int dh = static_cast<int8_t>(ReadPictByte());
      int dv = static_cast<int8_t>(ReadPictByte());
      DrawPictLine(gPict.penH, gPict.penV, static_cast<int16_t>(gPict.penH + dh),
                   static_cast<int16_t>(gPict.penV + dv));
      return false;
    }
    case 0x28: {
      int16_t v = ReadPictWord(), h = ReadPictWord();
      ReadPictString();
      DrawPictText(h, v);
      return false;
    }
    case 0x29: {
      int dh = ReadPictByte();
      ReadPictString();
      DrawPictText(static_cast<int16_t>(gPict.textH + dh), gPict.textV);
      return false;
    }
    case 0x2A: {
      int dv = ReadPictByte();
      ReadPictString();
      DrawPictText(gPict.textH, static_cast<int16_t>(gPict.textV + dv));
      return false;
    }
    case 0x2B: {
      int dh = ReadPictByte();
      int dv = ReadPictByte();
      ReadPictString();
      DrawPictText(static_cast<int16_t>(gPict.textH + dh), static_cast<int16_t>(gPict.textV + dv));
      return false;
    }
    case 0x90: TranslatePictBitmap(false, false); return false;
    case 0x91: TranslatePictBitmap(false, true); return false;
    case 0x98: TranslatePictBitmap(true, false); return false;
    case 0x99: TranslatePictBitmap(true, true); return false;
    case 0x9A: TranslateDirectBits(false); return false;
    case 0x9B: TranslateDirectBits(true); return false;
    case 0xA0: SkipPictBytes(2); return false;
    case 0xA1: {
      ReadPictWord();
      SkipLength16();
      return false;
    }
    case 0xFF: return true;
    case 0x0C00: ReadHeaderOp(); return false;
    case 0x8200: TranslateCompressedQuickTime(); return false;
    case 0x8201: TranslateUncompressedQuickTime(); return false;
    default: break;
  }

  int family = op & 0xF8;
  int verb = op & 7;
  if (op < 0x90 && family >= 0x30 && verb <= kFill) {
    bool same = (op & 0x08) != 0;
    switch (family & 0xF0) {
      case 0x30:
      case 0x40:
      case 0x50:
        if (!same) gPict.lastRect = ReadPictRect();
        DrawShape(family & 0xF0, verb, gPict.lastRect);
        return false;
      case 0x60: {
        if (!same) gPict.lastRect = ReadPictRect();
        int16_t start = ReadPictWord();
        int16_t extent = ReadPictWord();
        DrawArc(verb, gPict.lastRect, start, extent);
        return false;
      }
      case 0x70:
        if (!same) ReadPolygon();
        DrawPolygon(verb);
        return false;
      case 0x80:
        if (!same) ReadPictRegion(gPict.region);
        DrawRegion(verb);
        return false;
      default: break;
    }
  }
  SkipReserved(op);
  return false;
}
