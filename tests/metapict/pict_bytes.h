// Helpers for the metapict tests: expected PICT bytes written as opcodes
// and words, and the pieces of a written PICT file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Big-endian bytes as a PICT holds them.  Op() pads to an even offset
// counted from the start of the drawing part (which starts at an even
// offset of the file).
struct Be {
  std::vector<uint8_t> b;
  Be &B(int v) { b.push_back(uint8_t(v)); return *this; }
  Be &W(int v) { B(v >> 8); return B(v); }
  Be &L(uint32_t v) { W(int(v >> 16)); return W(int(v & 0xFFFF)); }
  Be &Op(int op) { if (b.size() & 1) B(0); return W(op); }
  Be &Rect(int t, int l, int bo, int r) { return W(t).W(l).W(bo).W(r); }
  Be &Bytes(const std::vector<uint8_t> &v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
  Be &Text(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  // FontName: the font number and the face name.
  Be &FontName(int number, const std::string &name) {
    return Op(0x2C).W(int(3 + name.size())).W(number).B(int(name.size())).Text(name);
  }
  std::vector<uint8_t> Padded() const { auto v = b; if (v.size() & 1) v.push_back(0); return v; }
};

// Offset of the drawing opcodes in a picture with the leading block.
inline constexpr size_t kDrawingStart = 566;

// The drawing opcodes of a PICT with its leading block: everything between
// the clip region and OpEndPic, with OpEndPic's alignment byte if it has
// one (Be::Padded() gives the expected side the same byte).
inline std::vector<uint8_t> Drawing(const std::vector<uint8_t> &pict) {
  if (pict.size() < kDrawingStart + 2) return {};
  return std::vector<uint8_t>(pict.begin() + long(kDrawingStart), pict.end() - 2);
}
