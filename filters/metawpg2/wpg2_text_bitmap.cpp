// Text lines with their font packets, and stretched device-independent
// bitmaps copied row by row through a temporary file.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "dib_pixels.h"
#include "filter_entry.h"
#include "wpg_conversion.h"
#include "wpg2_translation.h"
#include "wpg_text.h"

namespace {

using namespace wpg2::record;
constexpr uint8_t kDraw = wpg2::kClassDrawing;
// The largest bitmap whose pixels are held in memory on their way out.
constexpr int64_t kHeldPixelBytes = int64_t{16} << 20;
constexpr uint8_t kHardReturn = 0xCC;
constexpr int16_t kBottom = 8, kBaseline = 24;  // text alignment bits
constexpr uint8_t kVerticalTop = 4;             // a text line's vertical alignment

// The font descriptors of the text stream: a fixed head, the face name in
// 16-bit characters and eight zero bytes.
struct FontPacket {
  uint8_t head[24];
  const char *name;
};
constexpr FontPacket kCourier = {
    {0x3c, 0x00, 0xd0, 0x16, 0x12, 0x11, 0x20, 0x08, 0x00, 0x00, 0x01, 0x39,
     0x00, 0x00, 0x00, 0x90, 0x00, 0x28, 0x15, 0x00, 0x00, 0x10, 0x16, 0x00},
    "Courier"};
constexpr FontPacket kHelvetica = {
    {0x30, 0x00, 0xe4, 0x1b, 0x32, 0x14, 0xbc, 0x07, 0x00, 0x00, 0x16, 0x41,
     0x01, 0x00, 0x70, 0x60, 0x00, 0x17, 0x08, 0x00, 0x00, 0x10, 0x1a, 0x00},
    "Helvetica"};
constexpr FontPacket kTimes = {
    {0x2c, 0x00, 0xee, 0x1b, 0xfc, 0x12, 0x1a, 0x09, 0x00, 0x00, 0x11, 0x09,
     0x01, 0x00, 0x70, 0x60, 0x00, 0x1b, 0x01, 0x00, 0x00, 0x10, 0x12, 0x00},
    "Times"};

// A symbol face keeps its name, so that its characters stay its symbols
// in a reader that has the face (and through wpg2meta).
constexpr FontPacket kSymbol = {
    {0x2c, 0x00, 0xee, 0x1b, 0xfc, 0x12, 0x1a, 0x09, 0x00, 0x00, 0x11, 0x09,
     0x01, 0x00, 0x70, 0x60, 0x00, 0x1b, 0x01, 0x00, 0x00, 0x10, 0x12, 0x00},
    "Symbol"};

// The text stream's attribute codes: on, the attribute, on again.
constexpr uint8_t kAttributeOn = 0xF2;
constexpr uint8_t kBoldAttribute = 12, kItalicAttribute = 8, kUnderlineAttribute = 14;
constexpr int16_t kBoldWeight = 600;

int PacketBytes(const FontPacket &p) { return 24 + 2 * static_cast<int>(std::strlen(p.name)) + 8; }

void PutPacket(WpgWriter &w, const FontPacket &p) {
  uint8_t bytes[sizeof p.head + 2 * kFaceNameLength + 8] = {};
  std::memcpy(bytes, p.head, sizeof p.head);
  uint8_t *at = bytes + sizeof p.head;
  for (const char *c = p.name; *c != 0; ++c, at += 2) PutLE16(static_cast<uint8_t>(*c), at);
  WpgPutBytes(w, bytes, static_cast<size_t>(at + 8 - bytes));
}

bool FaceIs(const FontRecord &font, const char *name) {
  const size_t n = std::strlen(name);
  return std::strncmp(font.faceName, name, kFaceNameLength) == 0 ||
         (n < kFaceNameLength && std::memcmp(font.faceName, name, n) == 0 && font.faceName[n] == 0);
}

// By the face's name where it names one of the three, else by the font's
// family (the high bits of its pitch-and-family byte: 0x10 roman, 0x20
// swiss); whatever else is Courier.
const FontPacket &PacketFor(const FontRecord &font) {
  auto starts = [&font](const char *name) {
    const size_t n = std::strlen(name);
    return n <= kFaceNameLength && std::strncmp(font.faceName, name, n) == 0;
  };
  if (starts("Symbol") || font.characterSet == 2) return kSymbol;
  if (FaceIs(font, "Helv") || starts("Helvetica") || starts("Arial")) return kHelvetica;
  if (FaceIs(font, "Tms") || starts("Times")) return kTimes;
  if (starts("Courier")) return kCourier;
  switch (font.pitchAndFamily & 0xF0) {
    case 0x20: return kHelvetica;
    case 0x10: return kTimes;
    default: return kCourier;
  }
}

}  // namespace

uint8_t Wpg2TextCharacter(uint8_t c) {
  if (c >= 0x21 && c <= 0x7F) return c;
  if (c == 0x20) return 0x80;
  if (c == 0x06) return 0xA0;
  return 0x5F;
}

namespace {

// Wpg2TextCharacter of every byte, for the strings.
const auto kTextCharacters = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = Wpg2TextCharacter(static_cast<uint8_t>(c));
  return table;
}();

}  // namespace

// ExtTextOut's clipping rectangle has no place in a text line; a string
// with a spacing array goes out a character to a line, each where its
// advance puts it.
void Wpg2Translation::Text(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const MetaText text = ReadMetaText(in, function, sizeWords);
  if (text.count == 0) return;
  const MetaPoint at = MetaTextReference(reader_, text, reader_.SelectedFont());
  const WpgUnits::PointMap map = Map();
  int16_t h, v;
  map.Point(at.x, at.y, h, v);
  // Text is kept or left out whole, by where it starts.
  if (!reader_.clip().Contains(h, v)) return;
  if (text.advance >= 0) {
    ForEachSpacedCharacter(reader_, text, at, map, [this](uint8_t c, int16_t x, int16_t y) { PutText(x, y, &c, 1); });
    return;
  }
  // A string of the usual length is kept here; a longer one in a block.
  const int32_t n = text.count;
  uint8_t line[512];
  uint8_t *buffer = n <= int32_t{sizeof line} ? line : TextBuffer(n);
  in.InputSeek(static_cast<int32_t>(text.textAt));
  in.ReadBytes(buffer, static_cast<size_t>(n));
  PutText(h, v, buffer, n);
}

uint8_t *Wpg2Translation::TextBuffer(int32_t n) {
  state_.textBlock = BlockNew(n);
  ThrowIfZero(state_.textBlock);
  return BlockLock(state_.textBlock);
}

void Wpg2Translation::PutText(int16_t h, int16_t v, uint8_t *text, int32_t n) {
  for (int32_t i = 0; i < n; ++i) text[i] = kTextCharacters[text[i]];

  static const FontRecord kNoFont{};
  const FontRecord *selected = reader_.SelectedFont();
  const FontRecord &font = selected != nullptr ? *selected : kNoFont;
  const int16_t size = LengthY(std::abs(int32_t{font.height}));
  // Moving the current position is no alignment of the text about its
  // point: the bit is left out of the comparisons.
  const auto alignment = static_cast<int16_t>(reader_.dc().textAlignment & ~kTextUpdateCp);

  // Readers put a text line's point at the top of its text; the
  // metafile's point is the top, the baseline (about four fifths of the
  // height down) or the bottom.
  int16_t top = v;
  if ((alignment & kBaseline) == kBaseline)
    top = static_cast<int16_t>(top + size * 4 / 5);
  else if ((alignment & kBaseline) == kBottom)
    top = static_cast<int16_t>(top + size);
  PutWpg2Record(w_, kDraw, kTextLine, 1, 14);
  WpgPutWord(w_, uint16_t{0});
  WpgPutWord(w_, uint16_t{0});
  WpgPutWord(w_, h);
  WpgPutWord(w_, top);
  WpgPutByte(w_, alignment == 6 ? 1 : alignment == 2 ? 2 : 0);
  // The point is the text's top whatever the metafile aligned it by, so
  // the line says so: a reader that honours the byte would otherwise move
  // baseline text up by four fifths of its height again.
  WpgPutByte(w_, kVerticalTop);
  // The angle is a 16.16 number of degrees: whole degrees in the high word.
  WpgPutWord(w_, uint16_t{0});
  WpgPutWord(w_, static_cast<int16_t>(font.escapement / 10));

  const FontPacket &packet = PacketFor(font);
  const uint16_t p = static_cast<uint16_t>(PacketBytes(packet));
  const uint16_t s3 = static_cast<uint16_t>(3 * size);
  // Weight, slant and underline are attributes the stream switches on
  // before the characters.
  uint8_t attributes[3];
  int attributeCount = 0;
  if (font.weight >= kBoldWeight) attributes[attributeCount++] = kBoldAttribute;
  if (font.italic != 0) attributes[attributeCount++] = kItalicAttribute;
  if (font.underline != 0) attributes[attributeCount++] = kUnderlineAttribute;
  PutWpg2Record(w_, kDraw, kTextData, 0, static_cast<uint32_t>(p + n + 46 + 1 + 3 * attributeCount));
  WpgPutWords(w_, {0x1BD4, 25, 0x0180, 0, 8, s3, 0xFFFF, 0, 0, s3, s3, 25});
  WpgPutByte(w_, 0xD4);
  WpgPutWords(w_, {0x1AD4, static_cast<uint16_t>(p + 21), 0x0180, 0, 8, 0, 0xFFFF, 0, 0});
  PutPacket(w_, packet);
  WpgPutWord(w_, static_cast<uint16_t>(p + 21));
  WpgPutByte(w_, 0xD4);
  for (int i = 0; i < attributeCount; ++i) {
    const uint8_t code[3] = {kAttributeOn, attributes[i], kAttributeOn};
    WpgPutBytes(w_, code, 3);
  }
  WpgPutBytes(w_, text, static_cast<size_t>(n));
  // A hard return ends the line: without it readers lose its last character.
  WpgPutByte(w_, kHardReturn);
  ReleaseWorkBlocks(state_);
}

void ReleaseWorkBlocks(MetaWpg2State &state) {
  WpgReleaseTemporaryFile(state.temporaryFile);
  for (HGLOBAL *block : {&state.rowBlock, &state.pixelBlock, &state.textBlock}) {
    if (*block != 0) BlockFree(*block);
    *block = 0;
  }
}

bool Wpg2Translation::StretchDib(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const int64_t parameters = in.InputPosition();
  const bool done = CopyBitmap(function, sizeWords);
  ReleaseWorkBlocks(state_);
  // A bitmap that is not translated leaves no trace: the record is read
  // past from its start.
  if (!done) in.InputSeek(static_cast<int32_t>(parameters));
  return done;
}

bool Wpg2Translation::CopyBitmap(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const int64_t recordEnd = in.InputPosition() + (int64_t{sizeWords} - 3) * 2;
  // The raster operation is not followed: the bitmap is always copied.
  const MetaBlit blit = ReadBlit(in, function, sizeWords);
  // The raster-operation-only form carries no bitmap: nothing to draw.
  if (blit.source != MetaBlit::kDib) return false;
  const int16_t sourceHeight = blit.srcHeight;
  const int16_t destHeight = blit.dstHeight, destWidth = blit.dstWidth;
  const int16_t destY = blit.dstY, destX = blit.dstX;
  const int16_t x1 = X(destX), x2 = static_cast<int16_t>(x1 + state_.units.DeltaX(reader_.dc(), destWidth));
  const int16_t y1 = Y(destY), y2 = static_cast<int16_t>(y1 - state_.units.DeltaY(reader_.dc(), destHeight));
  // A bitmap wholly outside the clip is left out; one the clip cuts is
  // drawn whole, a WPG bitmap having no clip.
  if (reader_.clip().Covers(ClipBox{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}) ==
      ClipRegion::kOutside)
    return true;
  const DibHeader h = ReadDibHeader(in);
  // Indexed pixels keep their table; direct ones (16, 24, 32 bits) go out
  // as the format's own red, green, blue pixels.
  DibPixelFormat format;
  if (ReadDibPixelFormat(in, h, recordEnd - in.InputPosition(), format) < 0) return false;
  uint8_t depth;
  switch (h.bitCount) {
    case 1: depth = wpg2::kDepth1; break;
    case 4: depth = wpg2::kDepth4; break;
    case 8: depth = wpg2::kDepth8; break;
    default: depth = wpg2::kDepth24; break;
  }
  const bool direct = depth == wpg2::kDepth24;
  const int32_t width = h.width, height = h.height < 0 ? -h.height : h.height;
  if (width <= 0 || width > 65535 || height <= 0 || height > 65535) return false;
  const int64_t stride = (int64_t{width} * h.bitCount + 31) / 32 * 4;
  const int32_t rowBytes = wpg2::RowBytes(width, direct ? 24 : h.bitCount);
  // One block holds a row as stored and the same row encoded (a direct
  // row's colours and their encoding have a block of their own).
  if (stride > 32000 || (direct && 2 * int64_t{rowBytes} + rowBytes / 125 + 2 > kBlockMaxLength)) return false;
  const int entries = direct ? 0 : format.entries;
  const int64_t pixelBytes = stride * height;
  if (in.InputPosition() + pixelBytes > recordEnd) return false;

  // The rows are wanted in the other order, so the pixels are held first:
  // in memory up to kHeldPixelBytes, else in the temporary file (a file
  // that cannot be made costs only this bitmap).
  const uint16_t bufferSize = static_cast<uint16_t>(std::max<int64_t>(stride, 16384));
  const int32_t encodedSize = static_cast<int32_t>(wpg2::EncodedRowCapacity(static_cast<size_t>(direct ? rowBytes : stride)));
  state_.rowBlock = BlockNew(bufferSize + (direct ? 0 : encodedSize));
  ThrowIfZero(state_.rowBlock);
  uint8_t *buffer = BlockLock(state_.rowBlock);
  uint8_t *encoded = buffer + bufferSize;
  uint8_t *rgb = nullptr;
  if (direct) {
    state_.pixelBlock = BlockNew(rowBytes + encodedSize);
    ThrowIfZero(state_.pixelBlock);
    rgb = BlockLock(state_.pixelBlock);
    encoded = rgb + rowBytes;
  }
  // Without the memory the pixels take the file's way too.
  std::unique_ptr<uint8_t[]> held;
  if (pixelBytes <= kHeldPixelBytes) held.reset(new (std::nothrow) uint8_t[size_t(pixelBytes)]);
  HGLOBAL temporary = 0;
  if (held) {
    in.ReadBytes(held.get(), static_cast<size_t>(pixelBytes));
  } else {
    state_.temporaryFile = FileCreateTemp();
    temporary = state_.temporaryFile;
    if (temporary == 0 || FileLastError(temporary) != kNoErr) return false;
    for (int64_t left = pixelBytes; left > 0;) {
      const uint16_t take = static_cast<uint16_t>(std::min<int64_t>(left, bufferSize));
      in.ReadBytes(buffer, take);
      if (FileWrite(temporary, buffer, take) != take) return false;
      left -= take;
    }
  }

  const int64_t mark = WpgTell(w_);
  PutWpg2Record(w_, kDraw, kBitmap, 2, 14);
  WpgPutWords(w_, {0, static_cast<uint16_t>(std::min(x1, x2)), static_cast<uint16_t>(std::min(y1, y2)),
                static_cast<uint16_t>(std::max(x1, x2)), static_cast<uint16_t>(std::max(y1, y2)), 0, 0});
  if (!direct) {
    PutWpg2Record(w_, kDraw, kColourPalette, 0, static_cast<uint32_t>(4 + 4 * entries));
    WpgPutWord(w_, uint16_t{0});
    WpgPutWord(w_, static_cast<uint16_t>(entries));
    for (int i = 0; i < entries; ++i) {
      const uint8_t c[4] = {format.table[i][0], format.table[i][1], format.table[i][2], 0};
      WpgPutBytes(w_, c, 4);
    }
  }
  // The rows go out run-length encoded: independent readers drop
  // uncompressed bitmap data unless more bytes than the rows need follow it
  // in the file.  The length is known at the end.
  WpgPutByte(w_, kDraw);
  WpgPutByte(w_, kBitmapData);
  WpgPutByte(w_, 0);
  const int64_t lengthAt = WpgTell(w_);
  WpgPutLength(w_, 0x110000);  // reserves the five-byte form
  const int64_t dataStart = WpgTell(w_);
  WpgPutWords(w_, {static_cast<uint16_t>(width), static_cast<uint16_t>(height)});
  WpgPutByte(w_, depth);
  WpgPutByte(w_, 1);
  WpgPutByte(w_, wpg2::rle::kUnitSize);
  WpgPutByte(w_, 1);

  // A DIB is stored bottom row first unless its height is negative; a
  // destination height of the other sign than the source's turns it over.
  const bool storedTopDown = (h.height < 0) != ((sourceHeight < 0) != (destHeight < 0));
  const DibRowDecoder decoder(format);
  for (int32_t j = 0; j < height; ++j) {
    const auto at = static_cast<int32_t>((storedTopDown ? j : height - 1 - j) * stride);
    const uint8_t *stored = held ? held.get() + at : buffer;
    if (!held &&
        (FileSeek(temporary, at, 0) != kNoErr || FileRead(temporary, buffer, static_cast<uint16_t>(stride)) != stride)) {
      // The records already written go again: the output returns to where
      // the bitmap began and is cut off there.
      WpgFlush(w_);
      WpgSeek(w_, mark);
      FileWrite(w_.output, buffer, 0);
      FileCheck(w_.output);
      return false;
    }
    if (direct) decoder.ToRgb(stored, width, rgb);
    WpgPutBytes(w_, encoded, wpg2::EncodeRow(direct ? rgb : stored, static_cast<size_t>(rowBytes), encoded));
  }
  WpgPatchLength(w_, lengthAt, static_cast<uint32_t>(WpgTell(w_) - dataStart));
  return true;
}
