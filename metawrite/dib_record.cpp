/*
 * Lays out the StretchDIB record through the MetaWriter's buffer: fixed parameters, the info
 * header and, for raster pictures, the colour table and the opening of the row stretch. The record
 * head announces the full size first, so the bytes put afterwards must come to exactly that
 * amount.
 */
#include "dib_record.h"

namespace {
constexpr uint32_t kSourceCopy = 0x00CC0020;
}

void MetaBeginStretchDib(MetaWriter &w, const MetaDibHeader &h, uint32_t dibBytes, const MetaDibPlace &place) {
  const auto width = static_cast<uint16_t>(h.width);
  const auto height = static_cast<uint16_t>(h.height);
  // dibBytes already counts the info header, and record sizes are in 16-bit words: a DIB of 1064
  // bytes gives 14 + 532 = 546 words.
  MetaBeginRecord(w, kStretchDibHeadWords + dibBytes / 2, metarecord::kStretchDib);
  MetaPutLong(w, kSourceCopy);
  MetaPutWord(w, 0);  // colours are RGB entries
  MetaPutWord(w, height);
  MetaPutWord(w, width);
  MetaPutWord(w, 0);
  MetaPutWord(w, 0);
  MetaPutWord(w, static_cast<uint16_t>(place.height));
  MetaPutWord(w, static_cast<uint16_t>(place.width));
  MetaPutWord(w, static_cast<uint16_t>(place.y));
  MetaPutWord(w, static_cast<uint16_t>(place.x));

  uint8_t b[kDibHeaderBytes];
  PutLE32(kDibHeaderBytes, b);
  PutLE32(static_cast<uint32_t>(h.width), b + 4);
  PutLE32(static_cast<uint32_t>(h.height), b + 8);
  PutLE16(h.planes, b + 12);
  PutLE16(h.bitCount, b + 14);
  PutLE32(h.compression, b + 16);
  PutLE32(h.imageSize, b + 20);
  PutLE32(static_cast<uint32_t>(h.xPelsPerMeter), b + 24);
  PutLE32(static_cast<uint32_t>(h.yPelsPerMeter), b + 28);
  PutLE32(h.coloursUsed, b + 32);
  PutLE32(h.coloursImportant, b + 36);
  MetaPutBytes(w, b, kDibHeaderBytes);
}

void MetaBeginStretchDib(MetaWriter &w, const MetaDibHeader &h, uint32_t dibBytes) {
  MetaBeginStretchDib(w, h, dibBytes,
                      MetaDibPlace{0, 0, static_cast<int16_t>(h.width), static_cast<int16_t>(h.height)});
}

void MetaBeginRasterOutput(MetaWriter &w, HGLOBAL output, int width, int height) {
  MetaBeginOutput(w, output, MetaVariant::kRaster,
                  MetaFrame{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)}, 72);
}

void MetaBeginRasterBitmap(MetaWriter &w, const MetaDibHeader &h, const uint8_t *table, int colours) {
  // Rows are padded to 32-bit units: 10 pixels of 24 bits make 240 bits, (240 + 31) / 32 = 8
  // units, 32 bytes. This also keeps dibBytes even.
  const int32_t row = (h.width * h.bitCount + 31) / 32 * 4;
  const uint32_t tableBytes = 4 * static_cast<uint32_t>(colours);
  MetaBeginStretchDib(w, h, kDibHeaderBytes + tableBytes + static_cast<uint32_t>(row) * static_cast<uint32_t>(h.height));
  MetaPutBytes(w, table, static_cast<int32_t>(tableBytes));
  // Has to follow the table, because the stretch starts at the current output position.
  MetaBeginRows(w, row, h.height);
}
