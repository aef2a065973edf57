// Building WPG 1.0 files in code: the 16-byte header, records framed with
// the shortest length form (or the five-byte form when asked), and the row
// encoding of bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

// The fields of one record body, little-endian.
class WpgBody {
 public:
  // Keeps only the low 8 bits, so -1 is stored as 0xFF. Each appender returns the body itself,
  // which lets a record be written as one chain in field order.
  WpgBody &Byte(int b) {
    bytes_.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  // Low byte first, and only the low 16 bits survive: -2 becomes FE FF, so signed coordinates go
  // in as two's complement.
  WpgBody &Word(int w) {
    Byte(w & 0xFF);
    return Byte((w >> 8) & 0xFF);
  }
  WpgBody &Words(std::initializer_list<int> ws) {
    for (int w : ws) Word(w);
    return *this;
  }
  // Low word first, each word low byte first; bits above the 32nd are dropped.
  WpgBody &Long(int64_t v) {
    Word(static_cast<int>(v & 0xFFFF));
    return Word(static_cast<int>((v >> 16) & 0xFFFF));
  }
  WpgBody &Bytes(const std::vector<uint8_t> &b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  WpgBody &Str(const std::string &s) { return Bytes(std::vector<uint8_t>(s.begin(), s.end())); }
  const std::vector<uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

using WpgPoints = std::vector<std::pair<int, int>>;

// The header as the export filter writes it; the fields a test may spoil.
struct WpgHeader {
  uint8_t signature[4] = {0xFF, 'W', 'P', 'C'};
  // Equal to the length of the header the constructor writes, so records follow it directly.
  // Changing it alters only the stored field; the records stay where they are.
  uint32_t dataOffset = 16;
  uint8_t product = 1, fileType = 0x16, major = 1, minor = 0;
  uint16_t key = 0;
};

// Every call appends to one byte vector, so call order is file order. Start and End are ordinary
// records that the caller must place; nothing adds them or checks the sequence, which lets a test
// build incomplete files.
class WpgBuilder {
 public:
  using Header = WpgHeader;

  explicit WpgBuilder(const Header &h = Header{}) {
    bytes_.insert(bytes_.end(), h.signature, h.signature + 4);
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(h.dataOffset >> (8 * i)));
    bytes_.insert(bytes_.end(), {h.product, h.fileType, h.major, h.minor});
    bytes_.push_back(static_cast<uint8_t>(h.key));
    bytes_.push_back(static_cast<uint8_t>(h.key >> 8));
    // Two zero bytes bring the header to 16: signature 4, offset 4, four single bytes, key 2, and
    // these.
    bytes_.insert(bytes_.end(), {0, 0});
  }

  // A record with the shortest length field; with `fiveByteLength` the
  // length takes the five-byte form whatever its value.
  WpgBuilder &Record(int type, const WpgBody &body, bool fiveByteLength = false) {
    return Record(type, body.bytes(), fiveByteLength);
  }
  WpgBuilder &Record(int type, const std::vector<uint8_t> &body, bool fiveByteLength = false) {
    bytes_.push_back(static_cast<uint8_t>(type));
    // The length is taken from the body itself and cannot disagree with it; a wrong length has to
    // go through Raw.
    Length(body.size(), fiveByteLength);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  // Appends raw bytes (a damaged record, a length that lies).
  WpgBuilder &Raw(const std::vector<uint8_t> &b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }

  WpgBuilder &Start(int width, int height) { return Record(0x0F, WpgBody().Byte(1).Byte(0).Words({width, height})); }
  WpgBuilder &End() { return Record(0x10, WpgBody()); }
  WpgBuilder &Fill(int style, int colour) { return Record(0x01, WpgBody().Byte(style).Byte(colour)); }
  WpgBuilder &Pen(int style, int colour, int width) {
    return Record(0x02, WpgBody().Byte(style).Byte(colour).Word(width));
  }
  WpgBuilder &Line(int x1, int y1, int x2, int y2) { return Record(0x05, WpgBody().Words({x1, y1, x2, y2})); }
  WpgBuilder &Rectangle(int x, int y, int w, int h) { return Record(0x07, WpgBody().Words({x, y, w, h})); }
  WpgBuilder &Polyline(const WpgPoints &p) { return Record(0x06, PointsBody(p)); }
  WpgBuilder &Polygon(const WpgPoints &p) { return Record(0x08, PointsBody(p)); }
  // Rotation is the last parameter because it has a default, but in the record it comes before the
  // start and end angles.
  WpgBuilder &Ellipse(int cx, int cy, int rx, int ry, int start = 0, int end = 360, int flags = 0,
                      int rotation = 0) {
    return Record(0x09, WpgBody().Words({cx, cy, rx, ry, rotation, start, end, flags}));
  }
  // Four zero bytes precede the point count here, while ClosedCurve starts straight with the
  // count.
  WpgBuilder &Curve(const WpgPoints &p) { return Record(0x13, WpgBody().Long(0).Bytes(PointsBody(p).bytes())); }
  WpgBuilder &ClosedCurve(const WpgPoints &p) { return Record(0x1F, PointsBody(p)); }
  WpgBuilder &Text(int x, int y, const std::string &s) {
    return Record(0x0C, WpgBody().Words({static_cast<int>(s.size()), x, y}).Str(s));
  }
  WpgBuilder &TextAttributes(int width, int height, int fontType, int horizontal, int vertical, int colour,
                             int angle) {
    // The body comes to 22 bytes: two words, ten zeros, the font type word, a zero, three single
    // bytes and the angle word.
    WpgBody b;
    b.Words({width, height}).Bytes(std::vector<uint8_t>(10, 0)).Word(fontType).Byte(0);
    b.Byte(horizontal).Byte(vertical).Byte(colour).Word(angle);
    return Record(0x0D, b);
  }
  WpgBuilder &ColourMap(int first, const std::vector<std::vector<int>> &rgb) {
    WpgBody b;
    b.Words({first, static_cast<int>(rgb.size())});
    // An entry with fewer than three components throws std::out_of_range from at(); components
    // after the third are ignored.
    for (const auto &c : rgb) b.Byte(c.at(0)).Byte(c.at(1)).Byte(c.at(2));
    return Record(0x0E, b);
  }
  // rows: height rows of (width * depth + 7) / 8 bytes, encoded here.
  WpgBuilder &Bitmap1(int width, int height, int depth, int hres, int vres,
                      const std::vector<std::vector<uint8_t>> &rows) {
    return Record(0x0B, WpgBody().Words({width, height, depth, hres, vres}).Bytes(EncodeRows(rows)));
  }
  // Ten words, 20 bytes in all, come before the packets. The sizes are written as given and not
  // compared with the rows.
  WpgBuilder &Bitmap2(int x1, int y1, int x2, int y2, int width, int height, int depth,
                      const std::vector<std::vector<uint8_t>> &rows) {
    return Record(0x14, WpgBody()
                            .Words({0, x1, y1, x2, y2, width, height, depth, 0, 0})
                            .Bytes(EncodeRows(rows)));
  }

  // Runs of 2 to 127 equal bytes, literals of up to 127 bytes, row by row.
  static std::vector<uint8_t> EncodeRows(const std::vector<std::vector<uint8_t>> &rows) {
    std::vector<uint8_t> out;
    for (const auto &row : rows) {
      size_t i = 0;
      while (i < row.size()) {
        // A run stops at 127 because the count has only the low seven bits of the packet byte. 200
        // equal bytes v become FF v C9 v, that is 127 and then 73.
        size_t run = 1;
        while (i + run < row.size() && run < 127 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
          out.push_back(static_cast<uint8_t>(0x80 | run));
          out.push_back(row[i]);
          i += run;
          continue;
        }
        // The literal ends before a byte that equals its successor, leaving the pair to the next
        // run: {1, 2, 2} gives 01 01 82 02.
        size_t start = i;
        while (i < row.size() && i - start < 127 && (i + 1 >= row.size() || row[i + 1] != row[i])) ++i;
        if (i == start) ++i;
        out.push_back(static_cast<uint8_t>(i - start));
        out.insert(out.end(), row.begin() + static_cast<long>(start), row.begin() + static_cast<long>(i));
      }
    }
    return out;
  }

  const std::vector<uint8_t> &bytes() const { return bytes_; }
  void Write(const std::string &path) const { WriteFile(path, bytes_); }

 private:
  static WpgBody PointsBody(const WpgPoints &p) {
    WpgBody b;
    b.Word(static_cast<int>(p.size()));
    for (auto [x, y] : p) b.Words({x, y});
    return b;
  }

  // 0xFF announces the longer forms, so a single byte reaches only to 254. 254 is written FE, 255
  // is FF FF 00, and 32768 is FF 00 80 00 80.
  void Length(size_t n, bool fiveByte) {
    auto word = [this](size_t w) {
      bytes_.push_back(static_cast<uint8_t>(w));
      bytes_.push_back(static_cast<uint8_t>(w >> 8));
    };
    if (n < 255 && !fiveByte) {
      bytes_.push_back(static_cast<uint8_t>(n));
    } else if (n < 32768 && !fiveByte) {
      bytes_.push_back(0xFF);
      word(n);
    } else {
      bytes_.push_back(0xFF);
      // The high word goes first, and its top bit tells this form from the three-byte one, whose
      // word stays below 0x8000. That leaves 31 bits for the length.
      word((n >> 16) | 0x8000);
      word(n & 0xFFFF);
    }
  }

  std::vector<uint8_t> bytes_;
};
