// A tiny placeable-metafile builder for tests: records are written from
// their parameter words, so each test shows the bytes it feeds the reader.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.h"

class WmfBuilder {
 public:
  WmfBuilder(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t unitsPerInch) {
    Long(0x9AC6CDD7u);
    Word(0);
    Word(left), Word(top), Word(right), Word(bottom);
    Word(unitsPerInch);
    Long(0);
    Word(0);  // checksum, not examined
    // Standard header: type, header size, version, size, objects, largest
    // record, parameters.
    Word(1), Word(9), Word(0x0300), Long(0), Word(16), Long(0), Word(0);
  }

  // A record from its parameter words; the size is counted from them.
  WmfBuilder &Record(uint16_t function, std::initializer_list<int> words) {
    return Record(function, std::vector<int>(words));
  }
  WmfBuilder &Record(uint16_t function, const std::vector<int> &words) {
    Note(3 + words.size());
    Long(static_cast<uint32_t>(3 + words.size()));
    Word(function);
    for (int w : words) Word(static_cast<uint16_t>(w));
    return *this;
  }
  // A record with parameter bytes (padded to a word) and an explicit size,
  // for records whose size field must lie.
  WmfBuilder &RecordBytes(uint16_t function, const std::vector<uint8_t> &params, int64_t size = -1) {
    std::vector<uint8_t> p = params;
    if (p.size() & 1) p.push_back(0);
    Note(3 + p.size() / 2);
    Long(static_cast<uint32_t>(size >= 0 ? size : int64_t(3 + p.size() / 2)));
    Word(function);
    bytes_.insert(bytes_.end(), p.begin(), p.end());
    return *this;
  }
  WmfBuilder &End() { return Record(0x0000, {}); }

  // Common records, parameters in the order a caller would think of them.
  WmfBuilder &SetWindowOrg(int x, int y) { return Record(0x020B, {y, x}); }
  WmfBuilder &SetWindowExt(int x, int y) { return Record(0x020C, {y, x}); }
  WmfBuilder &SetTextAlign(int a) { return Record(0x012E, {a}); }
  WmfBuilder &SetTextColor(uint32_t c) { return Record(0x0209, {int(c & 0xFFFF), int(c >> 16)}); }
  WmfBuilder &MoveTo(int x, int y) { return Record(0x0214, {y, x}); }
  WmfBuilder &LineTo(int x, int y) { return Record(0x0213, {y, x}); }
  WmfBuilder &Pen(int style, int width, uint32_t colour) {
    return Record(0x02FA, {style, width, 0, int(colour & 0xFFFF), int(colour >> 16)});
  }
  WmfBuilder &Brush(int style, uint32_t colour, int hatch = 0) {
    return Record(0x02FC, {style, int(colour & 0xFFFF), int(colour >> 16), hatch});
  }
  WmfBuilder &Font(int height, int weight, bool italic, uint8_t pitchAndFamily, const std::string &face,
                   bool underline = false, uint8_t characterSet = 0) {
    std::vector<uint8_t> p;
    for (int w : {height, 0, 0, 0, weight}) p.push_back(uint8_t(w)), p.push_back(uint8_t(w >> 8));
    p.insert(p.end(), {uint8_t(italic), uint8_t(underline), 0, characterSet, 0, 0, 0, pitchAndFamily});
    p.insert(p.end(), face.begin(), face.end());
    return RecordBytes(0x02FB, p);
  }
  WmfBuilder &Select(int slot) { return Record(0x012D, {slot}); }
  WmfBuilder &Delete(int slot) { return Record(0x01F0, {slot}); }
  WmfBuilder &Rectangle(int l, int t, int r, int b) { return Record(0x041B, {b, r, t, l}); }
  WmfBuilder &Ellipse(int l, int t, int r, int b) { return Record(0x0418, {b, r, t, l}); }
  WmfBuilder &RoundRect(int l, int t, int r, int b, int w, int h) { return Record(0x061C, {h, w, b, r, t, l}); }
  WmfBuilder &ArcLike(uint16_t fn, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return Record(fn, {ye, xe, ys, xs, b, r, t, l});
  }
  WmfBuilder &Pie(int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcLike(0x081A, l, t, r, b, xs, ys, xe, ye);
  }
  WmfBuilder &Points(uint16_t fn, const std::vector<std::pair<int, int>> &pts) {
    std::vector<int> w{int(pts.size())};
    for (auto [x, y] : pts) w.push_back(x), w.push_back(y);
    return Record(fn, w);
  }
  WmfBuilder &TextOut(int x, int y, const std::string &s) {
    std::vector<uint8_t> p{uint8_t(s.size()), uint8_t(s.size() >> 8)};
    p.insert(p.end(), s.begin(), s.end());
    if (p.size() & 1) p.push_back(0);
    p.insert(p.end(), {uint8_t(y), uint8_t(y >> 8), uint8_t(x), uint8_t(x >> 8)});
    return RecordBytes(0x0521, p);
  }
  // ExtTextOut with an optional clipping rectangle (options 4) and
  // spacing array; `options` 0 has no rectangle.
  WmfBuilder &ExtTextOut(int x, int y, const std::string &s, const std::vector<int> &dx = {}, int options = 0,
                         std::vector<int> rect = {}) {
    std::vector<uint8_t> p;
    auto w = [&](int v) { p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8)); };
    w(y), w(x), w(int(s.size())), w(options);
    for (int v : rect) w(v);
    p.insert(p.end(), s.begin(), s.end());
    if (p.size() & 1) p.push_back(0);
    for (int v : dx) w(v);
    return RecordBytes(0x0A32, p);
  }
  // PolyPolygon from its sub-polygons' points.
  WmfBuilder &PolyPolygon(const std::vector<std::vector<std::pair<int, int>>> &polygons) {
    std::vector<int> w{int(polygons.size())};
    for (const auto &polygon : polygons) w.push_back(int(polygon.size()));
    for (const auto &polygon : polygons)
      for (auto [x, y] : polygon) w.push_back(x), w.push_back(y);
    return Record(0x0538, w);
  }

  // A DIB: the 40-byte header, `colours` table entries (blue, green, red,
  // 0) and the rows as given (each already padded to 4 bytes).
  static std::vector<uint8_t> Dib(int32_t width, int32_t height, int bitCount, uint32_t compression,
                                  const std::vector<uint32_t> &colours, const std::vector<uint8_t> &pixels,
                                  uint32_t coloursUsed = 0) {
    std::vector<uint8_t> d;
    auto l = [&](uint32_t v) { for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i))); };
    auto w = [&](uint16_t v) { d.push_back(uint8_t(v)), d.push_back(uint8_t(v >> 8)); };
    l(40), l(uint32_t(width)), l(uint32_t(height)), w(1), w(uint16_t(bitCount)), l(compression),
        l(uint32_t(pixels.size())), l(0), l(0), l(coloursUsed), l(0);
    for (uint32_t c : colours) l(c & 0xFFFFFF);  // 0x00RRGGBB read as blue, green, red, 0
    d.insert(d.end(), pixels.begin(), pixels.end());
    return d;
  }
  WmfBuilder &StretchDib(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                         const std::vector<uint8_t> &dib) {
    std::vector<uint8_t> p;
    auto w = [&](int v) { p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8)); };
    w(0x0020), w(0x00CC);  // SRCCOPY
    w(0);                  // colour usage
    w(sh), w(sw), w(sy), w(sx), w(dh), w(dw), w(dy), w(dx);
    p.insert(p.end(), dib.begin(), dib.end());
    return RecordBytes(0x0F43, p);
  }
  // DIBStretchBlt: as StretchDIB without the colour usage word.
  WmfBuilder &DibStretchBlt(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                            const std::vector<uint8_t> &dib) {
    std::vector<uint8_t> p;
    auto w = [&](int v) { p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8)); };
    w(0x0020), w(0x00CC);
    w(sh), w(sw), w(sy), w(sx), w(dh), w(dw), w(dy), w(dx);
    p.insert(p.end(), dib.begin(), dib.end());
    return RecordBytes(0x0B41, p);
  }
  // DIBBitBlt: the source's size is the destination's.
  WmfBuilder &DibBitBlt(int dx, int dy, int dw, int dh, int sx, int sy, const std::vector<uint8_t> &dib) {
    std::vector<uint8_t> p;
    auto w = [&](int v) { p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8)); };
    w(0x0020), w(0x00CC);
    w(sy), w(sx), w(dh), w(dw), w(dy), w(dx);
    p.insert(p.end(), dib.begin(), dib.end());
    return RecordBytes(0x0940, p);
  }
  // SetDIBitsToDevice of all the DIB's rows.
  WmfBuilder &SetDibToDev(int dx, int dy, int dw, int dh, int sx, int sy, const std::vector<uint8_t> &dib) {
    std::vector<uint8_t> p;
    auto w = [&](int v) { p.push_back(uint8_t(v)), p.push_back(uint8_t(v >> 8)); };
    w(0), w(dh), w(0);  // colour usage, scan count, start scan
    w(sy), w(sx), w(dh), w(dw), w(dy), w(dx);
    p.insert(p.end(), dib.begin(), dib.end());
    return RecordBytes(0x0D33, p);
  }
  WmfBuilder &PatBlt(int x, int y, int w, int h, uint32_t rop) {
    return Record(0x061D, {int(rop & 0xFFFF), int(rop >> 16), h, w, y, x});
  }
  WmfBuilder &SetPixel(int x, int y, uint32_t colour) {
    return Record(0x041F, {int(colour & 0xFFFF), int(colour >> 16), y, x});
  }
  WmfBuilder &PatternBrush(const std::vector<uint8_t> &dib, int style = 5, int usage = 0) {
    std::vector<uint8_t> p{uint8_t(style), uint8_t(style >> 8), uint8_t(usage), uint8_t(usage >> 8)};
    p.insert(p.end(), dib.begin(), dib.end());
    return RecordBytes(0x0142, p);
  }

  WmfBuilder &Word(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
    return *this;
  }
  WmfBuilder &Long(uint32_t v) {
    Word(uint16_t(v));
    return Word(uint16_t(v >> 16));
  }
  WmfBuilder &Bytes(const std::vector<uint8_t> &b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }

  // The bytes with the standard header's file size and largest record
  // filled in (independent readers check them; the filters do not).
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = bytes_;
    const uint32_t words = uint32_t((b.size() - 22) / 2);
    for (int i = 0; i < 4; ++i) b[28 + i] = uint8_t(words >> (8 * i));
    for (int i = 0; i < 4; ++i) b[34 + i] = uint8_t(largest_ >> (8 * i));
    return b;
  }
  size_t size() const { return bytes_.size(); }
  // The object count the standard header declares (16 unless set).
  WmfBuilder &DeclareObjects(uint16_t n) {
    bytes_[32] = uint8_t(n);
    bytes_[33] = uint8_t(n >> 8);
    return *this;
  }
  void WriteTo(const std::string &path) const { WriteFile(path, bytes()); }

 private:
  void Note(size_t words) {
    if (words > largest_) largest_ = uint32_t(words);
  }
  std::vector<uint8_t> bytes_;
  uint32_t largest_ = 0;
};
