#include "wpg_writer.h"

#include <algorithm>
#include <cstring>

void WpgAttach(WpgWriter &w, HGLOBAL output) {
  w.output = output;
  w.fill = 0;
  w.filePosition = 0;
}

void WpgCreateOutput(WpgWriter &w, HGLOBAL output) {
  FileDelete(output);
  FileCreate(output, MacCode("BINA"), MacCode("MDOS"));
  FileOpen(output, kFileModeReadWrite);
  FileCheck(output);
  WpgAttach(w, output);
}

void WpgFlush(WpgWriter &w) {
  if (w.fill == 0) return;
  FileWrite(w.output, w.buffer, w.fill);
  FileCheck(w.output);
  w.filePosition += w.fill;
  w.fill = 0;
}

void WpgPutBytesAcross(WpgWriter &w, const void *bytes, size_t n) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (n > 0) {
    if (w.fill == WpgWriter::kBufferSize) WpgFlush(w);
    const size_t take = std::min<size_t>(n, WpgWriter::kBufferSize - w.fill);
    std::memcpy(w.buffer + w.fill, p, take);
    w.fill = static_cast<uint16_t>(w.fill + take);
    p += take;
    n -= take;
  }
}

void WpgPutLongLength(WpgWriter &w, int32_t length) {
  const auto l = static_cast<uint32_t>(length);
  WpgPutByte(w, 0xFF);
  if (l > 0x7FFF) {
    WpgPutWord(w, static_cast<uint16_t>((l >> 16) | 0x8000));
    WpgPutWord(w, static_cast<uint16_t>(l));
  } else {
    WpgPutWord(w, static_cast<uint16_t>(l));
  }
}

void WpgSeek(WpgWriter &w, int64_t position) {
  // A failing seek is not tested here: it shows at the next flush.
  FileSeek(w.output, static_cast<int32_t>(position), 0);
  w.filePosition = position;
  w.fill = 0;
}

int64_t WpgBeginPatchedRecord(WpgWriter &w, uint8_t type) {
  WpgPutHeld(w);
  WpgPutByte(w, type);
  const int64_t at = WpgTell(w);
  WpgPutLength(w, 0x110000);  // FF 11 80 00 00: only reserves the five-byte form
  return at;
}

void WpgPatchLength(WpgWriter &w, int64_t lengthAt, uint32_t bodyLength) {
  const int64_t end = WpgTell(w);
  if (lengthAt >= w.filePosition && end - lengthAt >= 5) {
    // The field is still in the buffer: no seek is needed.
    uint8_t *p = w.buffer + (lengthAt - w.filePosition);
    const uint16_t high = static_cast<uint16_t>((bodyLength >> 16) | 0x8000);
    p[0] = 0xFF;
    p[1] = static_cast<uint8_t>(high);
    p[2] = static_cast<uint8_t>(high >> 8);
    p[3] = static_cast<uint8_t>(bodyLength);
    p[4] = static_cast<uint8_t>(bodyLength >> 8);
    return;
  }
  WpgFlush(w);
  WpgSeek(w, lengthAt);
  WpgPutByte(w, 0xFF);
  WpgPutWord(w, static_cast<uint16_t>((bodyLength >> 16) | 0x8000));
  WpgPutWord(w, static_cast<uint16_t>(bodyLength));
  WpgFlush(w);
  WpgSeek(w, end);
}

size_t WpgEncodeRow(const uint8_t *row, size_t n, uint8_t *area, uint8_t invert) {
  size_t pos = 0;
  area[0] = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(row[i] ^ invert);
    const uint8_t c = area[pos];
    if (c == 0) {  // an empty packet: a literal of one byte
      area[pos] = 1;
      area[pos + 1] = v;
    } else if (c & 0x80) {  // a run of (c & 0x7F) copies of area[pos + 1]
      if (v == area[pos + 1]) {
        area[pos] = static_cast<uint8_t>(c + 1);
        if (area[pos] == 0xFF) {  // 127 repeats close the run
          pos += 2;
          area[pos] = 0;
        }
      } else {
        pos += 2;
        area[pos] = 1;
        area[pos + 1] = v;
      }
    } else if (v != area[pos + c]) {  // a literal of c bytes grows
      area[pos] = static_cast<uint8_t>(c + 1);
      area[pos + c + 1] = v;
      if (c + 1 == 127) {
        pos += 128;
        area[pos] = 0;
      }
    } else if (c == 1) {  // the one-byte literal becomes a run of two
      area[pos] = 0x82;
    } else {  // the literal's last byte leaves it and starts a run of two
      area[pos] = static_cast<uint8_t>(c - 1);
      pos += c;
      area[pos] = 0x82;
      area[pos + 1] = v;
    }
  }
  const uint8_t c = area[pos];
  if (c != 0) pos += (c & 0x80) ? 2 : size_t{c} + 1;
  return pos;
}
