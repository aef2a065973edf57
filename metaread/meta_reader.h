// The placeable-metafile reader of the export filters: header checks, the
// bounds pre-scan, the record loop, the drawing state the metafile sets, its
// object table and the mapping of metafile coordinates onto the output.
// A filter plugs its own drawing into the loop through MetaTranslation.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "byte_order.h"
#include "byte_source.h"
#include "clip_region.h"
#include "file_layer.h"
#include "metafile_records.h"
#include "point_pair.h"

// The export filters carry the same reader with small differences; the
// variant picks them.  `Wpg` stands for both WPG exports.
enum class MetaVariant : uint8_t { Pict, Wpg };


// The drawing-context settings the metafile makes.  SaveDC keeps a copy of
// them (with the window the coordinates map through) and RestoreDC brings
// one back.
struct DCState {
  int32_t backgroundColour;  // COLORREF
  int32_t textColour;
  int16_t backgroundMode;
  int16_t mappingMode;
  int16_t rasterOperation;
  int16_t polygonFillMode;
  int16_t stretchMode;
  int16_t characterExtra;
  int16_t textAlignment;
  int16_t windowOrgX, windowOrgY;
  int16_t windowExtX, windowExtY;
  int16_t viewportOrgX, viewportOrgY;
  int16_t viewportExtX, viewportExtY;
  int16_t currentX, currentY;  // metafile units
  HGLOBAL brush;  // handles of the selected objects, 0 for none
  HGLOBAL pen;
  HGLOBAL font;
  HGLOBAL palette;
  bool viewportSet;  // the metafile placed the viewport itself
  // The first window extent over the present one, per axis (1 until a
  // second, different extent is set): outputs that scale by units per
  // inch rather than by the window draw a later window at its size.
  double windowScaleX, windowScaleY;
};

// Whether an axis's window and viewport extents set its scale, once the
// metafile has placed the viewport: only in the two modes that scale
// (the others map one logical unit onto one device unit), and only when
// neither extent is 0.
inline bool ExtentsScale(const DCState &dc, int16_t windowExt, int16_t viewportExt) {
  return (dc.mappingMode == 7 || dc.mappingMode == 8) && windowExt != 0 && viewportExt != 0;
}

enum ObjectKind : int16_t {
  kNoObject = 0,
  kBrushObject = 1,
  kPenObject = 2,
  kFontObject = 3,
  kPaletteObject = 4,
  kRegionObject = 5,
  kBitmapObject = 6,  // CreateBitmap and the like: nothing draws with it
};

struct PenRecord {
  int16_t style;
  int16_t widthX, widthY;
  int32_t colour;
};

// The bitmap header fields of a DIB as the metafile stores them.
struct DibHeader {
  int32_t headerSize;
  int32_t width, height;
  int16_t planes, bitCount;
  int32_t compression, imageSize;
  int32_t xResolution, yResolution;
  int32_t coloursUsed, coloursImportant;
};
// The 40 bytes of a DIB's header, from where `in` stands.
DibHeader ReadDibHeader(ByteSource &in);

// The parameters every blit record has, in one form: DIBStretchBlt,
// StretchDIB, DIBBitBlt, SetDIBitsToDevice, BitBlt, StretchBlt and
// PatBlt.  Records without a source copy a rectangle of the source's
// size; the destination of SetDIBitsToDevice is the DIB's own size.
struct MetaBlit {
  uint32_t rop;
  int16_t srcHeight, srcWidth, srcY, srcX;
  int16_t dstHeight, dstWidth, dstY, dstX;
  // What follows the parameters: a DIB (the input stands at its header),
  // a device-dependent bitmap, or nothing (the raster operation alone).
  enum Source : uint8_t { kNone, kDib, kDeviceBitmap } source;
  int32_t parameterBytes;  // from the record's parameters to what follows
};
// The record of `function` with `sizeWords` words, from just after its
// header.
MetaBlit ReadBlit(ByteSource &in, uint16_t function, int32_t sizeWords);
// A blit record read for its DIB: true when it carries one, the input then
// back at the record's parameters for the caller's bitmap path; otherwise
// `blit` holds its parameters (a blit without a source fills).  The reader
// hands a blit of a device-dependent bitmap on as the DIB blit it stands
// for; one whose bitmap has no reading draws nothing.
bool ReadBlitForDib(ByteSource &in, uint16_t function, int32_t sizeWords, MetaBlit &blit);
// Whether `function` is one of the blit records.
bool IsBlit(uint16_t function);

// What a blit without a source leaves in its rectangle: nothing (a no-op,
// or an operation that reads the source it lacks), its inverse, black,
// white, or the brush.  Every operation that combines the brush with the
// picture is drawn as PATCOPY: the outputs have no such operations, and
// the brush shows what the operation was meant to leave.
enum class BlitFill : uint8_t { kNothing, kInvert, kBlack, kWhite, kBrush };
BlitFill BlitFillOf(uint32_t rop);

// Raster operations of the blits that need no source.
namespace rop {
inline constexpr uint32_t kBlackness = 0x00000042;
inline constexpr uint32_t kWhiteness = 0x00FF0062;
inline constexpr uint32_t kDstInvert = 0x00550009;
inline constexpr uint32_t kPatCopy = 0x00F00021;
inline constexpr uint32_t kPatInvert = 0x005A0049;
inline constexpr uint32_t kNop = 0x00AA0029;
// Whether the ternary operation reads the source: its truth table differs
// between source bits set and clear.
constexpr bool UsesSource(uint32_t op) { return (((op >> 2) ^ op) & 0x00330000u) != 0; }
}  // namespace rop

// Brushes made by CreateBrushIndirect and by DIBCreatePatternBrush share a
// kind; only the latter has a bitmap behind it (`hasBitmap`).
struct BrushRecord {
  int16_t style;
  int32_t colour;
  int16_t hatch;
  bool hasBitmap;
  int16_t colourUsage;
  DibHeader bitmap;
  int32_t colourTablePosition;  // file offsets inside the pattern brush record
  int32_t pixelPosition;
};

inline constexpr int kFaceNameLength = 32;
struct FontRecord {
  int16_t height, width, escapement, orientation, weight;
  uint8_t italic, underline, strikeOut, characterSet;
  uint8_t outputPrecision, clipPrecision, quality, pitchAndFamily;
  char faceName[kFaceNameLength];  // not NUL-terminated when all 32 bytes are used
};

// A filter's drawing, plugged into the record loop.
class MetaTranslation {
 public:
  // A record the reader does not handle itself.  The record's 6-byte header
  // has been read; `sizeWords` is its size field.  Returns false to have the
  // record skipped.
  virtual bool DrawRecord(uint16_t function, int32_t sizeWords) = 0;
  // A font object has just been created (whether or not it is selected).
  virtual void FontCreated(const FontRecord &) {}
  // A pen or a plain brush has just been read, also one that found the
  // object table full and was dropped.
  virtual void PenCreated(const PenRecord &) {}
  virtual void BrushCreated(const BrushRecord &) {}
  // SelectObject named a slot that holds an object (objectHandle(slot)).
  virtual void ObjectSelected(int32_t /*slot*/) {}
  // A record the reader keeps in the drawing state (SetTextColor and the
  // other settings) has been read into it.
  virtual void SettingRead(uint16_t /*function*/) {}
  // RestoreDC brought back a saved state: the selected objects, colours
  // and settings may all differ from what the output was last told.
  virtual void StateRestored() {}
  // The clipping region is kept in the output's own units: where the
  // metafile point (x, y) lands there.  False (what an output that does
  // not clip answers) leaves the clipping records unfollowed.
  virtual bool OutputPoint(double /*x*/, double /*y*/, int32_t & /*h*/, int32_t & /*v*/) { return false; }
  // The whole picture in output units, from which an exclusion is cut.
  virtual ClipBox OutputBox() { return ClipBox{}; }

 protected:
  ~MetaTranslation() = default;
};

// A point in metafile units.
struct MetaPoint {
  int16_t x, y;
};

// Calls visit(i, x, y) with each of the `count` points (x, y, little-endian
// words) that follow in `in`.  Points whose bytes are all in the input's
// buffer are taken from it as they stand; one that runs into a refill is
// read word by word, so every refill and progress step falls on the byte
// it always did.  `visit` must not read from `in`.
template <typename Visit>
void ForEachPoint(ByteSource &in, int32_t count, Visit visit) {
  int32_t i = 0;
  while (i < count) {
    size_t buffered = 0;
    const uint8_t *from = in.Buffered(&buffered);
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count - i), buffered / 4));
    if (n == 0) {
      const int16_t x = in.ReadWord();
      const int16_t y = in.ReadWord();
      visit(i, x, y);
      ++i;
      continue;
    }
    for (int32_t k = 0; k < n; ++k, from += 4) {
      visit(i + k, static_cast<int16_t>(GetLE16(from)), static_cast<int16_t>(GetLE16(from + 2)));
    }
    in.Consume(static_cast<size_t>(n) * 4);
    i += n;
  }
}

// A line from one point to another, in metafile units.
struct MetaSegment {
  MetaPoint from, to;
};

// Text alignment bits of SetTextAlign.
inline constexpr int16_t kTextUpdateCp = 0x0001;  // start at, and move, the current position
inline constexpr int16_t kTextHorizontal = 0x0006;  // 0 left, 2 right, 6 centre

// The sub-polygons of a PolyPolygon record as MetaReader::ReadPolyPolygon
// holds them.
class PolyPolygonPoints {
 public:
  explicit PolyPolygonPoints(const int16_t *data = nullptr) : data_(data) {}

  int16_t polygons() const { return data_ == nullptr ? int16_t{0} : data_[0]; }
  int16_t count(int polygon) const { return data_[1 + polygon]; }  // never negative
  MetaPoint point(int polygon, int i) const {
    const int16_t *p = data_ + 1 + 2 * polygons() + 2 * (data_[1 + polygons() + polygon] + i);
    return MetaPoint{p[0], p[1]};
  }

  // The sub-polygons joined into one outline, so that an even-odd fill of
  // it leaves open whatever an even number of them cover (the holes): each
  // sub-polygon closed at its first point, then back through the first
  // points of the ones before it.  The joining edges are each passed twice,
  // once each way, and so add nothing to the fill.  Empty sub-polygons take
  // no part.
  int32_t OutlineLength() const {
    int32_t length = 0, used = 0;
    for (int i = 0; i < polygons(); ++i) {
      if (count(i) == 0) continue;
      length += count(i) + 1;
      ++used;
    }
    return used == 0 ? 0 : length + used - 1;
  }
  template <typename Visit>
  void ForEachOutlinePoint(Visit visit) const {
    int last = -1;
    for (int i = 0; i < polygons(); ++i) {
      if (count(i) == 0) continue;
      for (int k = 0; k < count(i); ++k) visit(point(i, k));
      visit(point(i, 0));
      last = i;
    }
    for (int i = last - 1; i >= 0; --i)
      if (count(i) != 0) visit(point(i, 0));
  }

 private:
  // polygon count, the counts, each polygon's first point index, points
  const int16_t *data_;
};

// A region made by CreateRegion: its boxes in metafile units (left, top,
// right, bottom), or only its bounding box when it has more than a clip
// region keeps.
struct RegionRecord {
  int16_t count;
  int16_t boxes[ClipRegion::kMaxBoxes][4];
};

// QuickDraw order: the output frame the coordinates are mapped onto.
struct OutputFrame {
  int16_t top, left, bottom, right;
};

// Truncation toward zero to 16 bits; values outside the 16-bit range stop
// at its ends instead of wrapping onto the other side of the picture.
inline int16_t TruncateTo16(double value) {
  if (!(value > -32768.0)) return value != value ? int16_t{0} : INT16_MIN;  // also NaN
  if (value >= 32767.0) return INT16_MAX;
  return static_cast<int16_t>(value);  // conversion truncates toward zero
}

class MetaReader {
 public:
  // The object table has as many slots as the metafile header declares,
  // and never fewer than this (writers that declare too few still get the
  // table they always had).
  static constexpr int kObjectSlots = 16;
  // Saved states kept at most; SaveDC records beyond it are counted but
  // keep nothing, so that a hostile file cannot use up memory.
  static constexpr int kSavedStates = 256;
  static constexpr uint16_t kPlaceholderObject = 1;  // a slot with no data (palettes)
  static constexpr uint16_t kBackwardsBitmap = 0x0001;  // flags: progress follows `logicalPosition`

  // The export filters' OpenInput: opens and checks the input, reads the
  // placeable header (into `frame` when `option` marks an embedded picture
  // and the variant follows that bit), pre-scans when needed and makes the
  // drawing state.
  void OpenInput(HGLOBAL input, const int32_t *option, MetaVariant variant);
  // One record; true when the metafile is finished.
  bool ProcessNextRecord(MetaTranslation &translation);
  // Frees every block the reader holds.  The input is closed by the frame.
  void ReleaseInput();

  ByteSource &source() { return source_; }
  DCState &dc() { return *state_; }
  const DCState &dc() const { return *state_; }
  // SaveDC levels in force (those beyond kSavedStates included).
  int32_t saveDepth() const { return depth_ + overflowSaves_; }
  // The clipping region in force, in output units, and a count that
  // changes whenever it may have changed (also by a RestoreDC).
  const ClipRegion &clip() const { return current_->clip; }
  uint32_t clipChanges() const { return clipChanges_; }

  // The selected objects, or null when none is selected.
  const PenRecord *SelectedPen() const;
  const BrushRecord *SelectedBrush() const;
  const FontRecord *SelectedFont() const;

  // The arithmetic follows the order (offset / window extent * frame
  // extent) so that every truncation comes out as the picture's stored
  // coordinates; a window of no width or height maps that axis one to one.
  int16_t MapX(double x) const {
    return TruncateTo16(MapOnto(x, boundsLeft, boundsRight, xSign, frame.left, frame.right));
  }
  int16_t MapY(double y) const {
    return TruncateTo16(MapOnto(y, boundsTop, boundsBottom, ySign, frame.top, frame.bottom));
  }
  // MapX and MapY of a point's two coordinates at once, with what depends
  // only on the bounds and the frame settled when the map is made: for a
  // record's many points, made after the frame is set and not kept past it.
  class FrameMap {
   public:
    explicit FrameMap(const MetaReader &r);
    void Point(double x, double y, int16_t &h, int16_t &v) const {
      const pointpair::Whole n = pointpair::Truncate(Apply(pointpair::Pair{x, y}));
      h = static_cast<int16_t>(n[0]);
      v = static_cast<int16_t>(n[1]);
    }

   private:
    // MapOnto's steps on both axes: an axis mapped one to one divides and
    // multiplies by 1, and a turned one adds its offset times -1, which
    // IEEE arithmetic does exactly, so each coordinate comes out bit for
    // bit as MapOnto gives it.
    pointpair::Pair Apply(pointpair::Pair t) const {
      t = (t - from_) / window_ * out_;
      return base_ + t * sign_;
    }
    pointpair::Pair from_, window_, out_, base_, sign_;
  };
  int16_t ScaleLength(double n) const { return TruncateTo16(ScaledLength(n)); }
  // The same length to the nearest whole output unit, for sizes that a
  // truncation would make visibly smaller (a 20.96-point font is not 20).
  int16_t RoundLength(double n) const { return TruncateTo16(std::round(ScaledLength(n))); }
  int16_t ScaleTo72(int16_t v) const { return ScaleToResolution(v, 72); }
  // A placeable-header value in output units of `perInch` per inch.
  int16_t ScaleToResolution(int16_t v, uint16_t perInch) const;

  // The drawing's reach, as the box the bounds pre-scan's records reach
  // when each point is put where the window in force maps it on the
  // placeable header's box (the frame at the metafile's own resolution),
  // and never less than that box.  The input stays where it was.
  struct Reach {
    double left, top, right, bottom;
  };
  Reach DrawingReach();
  // A horizontal length in output units (as MapX scales) back in metafile
  // units, for estimates made on the output.
  double MetafileLengthX(double outputLength) const {
    const double window = Extent(boundsRight, boundsLeft), out = Extent(frame.right, frame.left);
    return window == 0.0 || out == 0.0 ? outputLength : outputLength / out * window;
  }

  // The reference point of a text record whose own point is (x, y), in
  // metafile units.  With kTextUpdateCp in the alignment the text starts
  // at the current position instead, and the current position moves to
  // the text's far end, `width` metafile units along the text's direction:
  // past it for left alignment, before it for right alignment; centred
  // text leaves it where it is.
  MetaPoint TextReference(int16_t x, int16_t y, double width);

  // A LineTo record, from just after its header: the line from the current
  // position to the record's point, which becomes the current position.
  MetaSegment ReadLineTo();

  // A PolyPolygon record, from just after its header: the polygon count,
  // the counts and every point, held until ReleasePolyPolygon (or the end
  // of the conversion).  False when they would not fit one block; the
  // input is then where it was, for the caller to read the record itself.
  bool ReadPolyPolygon();
  PolyPolygonPoints polyPolygon() const;
  void ReleasePolyPolygon();

  // Progress while a bottom-up bitmap is read backwards.
  void BeginBackwardsRead() { flags_ |= kBackwardsBitmap; }
  void SetLogicalPosition(int64_t position) { logicalPosition_ = position; }
  void EndBackwardsRead() { flags_ = static_cast<uint16_t>(flags_ & ~kBackwardsBitmap); }

  // The row buffer of the bitmap being translated; freed with the reader if
  // the conversion ends inside the bitmap.
  HGLOBAL bitmapBlock = 0;
  HGLOBAL polyPolygonBlock = 0;
  // A device-dependent bitmap rewritten as a DIB, read in the input's place.
  HGLOBAL deviceBitmapFile = 0;

  // The output rectangle; the writer sets it when it opens the output (or
  // the header fills it for an embedded picture).
  OutputFrame frame{};

  int16_t boundsLeft = 0, boundsTop = 0, boundsRight = 0, boundsBottom = 0;
  uint16_t unitsPerInch = 0;
  int16_t scannedX = 0, scannedY = 0, scannedWidth = 0, scannedHeight = 0;
  int16_t xSign = 1, ySign = 1;

  // Slot contents, 0 / kNoObject for a free slot or one outside the table.
  HGLOBAL objectHandle(int slot) const;
  int16_t objectKind(int slot) const;
  int32_t objectSlots() const { return objectSlots_; }

 private:
  static double Extent(int16_t a, int16_t b) {
    const int32_t d = int32_t{a} - int32_t{b};
    return static_cast<double>(d < 0 ? -d : d);
  }
  static double Scaled(double offset, double windowExtent, double outputExtent) {
    // Equal extents map one to one exactly, which the division would miss
    // by a rounding step now and then (1 / 49 * 49 is below 1).
    if (windowExtent == 0.0 || windowExtent == outputExtent) return offset;
    return offset / windowExtent * outputExtent;
  }
  // One axis of MapX and MapY: from the window's low and high bounds onto
  // the output's, measured from the high side where the axis is turned.
  static double MapOnto(double v, int16_t low, int16_t high, int16_t sign, int16_t outLow, int16_t outHigh) {
    const double window = Extent(high, low), out = Extent(outHigh, outLow);
    if (sign > 0) return outLow + Scaled(v - low, window, out);
    return outHigh - Scaled(v - high, window, out);
  }
  double ScaledLength(double n) const {
    return Scaled(n, Extent(boundsBottom, boundsTop), Extent(frame.bottom, frame.top));
  }
  template <typename Visit>
  void WalkDrawing(Visit visit);
  static int64_t ProgressPosition(int64_t bufferStart, int64_t bufferEnd);

  // Records of 2^30 words (2 GiB) or more.
  static constexpr uint32_t kLargestRecordWords = 0x40000000u;
  int32_t ReadRecordSize();
  void PrescanBounds();
  void ApplyFallbackBounds(int16_t headerRight);
  void ReadPenRecord(MetaTranslation &translation);
  void ReadBrushRecord(MetaTranslation &translation);
  void ReadFontRecord(int32_t sizeWords, MetaTranslation &translation);
  void ReadPatternBrushRecord(int32_t sizeWords);
  void SaveState();
  void RestoreState(int16_t level);
  void WindowChanged(bool extentChanged);
  void PlaceViewport();
  void ReadScaledExtent(int16_t &x, int16_t &y);
  void ReadRegionRecord(int32_t sizeWords);
  bool DrawDeviceBitmap(uint16_t function, int32_t sizeWords, MetaTranslation &translation);
  bool OutputBoxOf(MetaTranslation &translation, int16_t left, int16_t top, int16_t right, int16_t bottom,
                   ClipBox &box);
  void ClipRecord(uint16_t function, MetaTranslation &translation);
  void SelectClip(int32_t slot, MetaTranslation &translation);
  template <typename T>
  void KeepObject(const T &record, int16_t kind);
  void ObjectAdd(HGLOBAL handle, int16_t kind);
  void ObjectSelect(int16_t index);
  void ObjectDelete(int16_t index);

  ByteSource source_;
  MetaVariant variant_ = MetaVariant::Pict;
  uint16_t flags_ = 0;
  int64_t logicalPosition_ = 0;
  // What a saved state holds: the settings and the window the
  // coordinates were mapped through.
  struct DrawingState {
    DCState dc;
    int16_t boundsLeft, boundsTop, boundsRight, boundsBottom;
    int16_t xSign, ySign;
    ClipRegion clip;
  };
  DrawingState &Current();
  // savedStates_[depth_] is the state in force, the ones below it the
  // states SaveDC kept.
  HGLOBAL savedStates_[kSavedStates] = {};
  int16_t depth_ = 0;
  int32_t overflowSaves_ = 0;
  uint32_t clipChanges_ = 0;
  int16_t firstExtentX_ = 0, firstExtentY_ = 0;  // 0 until a window extent is set
  DCState *state_ = nullptr;
  DrawingState *current_ = nullptr;  // savedStates_[depth_]'s record, which never moves
  // The picture's own box in metafile units, onto which the viewport's
  // device units are laid.
  int16_t deviceLeft_ = 0, deviceTop_ = 0, deviceRight_ = 0, deviceBottom_ = 0;
  // The table is kept in pages made as their slots are first used, so a
  // header that declares 65535 objects costs nothing until they exist.
  struct ObjectSlot {
    HGLOBAL handle;
    int16_t kind;
  };
  static constexpr int kSlotsPerPage = 256;
  static constexpr int kObjectPages = 65536 / kSlotsPerPage;
  struct ObjectPage {
    ObjectSlot slots[kSlotsPerPage];
  };
  ObjectSlot *Slot(int32_t index) const;  // null when its page was never made
  ObjectSlot *NewSlot(int32_t index);

  int32_t objectSlots_ = kObjectSlots;
  int32_t lowestFree_ = 0;  // no slot below it is free
  HGLOBAL objectPages_[kObjectPages] = {};
};
