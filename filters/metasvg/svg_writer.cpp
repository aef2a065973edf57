#include "svg_writer.h"

#include <cmath>
#include <cstring>

#include "filter_entry.h"

namespace {
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

void SvgWriter::Create(HGLOBAL output) {
  output_ = output;
  FileDelete(output);
  FileCreate(output, MacCode("TEXT"), MacCode("Anon"));
  FileOpen(output, kFileModeReadWrite);
  FileCheck(output);
  count_ = 0;
  pendingError = 0;
}

void SvgWriter::PutLong(std::string_view s) {
  if (!PutQuietly(reinterpret_cast<const uint8_t *>(s.data()), s.size())) ThrowError(pendingError);
}

int16_t SvgWriter::FlushQuietly() {
  if (count_ == 0) return kNoErr;
  FileWrite(output_, buffer_, count_);
  const int16_t error = FileLastError(output_);
  if (error != kNoErr) return error;
  count_ = 0;
  return kNoErr;
}

void SvgWriter::Flush() {
  const int16_t error = FlushQuietly();
  if (error != kNoErr) ThrowError(error);
}

bool SvgWriter::PutQuietly(const uint8_t *bytes, size_t n) {
  while (n > 0) {
    if (count_ == kBufferSize) {
      pendingError = FlushQuietly();
      if (pendingError != kNoErr) return false;
    }
    const size_t take = std::min<size_t>(n, kBufferSize - count_);
    std::memcpy(buffer_ + count_, bytes, take);
    count_ = static_cast<uint16_t>(count_ + take);
    bytes += take;
    n -= take;
  }
  return true;
}

void SvgWriter::PutInt(int64_t v) {
  // Two digits at a time from the last, in 32 bits where the value fits
  // (coordinates always do), straight into the buffer.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (kBufferSize - count_ < 21) Flush();
  uint64_t u = v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  uint8_t *out = buffer_ + count_;
  if (v < 0) *out++ = '-';
  int n = 1;
  for (uint64_t t = u; t >= 10; t /= 10) ++n;
  uint8_t *p = out + n;
  while (u > 0xFFFFFFFFu) {
    *--p = static_cast<uint8_t>('0' + u % 10);
    u /= 10;
  }
  auto small = static_cast<uint32_t>(u);
  while (small >= 100) {
    const uint32_t pair = small % 100;
    small /= 100;
    p -= 2;
    p[0] = static_cast<uint8_t>(kPairs[2 * pair]);
    p[1] = static_cast<uint8_t>(kPairs[2 * pair + 1]);
  }
  if (small >= 10) {
    p -= 2;
    p[0] = static_cast<uint8_t>(kPairs[2 * small]);
    p[1] = static_cast<uint8_t>(kPairs[2 * small + 1]);
  } else {
    *--p = static_cast<uint8_t>('0' + small);
  }
  count_ = static_cast<uint16_t>(out + n - buffer_);
}

void SvgWriter::PutNumber(double v) {
  // Beyond this a picture's coordinates have no meaning left; a value that
  // is not a number at all must still leave a number in the file.
  if (!(std::fabs(v) < 1e12)) v = std::isnan(v) ? 0.0 : std::copysign(1e12, v);
  // Most coordinates are whole numbers.
  const auto whole = static_cast<int64_t>(v);
  if (static_cast<double>(whole) == v) {
    PutInt(whole);
    return;
  }
  const auto thousandths = static_cast<int64_t>(v * 1000.0 + (v < 0 ? -0.5 : 0.5));
  if (thousandths % 1000 == 0) {
    PutInt(thousandths / 1000);
    return;
  }
  const uint64_t u = thousandths < 0 ? uint64_t(0) - static_cast<uint64_t>(thousandths) : static_cast<uint64_t>(thousandths);
  if (thousandths < 0) Put('-');
  PutInt(static_cast<int64_t>(u / 1000));
  int fraction = static_cast<int>(u % 1000);
  int digits = 3;
  while (digits > 1 && fraction % 10 == 0) fraction /= 10, --digits;
  char text[4] = {'.'};
  for (int i = digits; i >= 1; --i) text[i] = static_cast<char>('0' + fraction % 10), fraction /= 10;
  Put(std::string_view(text, static_cast<size_t>(digits + 1)));
}

void SvgWriter::Attribute(std::string_view name, std::string_view value) {
  Put(' ');
  Put(name);
  Put("=\"");
  Put(value);
  Put('"');
}

void SvgWriter::Attribute(std::string_view name, double value) {
  Put(' ');
  Put(name);
  Put("=\"");
  PutNumber(value);
  Put('"');
}

void SvgWriter::AttributeColour(std::string_view name, uint32_t rgb) {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[7] = {'#'};
  const uint8_t channels[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
  for (int i = 0; i < 3; ++i) {
    text[1 + 2 * i] = kHex[channels[i] >> 4];
    text[2 + 2 * i] = kHex[channels[i] & 15];
  }
  Attribute(name, std::string_view(text, 7));
}

void SvgWriter::PutEscaped(std::string_view utf8) {
  const auto *p = reinterpret_cast<const uint8_t *>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '&': Put("&amp;"); break;
        case '<': Put("&lt;"); break;
        case '>': Put("&gt;"); break;
        case '"': Put("&quot;"); break;
        case '\t': Put(' '); break;
        default:
          if (c >= 0x20) Put(static_cast<char>(c));
          break;
      }
      continue;
    }
    // A whole, shortest-form sequence of a character XML allows, or nothing.
    int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || i + static_cast<size_t>(length) > n) {
      ++i;
      continue;
    }
    uint32_t code = c & (0x7F >> length);
    bool whole = true;
    for (int k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) whole = false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    const bool shortest = (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
    const bool allowed = code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF &&
                         !(code >= 0x80 && code <= 0x9F);
    if (whole && shortest && allowed) Put(std::string_view(utf8.data() + i, static_cast<size_t>(length)));
    i += whole ? static_cast<size_t>(length) : 1;
  }
}

bool Base64Stream::Emit(uint32_t triple, int bytes) {
  uint8_t out[4];
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(kBase64Digits[(triple >> (18 - 6 * k)) & 63]);
  for (int k = bytes + 1; k < 4; ++k) out[k] = '=';
  return w_.PutQuietly(out, 4);
}

bool Base64Stream::Put(const uint8_t *bytes, size_t n) {
  // Whole groups of three go out in runs through a small buffer.
  while (n > 0 && held_ > 0 && held_ < 3) carry_[held_++] = *bytes++, --n;
  if (held_ == 3) {
    if (!Emit(uint32_t{carry_[0]} << 16 | uint32_t{carry_[1]} << 8 | carry_[2], 3)) return false;
    held_ = 0;
  }
  uint8_t chunk[1024];
  size_t k = 0;
  while (n >= 3) {
    const uint32_t t = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
    chunk[k++] = static_cast<uint8_t>(kBase64Digits[t >> 18]);
    chunk[k++] = static_cast<uint8_t>(kBase64Digits[(t >> 12) & 63]);
    chunk[k++] = static_cast<uint8_t>(kBase64Digits[(t >> 6) & 63]);
    chunk[k++] = static_cast<uint8_t>(kBase64Digits[t & 63]);
    bytes += 3;
    n -= 3;
    if (k == sizeof chunk) {
      if (!w_.PutQuietly(chunk, k)) return false;
      k = 0;
    }
  }
  if (k > 0 && !w_.PutQuietly(chunk, k)) return false;
  while (n > 0) carry_[held_++] = *bytes++, --n;
  return true;
}

bool Base64Stream::End() {
  if (held_ == 0) return true;
  uint32_t t = 0;
  for (int i = 0; i < 3; ++i) t = t << 8 | (i < held_ ? carry_[i] : 0);
  const int bytes = held_;
  held_ = 0;
  return Emit(t, bytes);
}
