// Building WPG 2.0 files in tests: little-endian content, record heads with
// their variable-length fields, and the file prefix, written out here by
// hand so that the filters' own format code is not what checks itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.h"

// Builds test input byte by byte: small appenders push little-endian values onto a byte vector,
// and a builder wraps such content in record heads and gathers the records in one growing file
// image. Calls chain because the appenders return the object itself, so bytes land in call order;
// nothing adds a start or end record or checks their order. The finished image is read through
// `bytes()` or saved with `WriteTo`.
struct Le {
  std::vector<uint8_t> b;
  Le &B(int v) { return b.push_back(uint8_t(v)), *this; }
  Le &W(int v) { return B(v & 0xFF).B((v >> 8) & 0xFF); }
  Le &Ws(std::initializer_list<int> vs) {
    for (int v : vs) W(v);
    return *this;
  }
  Le &L(uint32_t v) { return W(int(v & 0xFFFF)).W(int(v >> 16)); }
  Le &Bytes(const std::vector<uint8_t> &more) { return b.insert(b.end(), more.begin(), more.end()), *this; }
  Le &Rgb(uint32_t rgb) { return B(int(rgb >> 16)).B(int(rgb >> 8) & 0xFF).B(int(rgb & 0xFF)).B(0); }  // 0xRRGGBB
  // A 16.16 value: fraction word, then integer word.
  Le &Fixed(double v) {
    // Scaling truncates toward zero; -0.5 becomes -32768, or 0xFFFF8000, which goes out as the
    // words 0x8000 and 0xFFFF.
    const auto raw = static_cast<int32_t>(v * 65536.0);
    return L(static_cast<uint32_t>(raw));
  }
};

// 0..254 one byte; FF and a word below 0x8000; FF, (v >> 16) | 0x8000, low word.
inline std::vector<uint8_t> VarInt(uint32_t v) {
  // 255 cannot take the one-byte form, since FF marks the longer ones. 0x12345 gives the high word
  // 0x8001 and so FF 01 80 45 23; bit 31 of a value is lost in the marker bit.
  if (v < 255) return {uint8_t(v)};
  if (v < 0x8000) return {0xFF, uint8_t(v), uint8_t(v >> 8)};
  const uint32_t hi = (v >> 16) | 0x8000;
  return {0xFF, uint8_t(hi), uint8_t(hi >> 8), uint8_t(v), uint8_t(v >> 8)};
}

class Wpg2Builder {
 public:
  explicit Wpg2Builder(bool prefix = true) {
    if (prefix) {
      file_.B(0xFF).B('W').B('P').B('C').L(26).B(1).B(0x16).B(2).B(0).W(0).W(0).W(3).L(0).L(0);
    }
  }
  Wpg2Builder &Record(int type, const Le &content, int ext = 0, int cls = 4) {
    return RecordBytes(type, content.b, ext, cls);
  }
  // A negative `length` declares the real content size. Any other value is written as given, so a
  // test can make a record claim more or fewer bytes than follow it.
  Wpg2Builder &RecordBytes(int type, const std::vector<uint8_t> &content, int ext = 0, int cls = 4,
                           int64_t length = -1) {
    file_.B(cls).B(type).Bytes(VarInt(uint32_t(ext)));
    file_.Bytes(VarInt(uint32_t(length < 0 ? int64_t(content.size()) : length))).Bytes(content);
    return *this;
  }
  Wpg2Builder &Start(int left, int bottom, int right, int top, int units = 1200, int precision = 0) {
    Le c;
    c.W(units).W(units).B(precision);
    // The same box goes out twice. With precision 1 a coordinate takes two words, a zero fraction
    // and then the integer.
    for (int box = 0; box < 2; ++box)
      for (int v : {left, bottom, right, top}) precision == 1 ? c.W(0).W(v) : c.W(v);
    c.W(0);
    return Record(0x01, c, 3);
  }
  Wpg2Builder &End() { return Record(0x02, Le{}); }
  Wpg2Builder &PenColour(uint32_t rgb) { return Record(0x25, Le{}.Rgb(rgb)); }
  Wpg2Builder &PenStyle(int style) { return Record(0x29, Le{}.W(style)); }
  Wpg2Builder &PenSize(int w, int h) { return Record(0x2B, Le{}.W(w).W(h)); }
  Wpg2Builder &BrushColour(uint32_t rgb, int cls = 4) { return Record(0x31, Le{}.B(0).Rgb(rgb), 0, cls); }
  Wpg2Builder &BrushPattern(int p, int cls = 4) { return Record(0x35, Le{}.W(p), 0, cls); }
  Wpg2Builder &Polyline(int flags, const std::vector<std::pair<int, int>> &pts) {
    Le c;
    c.W(flags).W(int(pts.size()));
    for (auto [x, y] : pts) c.W(x).W(y);
    return Record(0x15, c);
  }
  Wpg2Builder &Rectangle(const Le &header, int x1, int y1, int x2, int y2, int rx = 0, int ry = 0) {
    // Copying `header` leaves the caller's bytes unchanged, so one header can serve several
    // rectangles.
    return Record(0x18, Le{header}.Ws({x1, y1, x2, y2, rx, ry}));
  }
  Wpg2Builder &Arc(int flags, int cx, int cy, int rx, int ry, int sx, int sy, int ex, int ey, int kind = 0) {
    return Record(0x19, Le{}.Ws({flags, cx, cy, rx, ry, sx, sy, ex, ey, kind}));
  }
  Wpg2Builder &Raw(const std::vector<uint8_t> &bytes) { return file_.Bytes(bytes), *this; }

  const std::vector<uint8_t> &bytes() const { return file_.b; }
  void WriteTo(const std::string &path) const { WriteFile(path, file_.b); }

 private:
  Le file_;
};
