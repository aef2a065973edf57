// The SVG output of metasvg: a buffered writer over the file layer, the
// number format of coordinates, XML escaping of text that may hold
// anything, and the base64 stream of embedded pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "file_layer.h"

class SvgWriter {
 public:
  static constexpr uint16_t kBufferSize = 16384;

  // Deletes and creates the output and opens it for writing.
  void Create(HGLOBAL output);
  HGLOBAL output() const { return output_; }

  void Put(char c) {
    if (count_ == kBufferSize) Flush();
    buffer_[count_++] = static_cast<uint8_t>(c);
  }
  void Put(std::string_view s) {
    const size_t n = s.size();
    if (count_ + n <= kBufferSize) {
      // Most pieces are a few characters, cheaper copied than handed on.
      if (n <= 16) {
        for (size_t i = 0; i < n; ++i) buffer_[count_ + i] = static_cast<uint8_t>(s[i]);
      } else {
        std::memcpy(buffer_ + count_, s.data(), n);
      }
      count_ = static_cast<uint16_t>(count_ + n);
      return;
    }
    PutLong(s);
  }
  // An integer, or a number to three decimals with no trailing zeros
  // (coordinates in the picture's units need no more).
  void PutInt(int64_t v);
  void PutNumber(double v);
  // ` name="value"` for the common attribute forms.
  void Attribute(std::string_view name, std::string_view value);
  void Attribute(std::string_view name, double value);
  void AttributeColour(std::string_view name, uint32_t rgb);  // 0x00BBGGRR, as a COLORREF holds it
  // UTF-8 text as XML character data or attribute text: markup characters
  // escaped, and what XML 1.0 cannot hold (control characters, broken
  // sequences, non-characters) left out.
  void PutEscaped(std::string_view utf8);

  // Where the next byte goes in the buffer, with at least `room` bytes
  // free after it: what is written from there, up to `room` bytes, can be
  // looked at (Since) and taken back (Truncate).
  uint16_t Mark(uint16_t room) {
    if (kBufferSize - count_ < room) Flush();
    return count_;
  }
  std::string_view Since(uint16_t mark) const {
    return std::string_view(reinterpret_cast<const char *>(buffer_) + mark, static_cast<size_t>(count_ - mark));
  }
  void Truncate(uint16_t mark) { count_ = mark; }

  // Writes the waiting bytes; a write error ends the conversion.
  void Flush();
  // The same, returning the file error instead of ending the conversion,
  // for callers that must not unwind (the PNG encoder's output).
  int16_t FlushQuietly();
  // Put without a flush that ends the conversion: false (with the error
  // kept in pendingError) when the file refused the bytes.
  bool PutQuietly(const uint8_t *bytes, size_t n);
  int16_t pendingError = 0;

 private:
  void PutLong(std::string_view s);

  HGLOBAL output_ = 0;
  uint16_t count_ = 0;
  uint8_t buffer_[kBufferSize] = {};
};

// Base64 of a byte stream, written as it comes (for data: URLs).
class Base64Stream {
 public:
  explicit Base64Stream(SvgWriter &w) : w_(w) {}
  // False when the file refused the bytes (see SvgWriter::PutQuietly).
  bool Put(const uint8_t *bytes, size_t n);
  bool End();

 private:
  bool Emit(uint32_t triple, int bytes);
  SvgWriter &w_;
  uint8_t carry_[3] = {};
  int held_ = 0;
};
