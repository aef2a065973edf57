// The PICT 2 output of metapict: a buffered big-endian writer, the
// opcode emitter that keeps every opcode on an even offset, the cache of
// QuickDraw state that keeps repeated settings out of the file, and the
// PackBits row encoder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_order.h"
#include "file_layer.h"
#include "meta_reader.h"

namespace pictop {
inline constexpr uint16_t kClip = 0x0001;
inline constexpr uint16_t kTxFont = 0x0003;
inline constexpr uint16_t kTxFace = 0x0004;
inline constexpr uint16_t kPnSize = 0x0007;
inline constexpr uint16_t kPnPat = 0x0009;
inline constexpr uint16_t kFillPixPat = 0x0014;
inline constexpr uint16_t kOvSize = 0x000B;
inline constexpr uint16_t kTxSize = 0x000D;
inline constexpr uint16_t kVersionOp = 0x0011;
inline constexpr uint16_t kRgbFgCol = 0x001A;
inline constexpr uint16_t kRgbBkCol = 0x001B;
inline constexpr uint16_t kDefHilite = 0x001E;
inline constexpr uint16_t kLine = 0x0020;
inline constexpr uint16_t kLineFrom = 0x0021;
inline constexpr uint16_t kLongText = 0x0028;
inline constexpr uint16_t kDHText = 0x0029;
inline constexpr uint16_t kFontName = 0x002C;
inline constexpr uint16_t kInvertRect = 0x0033;
inline constexpr uint16_t kFramePoly = 0x0070;
inline constexpr uint16_t kPaintPoly = 0x0071;
inline constexpr uint16_t kFrameArc = 0x0060;
inline constexpr uint16_t kPaintArc = 0x0061;
inline constexpr uint16_t kFrameSameArc = 0x0068;
inline constexpr uint16_t kShortComment = 0x00A0;
inline constexpr uint16_t kLongComment = 0x00A1;
inline constexpr uint16_t kPackBitsRect = 0x0098;
inline constexpr uint16_t kDirectBitsRect = 0x009A;
inline constexpr uint16_t kHeaderOp = 0x0C00;
inline constexpr uint16_t kOpEndPic = 0x00FF;
}  // namespace pictop

// Picture comments for rotated text.
namespace pictcomment {
inline constexpr uint16_t kTextBegin = 150;
inline constexpr uint16_t kTextEnd = 151;
inline constexpr uint16_t kTextCenter = 154;
}  // namespace pictcomment

struct RgbColour {
  uint16_t red, green, blue;
  bool operator==(const RgbColour &) const = default;
};

// A COLORREF's three bytes, each widened by 256 (FF becomes FF00).
constexpr RgbColour ColourRefToRGB(int32_t colourRef) {
  const auto c = static_cast<uint32_t>(colourRef);
  return RgbColour{static_cast<uint16_t>((c & 0xFF) << 8), static_cast<uint16_t>(((c >> 8) & 0xFF) << 8),
                   static_cast<uint16_t>(((c >> 16) & 0xFF) << 8)};
}

inline constexpr uint8_t kSolidPattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class PictWriter {
 public:
  // Larger than the 512 bytes a real-mode filter could spare: the bytes of
  // the file are the same, the number of writes is 32 times smaller.
  static constexpr uint16_t kBufferSize = 16384;

  // The fixed version 2 header's grid, and the coarsest the extended one
  // is written at.
  static constexpr uint16_t kFixedResolution = 72;

  // Deletes and creates the output, writes the leading block (unless the
  // picture is embedded), picSize, picFrame and the version 2 header: the
  // fixed one at 72 units per inch, or the extended one at the resolution
  // chosen for the picture.
  void OpenOutput(HGLOBAL output, const int32_t *option, MetaReader &reader);
  // Output units per inch.
  uint16_t resolution() const { return resolution_; }
  // With result 0: OpEndPic, flush and the picSize patch.
  void FinishOutput(int16_t result);
  // Frees the blocks a failed conversion may have left with the writer.
  void Release();

  void PutByte(uint8_t b) {
    if (count_ == kBufferSize) Flush();
    buffer_[count_++] = b;
  }
  void PutWord(uint16_t w) {
    if (kBufferSize - count_ >= 2) {
      buffer_[count_] = static_cast<uint8_t>(w >> 8);
      buffer_[count_ + 1] = static_cast<uint8_t>(w);
      count_ = static_cast<uint16_t>(count_ + 2);
      return;
    }
    PutByte(static_cast<uint8_t>(w >> 8));
    PutByte(static_cast<uint8_t>(w));
  }
  void PutWord(int16_t w) { PutWord(static_cast<uint16_t>(w)); }
  void PutLong(uint32_t l) {
    PutWord(static_cast<uint16_t>(l >> 16));
    PutWord(static_cast<uint16_t>(l));
  }
  void PutBytes(const void *bytes, size_t n);
  void PutRect(const OutputFrame &r) {
    PutWord(r.top);
    PutWord(r.left);
    PutWord(r.bottom);
    PutWord(r.right);
  }
  void PutOpcode(uint16_t op) {
    if ((OutputPosition() & 1) != 0) PutByte(0);
    PutWord(op);
  }
  // A PixMap from its row bytes on (a pixel pattern and a PackBitsRect
  // carry no baseAddr): bounds from 0,0, 72 dpi, no planes, table handle
  // or reserved field.
  void PutPixMap(int64_t rowBytes, int16_t height, int16_t width, uint16_t packType, uint16_t pixelType,
                 uint16_t pixelSize, uint16_t cmpCount, uint16_t cmpSize);
  // An indexed PixMap's colour table head; the `entries` entries follow.
  void PutColourTableHead(int entries);
  void Flush();
  int64_t OutputPosition() const { return filePosition_ + count_; }
  // Takes back everything written from `position` on; what was written
  // before it stays, and writing continues there.
  void Rollback(int64_t position);

  // Pen sizes in metafile units; a width of 0 is a cosmetic pen (one
  // device pixel), drawn a point wide.
  void SetPenSize(int16_t width, int16_t height);
  void SetOvalSize(int16_t width, int16_t height);
  void SetForeColour(RgbColour c);
  void SetBackColour(RgbColour c);
  void SetPenPattern(const uint8_t pattern[8]);
  // The fill pattern is a pixel pattern from FillPixPat on; `key` names
  // the pattern (its brush's place in the input), so that one set already
  // is not written again.  True when the caller must write it.
  bool TakeFillPixPattern(int32_t key);
  void SetTextSize(int16_t size);
  // The text size written at font creation goes out whatever the cache holds.
  void ForceTextSize(int16_t size);
  int16_t textSize() const { return textSize_; }

  // A line in metafile coordinates; LineFrom when it starts where the last
  // one ended.
  void DrawLine(double x1, double y1, double x2, double y2);
  // The same for a line already in picture coordinates.
  void DrawMappedLine(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    // The longest form, a pad byte and Line with both points, straight into
    // the buffer when it fits, which is nearly always.
    if (kBufferSize - count_ < 11) {
      DrawMappedLineSlow(h1, v1, h2, v2);
      return;
    }
    uint8_t *p = buffer_ + count_;
    if ((OutputPosition() & 1) != 0) *p++ = 0;
    const bool from = v1 == penLocV_ && h1 == penLocH_;
    PutBE16(from ? pictop::kLineFrom : pictop::kLine, p);
    p += 2;
    if (!from) {
      PutBE16(static_cast<uint16_t>(v1), p);
      PutBE16(static_cast<uint16_t>(h1), p + 2);
      p += 4;
    }
    PutBE16(static_cast<uint16_t>(v2), p);
    PutBE16(static_cast<uint16_t>(h2), p + 2);
    count_ = static_cast<uint16_t>(p + 4 - buffer_);
    penLocV_ = v2;
    penLocH_ = h2;
  }

  // One PixMap row of n bytes: raw under 8 bytes, else PackBits with a
  // word count when n is over 250.
  void PackRow(const uint8_t *row, uint16_t n);
  // PackBits whatever the length, with the count's width given (direct
  // pixels choose it by the PixMap's row bytes, not by the packed planes).
  void PackRowAlways(const uint8_t *row, uint16_t n, bool wordCount);

  const OutputFrame &frame() const { return frame_; }

  // The reader's clip count the picture's ClipRgn was last written for,
  // and whether that ClipRgn is narrower than the frame.
  uint32_t clipChanges = 0;
  bool clipped = false;

  // Blocks in use by the drawing of one record, released on failure.
  HGLOBAL polygonBlock = 0;
  HGLOBAL countsBlock = 0;
  // The decoded rows of a compressed bitmap; closed and deleted on failure.
  HGLOBAL scratchFile = 0;
  void DropScratchFile();

 private:
  void OutputSeek(int64_t offset);
  uint16_t ChooseResolution(MetaReader &reader) const;
  int16_t PenLength(int16_t n) const;
  void DrawMappedLineSlow(int16_t h1, int16_t v1, int16_t h2, int16_t v2);

  MetaReader *reader_ = nullptr;
  HGLOBAL output_ = 0;
  int64_t pictureStart_ = 0;
  int64_t filePosition_ = 0;  // where the buffer's first byte goes
  uint8_t buffer_[kBufferSize] = {};
  uint16_t count_ = 0;
  OutputFrame frame_{};
  int16_t penV_ = 0, penH_ = 0;
  // What the pen size in force was worked out from.
  struct PenRequest {
    int16_t width, height, boundsTop, boundsBottom, frameTop, frameBottom;
    bool operator==(const PenRequest &) const = default;
  };
  PenRequest penRequest_{};
  bool penRequested_ = false;
  int16_t ovalV_ = 0, ovalH_ = 0;
  // A reader starts with QuickDraw's own colours, black on white: a first
  // background request of black must reach it, so the background cache
  // starts at that white (which ColourRefToRGB never makes: FF becomes FF00).
  RgbColour fore_{}, back_{0xFFFF, 0xFFFF, 0xFFFF};
  int16_t penLocV_ = 0, penLocH_ = 0;
  uint8_t pattern_[8] = {};
  int32_t fillPixPattern_ = 0;  // key of the fill pattern in force, 0 for none
  // The longest row packed in one pass: three planes of 4095 direct pixels.
  // PackBits adds at most one byte in 128.
  static constexpr uint16_t kLongestPackedRow = 3 * 4095;
  uint8_t packed_[kLongestPackedRow + kLongestPackedRow / 128 + 2] = {};
  int16_t textSize_ = 0;
  uint16_t resolution_ = kFixedResolution;
};
