// The WPG 2.0 file format, once for the writer (metawpg2) and the reader
// (wpg2meta): the file prefix, the variable-length integers of the record
// framing, the record types, the object header with its transform, and the
// run-length scheme of bitmap rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_source.h"

namespace wpg2 {

// ---- File prefix (16 bytes tested, 26 written).
inline constexpr uint8_t kMagic[4] = {0xFF, 'W', 'P', 'C'};
inline constexpr int kPrefixBytes = 26;  // where the writer puts the first record
inline constexpr int kTestedPrefixBytes = 16;
inline constexpr uint8_t kProductType = 1;
inline constexpr uint8_t kFileType = 22;
inline constexpr uint8_t kMajorVersion = 2;
inline constexpr uint8_t kMinorVersion = 0;
// The 26 bytes the writer puts before the start record.
void PutPrefix(uint8_t out[kPrefixBytes]);
// True when the first 16 bytes are those of a WPG 2.0 file the reader takes:
// magic, product type, file type, version 2.0 and no encryption.
bool PrefixAccepted(const uint8_t prefix[kTestedPrefixBytes]);
// The offset of the first record, from the prefix.
inline uint32_t FirstRecordOffset(const uint8_t prefix[kTestedPrefixBytes]) {
  return static_cast<uint32_t>(GetLE32(prefix + 4));
}

// ---- Record classes and types.
inline constexpr uint8_t kClassBrushPreamble = 3;  // the writer's three preamble brush records
inline constexpr uint8_t kClassDrawing = 4;        // every other record the writer puts

namespace record {
inline constexpr uint8_t kStart = 0x01;
inline constexpr uint8_t kEnd = 0x02;
inline constexpr uint8_t kPenStyleDefinition = 0x08;
inline constexpr uint8_t kPatternDefinition = 0x09;
inline constexpr uint8_t kColourPalette = 0x0C;
inline constexpr uint8_t kDpColourPalette = 0x0D;
inline constexpr uint8_t kBitmapData = 0x0E;
inline constexpr uint8_t kTextData = 0x0F;
inline constexpr uint8_t kEmbeddedObject = 0x12;
inline constexpr uint8_t kPolyline = 0x15;
inline constexpr uint8_t kPolycurve = 0x17;
inline constexpr uint8_t kRectangle = 0x18;
inline constexpr uint8_t kArc = 0x19;
inline constexpr uint8_t kCompoundPolygon = 0x1A;  // its extension counts the records of the group
inline constexpr uint8_t kBitmap = 0x1B;
inline constexpr uint8_t kTextLine = 0x1C;
inline constexpr uint8_t kObjectCapsule = 0x21;
inline constexpr uint8_t kPenForeColour = 0x25;
inline constexpr uint8_t kDpPenForeColour = 0x26;
inline constexpr uint8_t kPenBackColour = 0x27;
inline constexpr uint8_t kDpPenBackColour = 0x28;
inline constexpr uint8_t kPenStyle = 0x29;
inline constexpr uint8_t kPenPattern = 0x2A;
inline constexpr uint8_t kPenSize = 0x2B;
inline constexpr uint8_t kDpPenSize = 0x2C;
inline constexpr uint8_t kBrushForeColour = 0x31;
inline constexpr uint8_t kDpBrushForeColour = 0x32;
inline constexpr uint8_t kBrushBackColour = 0x33;
inline constexpr uint8_t kDpBrushBackColour = 0x34;
inline constexpr uint8_t kBrushGradient = 0x2F;
inline constexpr uint8_t kDpBrushGradient = 0x30;
inline constexpr uint8_t kBrushPattern = 0x35;
}  // namespace record

// The item type of an object capsule that wraps a Windows metafile.
inline constexpr uint8_t kCapsuleMetafileItem = 31;

// ---- Variable-length integers (a record's extension and length).
// 0..254 in one byte; else 0xFF and a word below 0x8000; else 0xFF, the
// word (value >> 16) | 0x8000 and the low word.  Returns the bytes put (1,
// 3 or 5).
int EncodeVarInt(uint32_t value, uint8_t out[5]);
uint32_t ReadVarInt(ByteSource &in);

struct RecordHead {
  uint8_t recordClass = 0;
  uint8_t type = 0;
  uint32_t extension = 0;
  uint32_t length = 0;
};
RecordHead ReadRecordHead(ByteSource &in);

// ---- Object header of polylines, polycurves, rectangles, arcs, bitmaps
// and capsules: a flags word and the optional fields its low bits select.
namespace flag {
inline constexpr uint16_t kFrame = 0x8000;   // stroke the outline
inline constexpr uint16_t kClosed = 0x4000;
inline constexpr uint16_t kFilled = 0x2000;
inline constexpr uint16_t kEditLock = 0x0080;  // 2 bytes
inline constexpr uint16_t kObjectId = 0x0020;  // 2 bytes
inline constexpr uint16_t kRotate = 0x0010;    // angle, scale and skew pairs
inline constexpr uint16_t kScale = 0x0008;     // a11, a22
inline constexpr uint16_t kSkew = 0x0004;      // a21, a12
inline constexpr uint16_t kTranslate = 0x0002; // six words: tx is the second, ty the fifth
inline constexpr uint16_t kTaper = 0x0001;     // 8 bytes
inline constexpr uint16_t kOptions = 0x001F;
inline constexpr uint16_t kTransform = kRotate | kScale | kSkew | kTranslate;
}  // namespace flag

// An affine map of the file's own units, y pointing up:
//   x' = a11·x + a21·y + tx
//   y' = a12·x + a22·y + ty
struct Transform {
  double a11 = 1, a22 = 1, a21 = 0, a12 = 0;
  double tx = 0, ty = 0;

  double X(double x, double y) const { return a11 * x + a21 * y + tx; }
  double Y(double x, double y) const { return a12 * x + a22 * y + ty; }
  // Whether the map turns or skews (an upright box no longer stays one).
  bool Turns() const { return a21 != 0 || a12 != 0; }
  // This map, then `outer`.
  Transform Then(const Transform &outer) const;
};

// The object transform in the file's own units, y pointing up.  Every
// field is 0 unless the header carries it.  The translation is the whole
// 32-bit integer with its fraction: real files move groups by more than
// 16 bits of units.
struct ObjectHeader {
  uint16_t flags = 0;
  int16_t rotation = 0;  // low word of the angle; not used for drawing
  double a11 = 0, a22 = 0, a21 = 0, a12 = 0;
  double tx = 0, ty = 0;

  bool Has(uint16_t bits) const { return (flags & bits) != 0; }
  // Whether the points are to go through the matrix.  A header with only a
  // translation moves the object and keeps its size (its scale, absent,
  // counts as 1), which is what files carrying a bare offset mean.
  bool Transforms() const { return Has(flag::kTransform); }
  // The map the header stands for (the identity when it carries none).
  Transform Matrix() const;
};
ObjectHeader ReadObjectHeader(ByteSource &in);

// A 16.16 value as stored: the fraction word, then the signed integer word.
double ReadFixed(ByteSource &in);

// ---- Bitmaps.
inline constexpr uint8_t kDepth1 = 1, kDepth4 = 3, kDepth8 = 4;
// Direct pixels of red, green and blue bytes, as libwpg reads depth code 8.
inline constexpr uint8_t kDepth24 = 8;
// Bits per pixel for a depth code, 0 for a code the format does not know.
int BitsForDepth(uint8_t depthCode);
inline int32_t RowBytes(int32_t width, int bits) { return (width * bits + 7) / 8; }

// Run-length codes.
namespace rle {
inline constexpr uint8_t kUnitSize = 0x7D;
inline constexpr uint8_t kCombineRow = 0x7E;
inline constexpr uint8_t kZeros = 0x7F;
inline constexpr uint8_t kOnes = 0xFF;
inline constexpr uint8_t kRepeatUnit = 0xFD;
inline constexpr uint8_t kRepeatRow = 0xFE;
inline constexpr uint8_t kLastLiteral = 0x7C;
inline constexpr int kMaxUnit = 8;
}  // namespace rle

// Encodes one row of n bytes with the unit size 1 (which the data must
// first set with 0x7D 01): runs of three or more equal bytes as one
// repeated unit, everything else as literals, no code longer than 125
// bytes and none reaching past the row.  `out` must hold
// EncodedRowCapacity(n) bytes.  Returns the bytes put.
inline size_t EncodedRowCapacity(size_t n) { return n + n / 125 + 2; }
size_t EncodeRow(const uint8_t *row, size_t n, uint8_t *out);

// Decodes compressed rows, one at a time, from the source up to `end` (the
// bitmap data record's end).  A row never receives more than its R bytes;
// what a code would put beyond them is dropped, and a row repeat never
// yields more rows than the bitmap has.  Data that ends early leaves the
// remaining bytes and rows zero.
class RowDecoder {
 public:
  // `row` and `previous` are buffers of rowBytes bytes each, owned by the
  // caller; `previous` starts as the row above the first (zeros).
  RowDecoder(ByteSource &in, int64_t end, int32_t rowBytes, int32_t height, uint8_t *row, uint8_t *previous);
  // Decodes the next row into `row`.  Returns how many times it is to be
  // written (1, or more for a row repeat), 0 when every row has been given,
  // or -1 when the data sets a unit size outside 1..8 (the bitmap is then
  // abandoned).
  int32_t NextRow();

 private:
  int ReadCode();  // next byte of the data, or -1 past its end
  void Put(uint8_t b);
  void PutUnit(const uint8_t *unit);

  ByteSource &in_;
  int64_t end_;
  int32_t rowBytes_;
  int32_t rowsLeft_;
  uint8_t *row_;
  uint8_t *previous_;
  int32_t fill_ = 0;
  int unit_ = 1;
  uint8_t lastUnit_[rle::kMaxUnit] = {};
};

}  // namespace wpg2
