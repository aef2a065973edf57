// A tiny PICT writer for tests: opcodes and operands in big-endian order,
// with the leading block, picSize, frame and version opcode put in front.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.h"

class PictBuilder {
 public:
  explicit PictBuilder(int version = 2) : version_(version) {}

  PictBuilder &Byte(int b) {
    body_.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  PictBuilder &Word(int w) {
    Byte((w >> 8) & 0xFF);
    return Byte(w & 0xFF);
  }
  PictBuilder &Words(std::initializer_list<int> ws) {
    for (int w : ws) Word(w);
    return *this;
  }
  PictBuilder &Long(uint32_t l) {
    Word(static_cast<int>(l >> 16));
    return Word(static_cast<int>(l & 0xFFFF));
  }
  PictBuilder &Bytes(const std::vector<uint8_t> &b) {
    body_.insert(body_.end(), b.begin(), b.end());
    return *this;
  }
  PictBuilder &Rect(int top, int left, int bottom, int right) { return Words({top, left, bottom, right}); }
  // An opcode: a word in version 2 (at an even offset), a byte in version 1.
  PictBuilder &Op(int op) {
    if (version_ == 2) {
      if (body_.size() % 2 != 0) Byte(0);
      return Word(op);
    }
    return Byte(op);
  }
  PictBuilder &Str(const std::string &s) {
    Byte(static_cast<int>(s.size()));
    for (char c : s) Byte(static_cast<uint8_t>(c));
    return *this;
  }
  // The standard version 2 header: version -1, then the frame as a
  // fixed-point rectangle (left, top, right, bottom) at 72 dpi.
  PictBuilder &Header() {
    Op(0x0C00).Words({-1, -1});
    for (int v : {frame_[1], frame_[0], frame_[3], frame_[2]}) Long(static_cast<uint32_t>(v) << 16);
    return Long(0);
  }
  // An extended header with its own resolution and rectangle.
  PictBuilder &ExtendedHeader(int dpi, int top, int left, int bottom, int right) {
    Op(0x0C00).Words({-2, 0});
    Long(static_cast<uint32_t>(dpi) << 16).Long(static_cast<uint32_t>(dpi) << 16);
    return Rect(top, left, bottom, right).Long(0);
  }
  PictBuilder &End() { return Op(0xFF); }

  void SetFrame(int top, int left, int bottom, int right) { frame_ = {top, left, bottom, right}; }
  // The picture's size without the leading block, as Build(false) gives it.
  size_t Size() const { return 2 + 8 + (version_ == 2 ? 4u : 2u) + body_.size(); }

  // The whole file; `leadingBlock` puts the 512 zero bytes in front.
  std::vector<uint8_t> Build(bool leadingBlock = true) const {
    std::vector<uint8_t> out;
    if (leadingBlock) out.assign(512, 0);
    std::vector<uint8_t> pict;
    auto put = [&pict](int w) {
      pict.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
      pict.push_back(static_cast<uint8_t>(w & 0xFF));
    };
    put(0);  // picSize, patched below
    for (int v : frame_) put(v);
    if (version_ == 2) {
      put(0x0011);
      put(0x02FF);
    } else {
      pict.push_back(0x11);
      pict.push_back(0x01);
    }
    pict.insert(pict.end(), body_.begin(), body_.end());
    pict[0] = static_cast<uint8_t>((pict.size() >> 8) & 0xFF);
    pict[1] = static_cast<uint8_t>(pict.size() & 0xFF);
    out.insert(out.end(), pict.begin(), pict.end());
    return out;
  }

  void Write(const std::string &path, bool leadingBlock = true) const { WriteFile(path, Build(leadingBlock)); }

 private:
  int version_;
  std::vector<int> frame_ = {0, 0, 100, 100};
  std::vector<uint8_t> body_;
};

// PackBits of one row, as QuickDraw writes it (runs of 3 or more packed).
inline std::vector<uint8_t> PackBitsRow(const std::vector<uint8_t> &row) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(1 - static_cast<int>(run))));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t start = i;
    while (i < row.size() && i - start < 128) {
      size_t r = 1;
      while (i + r < row.size() && r < 3 && row[i + r] == row[i]) ++r;
      if (r >= 3) break;
      ++i;
    }
    out.push_back(static_cast<uint8_t>(i - start - 1));
    out.insert(out.end(), row.begin() + static_cast<long>(start), row.begin() + static_cast<long>(i));
  }
  return out;
}
