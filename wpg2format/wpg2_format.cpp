#include "wpg2_format.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "byte_runs.h"

namespace wpg2 {

void PutPrefix(uint8_t out[kPrefixBytes]) {
  std::memset(out, 0, kPrefixBytes);
  std::memcpy(out, kMagic, 4);
  PutLE32(kPrefixBytes, out + 4);
  out[8] = kProductType;
  out[9] = kFileType;
  out[10] = kMajorVersion;
  out[11] = kMinorVersion;
  // 12: encryption key 0, 14: reserved 0.
  PutLE16(3, out + 16);
  // 18 and 22: two long zeros.
}

bool PrefixAccepted(const uint8_t p[kTestedPrefixBytes]) {
  return std::memcmp(p, kMagic, 4) == 0 && p[8] == kProductType && p[9] == kFileType && p[10] == kMajorVersion &&
         p[11] == kMinorVersion && GetLE16(p + 12) == 0;
}

int EncodeVarInt(uint32_t value, uint8_t out[5]) {
  if (value < 0xFF) {
    out[0] = static_cast<uint8_t>(value);
    return 1;
  }
  out[0] = 0xFF;
  if (value < 0x8000) {
    PutLE16(static_cast<uint16_t>(value), out + 1);
    return 3;
  }
  PutLE16(static_cast<uint16_t>((value >> 16) | 0x8000), out + 1);
  PutLE16(static_cast<uint16_t>(value), out + 3);
  return 5;
}

namespace {

// The variable-length integer from any run of bytes, `next` giving each.
template <class NextByte>
uint32_t DecodeVarInt(NextByte next) {
  const uint32_t first = next();
  if (first != 0xFF) return first;
  auto word = [&next] {
    const uint32_t low = next();
    return low | (next() << 8);
  };
  const uint32_t w = word();
  if ((w & 0x8000) == 0) return w;
  return ((w & 0x7FFFu) << 16) | word();
}

}  // namespace

uint32_t ReadVarInt(ByteSource &in) {
  return DecodeVarInt([&in] { return static_cast<uint32_t>(in.ReadByte()); });
}

RecordHead ReadRecordHead(ByteSource &in) {
  RecordHead h;
  // The longest head is 12 bytes; one whose bytes are all buffered is
  // decoded in place (the refills come where they would anyway).
  size_t buffered = 0;
  const uint8_t *p = in.Buffered(&buffered);
  if (buffered >= 12) {
    const uint8_t *q = p + 2;
    auto next = [&q] { return uint32_t{*q++}; };
    h.recordClass = p[0];
    h.type = p[1];
    h.extension = DecodeVarInt(next);
    h.length = DecodeVarInt(next);
    in.Consume(static_cast<size_t>(q - p));
    return h;
  }
  h.recordClass = static_cast<uint8_t>(in.ReadByte());
  h.type = static_cast<uint8_t>(in.ReadByte());
  h.extension = ReadVarInt(in);
  h.length = ReadVarInt(in);
  return h;
}

double ReadFixed(ByteSource &in) {
  const uint16_t fraction = static_cast<uint16_t>(in.ReadWord());
  const int16_t integer = in.ReadWord();
  return integer + fraction / 65536.0;
}

ObjectHeader ReadObjectHeader(ByteSource &in) {
  ObjectHeader h;
  h.flags = static_cast<uint16_t>(in.ReadWord());
  if (h.Has(flag::kEditLock)) in.Skip(2);
  if (h.Has(flag::kObjectId)) in.Skip(2);
  if (h.Has(flag::kRotate)) {
    h.rotation = in.ReadWord();
    in.ReadWord();
  }
  if (h.Has(flag::kScale | flag::kRotate)) {
    h.a11 = ReadFixed(in);
    h.a22 = ReadFixed(in);
  }
  if (h.Has(flag::kSkew | flag::kRotate)) {
    h.a21 = ReadFixed(in);
    h.a12 = ReadFixed(in);
  }
  if (h.Has(flag::kTranslate)) {
    // Each offset is a fraction word and a 32-bit integer.
    for (double *t : {&h.tx, &h.ty}) {
      const uint16_t fraction = static_cast<uint16_t>(in.ReadWord());
      const int32_t integer = in.ReadLong();
      *t = integer + fraction / 65536.0;
    }
  }
  if (h.Has(flag::kTaper)) in.Skip(8);
  return h;
}

Transform Transform::Then(const Transform &o) const {
  Transform t;
  t.a11 = o.a11 * a11 + o.a21 * a12;
  t.a21 = o.a11 * a21 + o.a21 * a22;
  t.a12 = o.a12 * a11 + o.a22 * a12;
  t.a22 = o.a12 * a21 + o.a22 * a22;
  t.tx = o.a11 * tx + o.a21 * ty + o.tx;
  t.ty = o.a12 * tx + o.a22 * ty + o.ty;
  return t;
}

Transform ObjectHeader::Matrix() const {
  Transform t;
  if (!Transforms()) return t;
  if (Has(flag::kScale | flag::kRotate)) {
    t.a11 = a11;
    t.a22 = a22;
  }
  t.a21 = a21;
  t.a12 = a12;
  t.tx = tx;
  t.ty = ty;
  return t;
}

int BitsForDepth(uint8_t depthCode) {
  switch (depthCode) {
    case kDepth1: return 1;
    case kDepth4: return 4;
    case kDepth8: return 8;
    case kDepth24: return 24;
    default: return 0;
  }
}

size_t EncodeRow(const uint8_t *row, size_t n, uint8_t *out) {
  constexpr size_t kLongest = 125;
  size_t put = 0, literal = 0;  // `literal`: bytes waiting to go out as they are
  auto flushLiteral = [&](size_t end) {
    for (size_t start = end - literal; literal > 0;) {
      const size_t take = literal < kLongest ? literal : kLongest;
      out[put++] = static_cast<uint8_t>(take - 1);
      std::memcpy(out + put, row + start, take);
      put += take;
      start += take;
      literal -= take;
    }
  };
  for (size_t i = 0; i < n;) {
    const size_t run = RunLength(row, i, std::min(n, i + kLongest));
    if (run >= 3) {
      flushLiteral(i);
      out[put++] = static_cast<uint8_t>(0x80 | (run - 1));
      out[put++] = row[i];
      i += run;
      continue;
    }
    // Everything up to the next three equal bytes stays literal.
    const size_t next = FirstTriple(row, i, n, n);
    literal += next - i;
    i = next;
  }
  flushLiteral(n);
  return put;
}

RowDecoder::RowDecoder(ByteSource &in, int64_t end, int32_t rowBytes, int32_t height, uint8_t *row,
                       uint8_t *previous)
    : in_(in), end_(end), rowBytes_(rowBytes), rowsLeft_(height), row_(row), previous_(previous) {}

int RowDecoder::ReadCode() {
  if (in_.InputPosition() >= end_) return -1;
  return in_.ReadByte();
}

void RowDecoder::Put(uint8_t b) {
  if (fill_ < rowBytes_) row_[fill_++] = b;
}

void RowDecoder::PutUnit(const uint8_t *unit) {
  for (int i = 0; i < unit_; ++i) Put(unit[i]);
}

int32_t RowDecoder::NextRow() {
  if (rowsLeft_ <= 0) return 0;
  fill_ = 0;
  bool combine = false;
  int32_t times = 1;
  bool repeated = false;
  while (fill_ < rowBytes_ && !repeated) {
    const int code = ReadCode();
    if (code < 0) break;
    if (code == rle::kUnitSize) {
      const int u = ReadCode();
      if (u < 1 || u > rle::kMaxUnit) return -1;
      unit_ = u;
    } else if (code == rle::kCombineRow) {
      combine = true;
    } else if (code == rle::kZeros || code == rle::kOnes) {
      const int n = ReadCode();
      if (n < 0) break;
      const uint8_t b = code == rle::kZeros ? 0x00 : 0xFF;
      for (int32_t i = 0, bytes = (n + 1) * unit_; i < bytes && fill_ < rowBytes_; ++i) Put(b);
    } else if (code == rle::kRepeatUnit) {
      const int n = ReadCode();
      if (n < 0) break;
      for (int i = 0; i <= n && fill_ < rowBytes_; ++i) PutUnit(lastUnit_);
    } else if (code == rle::kRepeatRow) {
      const int n = ReadCode();
      if (n < 0) break;
      std::memcpy(row_, previous_, static_cast<size_t>(rowBytes_));
      fill_ = rowBytes_;
      times = n + 1;
      repeated = true;
    } else if (code > rle::kLastLiteral) {  // 0x80..0xFC: one unit, repeated
      for (int i = 0; i < unit_; ++i) {
        const int b = ReadCode();
        lastUnit_[i] = static_cast<uint8_t>(b < 0 ? 0 : b);
      }
      for (int i = 0, n = (code & 0x7F) + 1; i < n && fill_ < rowBytes_; ++i) PutUnit(lastUnit_);
    } else {  // 0x00..0x7C: units copied as they stand
      for (int i = 0, n = code + 1; i < n; ++i) {
        for (int j = 0; j < unit_; ++j) {
          const int b = ReadCode();
          lastUnit_[j] = static_cast<uint8_t>(b < 0 ? 0 : b);
        }
        PutUnit(lastUnit_);
      }
    }
  }
  if (fill_ < rowBytes_) std::memset(row_ + fill_, 0, static_cast<size_t>(rowBytes_ - fill_));
  if (combine) {
    for (int32_t i = 0; i < rowBytes_; ++i)
      row_[i] = row_[i] != 0 ? static_cast<uint8_t>(~previous_[i]) : previous_[i];
  }
  if (times > rowsLeft_) times = rowsLeft_;
  rowsLeft_ -= times;
  std::memcpy(previous_, row_, static_cast<size_t>(rowBytes_));
  return times;
}

}  // namespace wpg2
