// The buffered writer every byte of a WPG file goes through, with the
// record framing (the 1-, 3- and 5-byte length field and the back-patched
// length of records whose size is known only at their end) and the row
// run-length encoder of WPG bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "file_layer.h"

// WPG 1.0 record types.
namespace wpgrecord {
inline constexpr uint8_t kFillAttributes = 0x01;
inline constexpr uint8_t kLineAttributes = 0x02;
inline constexpr uint8_t kLine = 0x05;
inline constexpr uint8_t kPolyline = 0x06;
inline constexpr uint8_t kRectangle = 0x07;
inline constexpr uint8_t kPolygon = 0x08;
inline constexpr uint8_t kEllipse = 0x09;
inline constexpr uint8_t kBitmapType1 = 0x0B;
inline constexpr uint8_t kGraphicsText = 0x0C;
inline constexpr uint8_t kTextAttributes = 0x0D;
inline constexpr uint8_t kColourMap = 0x0E;
inline constexpr uint8_t kStartWpgData = 0x0F;
inline constexpr uint8_t kEndWpgData = 0x10;
inline constexpr uint8_t kCurvedPolyline = 0x13;
inline constexpr uint8_t kBitmapType2 = 0x14;
inline constexpr uint8_t kClosedCurve = 0x1F;
inline constexpr uint8_t kExtendedFill = 0x24;
inline constexpr uint8_t kObjectTransform = 0x2E;
}  // namespace wpgrecord

inline constexpr uint16_t kWpgUnitsPerInch = 1200;

// The 16-byte file header: signature, data offset 16, product 1, file type
// 0x16, version 1.0, no encryption key, reserved.
inline constexpr uint8_t kWpgFileHeader[16] = {0xFF, 0x57, 0x50, 0x43, 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0};

struct WpgWriter {
  // Larger than the 512 bytes a real-mode filter could spare: the bytes of
  // the file are the same, the file layer is called 64 times less often.
  // The largest power of two one write of the file layer can carry.
  static constexpr uint16_t kBufferSize = 32768;

  HGLOBAL output = 0;
  // Records held back until another record begins: the export puts them
  // (through `held`, given `heldContext`) just before that record's type
  // byte, and drops them when nothing follows.
  void (*held)(WpgWriter &, void *) = nullptr;
  void *heldContext = nullptr;
  uint16_t fill = 0;          // bytes waiting in `buffer`
  int64_t filePosition = 0;   // where buffer[0] goes in the file
  uint8_t buffer[kBufferSize];
};

// Empties the writer and attaches the output file (already open).
void WpgAttach(WpgWriter &w, HGLOBAL output);

// Makes the output file afresh as a DOS binary file, opens it and attaches
// the writer to it; a file error ends the conversion.
void WpgCreateOutput(WpgWriter &w, HGLOBAL output);

// Writes the waiting bytes; a write error ends the conversion.
void WpgFlush(WpgWriter &w);

inline void WpgPutByte(WpgWriter &w, uint8_t b) {
  if (w.fill == WpgWriter::kBufferSize) WpgFlush(w);
  w.buffer[w.fill++] = b;
}
inline void WpgPutWord(WpgWriter &w, uint16_t v) {  // low byte first
  if (WpgWriter::kBufferSize - w.fill >= 2) {  // both fit: no flush between them
    PutLE16(v, w.buffer + w.fill);
    w.fill = static_cast<uint16_t>(w.fill + 2);
    return;
  }
  WpgPutByte(w, static_cast<uint8_t>(v));
  WpgPutByte(w, static_cast<uint8_t>(v >> 8));
}
inline void WpgPutWord(WpgWriter &w, int16_t v) { WpgPutWord(w, static_cast<uint16_t>(v)); }
inline void WpgPutLong(WpgWriter &w, uint32_t v) {
  WpgPutWord(w, static_cast<uint16_t>(v));
  WpgPutWord(w, static_cast<uint16_t>(v >> 16));
}
void WpgPutBytesAcross(WpgWriter &w, const void *bytes, size_t n);
inline void WpgPutBytes(WpgWriter &w, const void *bytes, size_t n) {
  if (n <= size_t{WpgWriter::kBufferSize} - w.fill) {  // they fit: no flush on the way
    std::memcpy(w.buffer + w.fill, bytes, n);
    w.fill = static_cast<uint16_t>(w.fill + n);
    return;
  }
  WpgPutBytesAcross(w, bytes, n);
}

// Words low byte first, the room for them looked at once.
inline void WpgPutWords(WpgWriter &w, std::initializer_list<uint16_t> words) {
  if (size_t{WpgWriter::kBufferSize} - w.fill >= 2 * words.size()) {  // all fit: no flush among them
    uint8_t *to = w.buffer + w.fill;
    for (uint16_t v : words) {
      PutLE16(v, to);
      to += 2;
    }
    w.fill = static_cast<uint16_t>(to - w.buffer);
    return;
  }
  for (uint16_t v : words) WpgPutWord(w, v);
}

// The shortest length field for a body of `length` bytes: one byte up to
// 254, FF and a word up to 32767, FF and two words (the first with bit 15
// set) above.  A negative length is written as its low byte.
void WpgPutLongLength(WpgWriter &w, int32_t length);
inline void WpgPutLength(WpgWriter &w, int32_t length) {
  if (length < 255)
    WpgPutByte(w, static_cast<uint8_t>(length));
  else
    WpgPutLongLength(w, length);
}

// Puts the held records, if any; they are no longer held while they are
// put, so that their own records do not call for them again.
inline void WpgPutHeld(WpgWriter &w) {
  if (w.held == nullptr) return;
  auto put = w.held;
  w.held = nullptr;
  put(w, w.heldContext);
}

// A record header: type, then the length field.
inline void WpgPutRecord(WpgWriter &w, uint8_t type, int32_t length) {
  WpgPutHeld(w);
  WpgPutByte(w, type);
  WpgPutLength(w, length);
}

// The logical output position: where the next byte put will land.
inline int64_t WpgTell(const WpgWriter &w) { return w.filePosition + w.fill; }

// Moves the output file to `position`.  The waiting bytes are dropped, not
// written: callers flush first.
void WpgSeek(WpgWriter &w, int64_t position);

// A record whose length is known only once its body has been written: the
// type, then a five-byte placeholder.  Returns where the length field is.
int64_t WpgBeginPatchedRecord(WpgWriter &w, uint8_t type);
// Writes the body length into the field `lengthAt` in the five-byte form
// (also below 32768) and goes back to the end of the record.
void WpgPatchLength(WpgWriter &w, int64_t lengthAt, uint32_t bodyLength);

// The run-length encoding of one bitmap row.  `area` must hold at least
// 2 * n + 1 bytes (a row like x x y costs four bytes for three).  Each
// input byte is XORed with `invert` first (0xFF complements a 1-bit row).
// Returns the number of encoded bytes.  Two equal neighbours always end up
// in a run; runs and literals hold at most 127 bytes; no packet crosses the
// row's end.
size_t WpgEncodeRow(const uint8_t *row, size_t n, uint8_t *area, uint8_t invert = 0);
