#include "meta_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device_bitmap.h"
#include "filter_entry.h"
#include "working_block.h"

namespace {

int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The reader of the running conversion, for the progress rule (one
// conversion at a time per library).
MetaReader *gActiveReader = nullptr;

}  // namespace

// A static callback for the byte source, so it has no reader of its own and goes through
// gActiveReader. While a bitmap is read backwards the buffer start would move toward the front of
// the file, so the position set by SetLogicalPosition is reported instead.
int64_t MetaReader::ProgressPosition(int64_t bufferStart, int64_t) {
  const MetaReader *reader = gActiveReader;
  if (reader != nullptr && (reader->flags_ & kBackwardsBitmap) != 0) return reader->logicalPosition_;
  return bufferStart;
}

void MetaReader::OpenInput(HGLOBAL input, const int32_t *option, MetaVariant variant) {
  variant_ = variant;
  gActiveReader = this;
  source_.Open(input, &ProgressPosition);

  if (static_cast<uint32_t>(source_.ReadLong()) != kPlaceableKey) ThrowError(kBadSignature);
  source_.ReadWord();  // metafile handle

  const bool embedded = variant == MetaVariant::Pict && option != nullptr && (*option & kEmbeddedPicture) != 0;
  int16_t left = source_.ReadWord();
  int16_t top = source_.ReadWord();
  int16_t right = source_.ReadWord();
  int16_t bottom = source_.ReadWord();
  if (embedded) {
    frame = OutputFrame{top, left, bottom, right};
  } else {
    boundsLeft = left;
    boundsTop = top;
    boundsRight = right;
    boundsBottom = bottom;
  }
  unitsPerInch = static_cast<uint16_t>(source_.ReadWord());
  source_.ReadLong();  // reserved
  source_.ReadWord();  // checksum
  // The standard header: type, header size, version, size, objects,
  // largest record, parameters.  Only the object count is needed.
  source_.Skip(10);
  const auto objects = static_cast<uint16_t>(source_.ReadWord());
  objectSlots_ = std::max<int32_t>(kObjectSlots, objects);
  lowestFree_ = 0;
  source_.Skip(6);

  if (unitsPerInch == 0 || embedded) {
    PrescanBounds();
    ApplyFallbackBounds(right);
  }

  HGLOBAL first = NewWorkingBlock<DrawingState>();
  ThrowIfZero(first);
  savedStates_[0] = first;
  depth_ = 0;
  overflowSaves_ = 0;
  current_ = &Current();
  state_ = &current_->dc;
  deviceLeft_ = boundsLeft;
  deviceTop_ = boundsTop;
  deviceRight_ = boundsRight;
  deviceBottom_ = boundsBottom;
  DCState &dc = *state_;
  dc.backgroundColour = 0x00FFFFFF;
  dc.textColour = 0;
  dc.backgroundMode = 2;
  dc.mappingMode = 1;
  dc.rasterOperation = 13;
  dc.polygonFillMode = 1;
  if (variant == MetaVariant::Pict) {
    dc.windowOrgX = boundsLeft;
    dc.windowOrgY = boundsTop;
    dc.windowExtX = boundsRight;
    dc.windowExtY = boundsBottom;
  } else {
    dc.windowExtX = 1;
    dc.windowExtY = 1;
  }
  dc.viewportExtX = 1;
  dc.viewportExtY = 1;
  dc.windowScaleX = dc.windowScaleY = 1.0;
  firstExtentX_ = firstExtentY_ = 0;
}

// Makes bounds and a resolution from the scanned box. For Pict the resolution is 72 * width / (x +
// width): x = 0 gives 72 for any positive width, while x = 100 and width = 400 give 57.6, cut to
// 57. For Wpg it is 1200 * width / headerRight: a width of 3000 with a right edge of 6000 gives
// 600.
void MetaReader::ApplyFallbackBounds(int16_t headerRight) {
  const int32_t x = scannedX, y = scannedY, width = scannedWidth, height = scannedHeight;
  boundsLeft = scannedX;
  boundsTop = scannedY;
  // The sum is made in 32 bits and then wrapped to 16, so 30000 + 10000 becomes -25536. Going
  // through uint16_t makes the wrap explicit.
  boundsRight = static_cast<int16_t>(static_cast<uint16_t>(x + width));
  boundsBottom = static_cast<int16_t>(static_cast<uint16_t>(y + height));
  // A units-per-inch value must be a positive 16-bit number; where the
  // formula divides by zero or leaves that range the default stands.
  const double perInch = variant_ == MetaVariant::Pict ? 72.0 : 1200.0;
  const double divisor = variant_ == MetaVariant::Pict ? static_cast<double>(x + width) : headerRight;
  // A zero divisor gives 0, which fails the range test below just as a negative width does, so
  // both end at the default.
  double computed = divisor == 0.0 ? 0.0 : std::trunc(width * perInch / divisor);
  unitsPerInch = (computed >= 1.0 && computed <= 65535.0) ? static_cast<uint16_t>(computed)
                                                          : static_cast<uint16_t>(perInch);
}

// What WalkDrawing reports of a record: a point it reaches, or a window
// origin or extent it sets (x, y in every case).  The visitors take from
// the points only the box they span, so the buffered points of a
// polyline or polygon come as the two corners of the box they span.
// WindowMoved and WindowScaled are the origin and extent that
// OffsetWindowOrg and ScaleWindowExt leave.
// Save and Restore (x the level) are SaveDC and RestoreDC.
enum class WalkEvent : uint8_t { Point, WindowOrg, WindowExt, WindowMoved, WindowScaled, Save, Restore };

// Every record from here to the end record, the points of the drawing
// records the bounds pre-scan knows and the window records handed to
// `visit`, which returns false to stop the walk.  Each record is read as
// the pre-scan always read it; the input goes back to where it was.
template <typename Visit>
void MetaReader::WalkDrawing(Visit visit) {
  const int64_t start = source_.InputPosition();
  bool more = true;
  auto point = [&](int16_t x, int16_t y) {
    if (more) more = visit(WalkEvent::Point, x, y);
  };
  auto readBox = [&] {
    int16_t bottom = source_.ReadWord();
    int16_t right = source_.ReadWord();
    int16_t top = source_.ReadWord();
    int16_t left = source_.ReadWord();
    point(right, bottom);
    point(left, top);
  };

  // The window as the records leave it, for those that move or scale it.
  int16_t orgX = 0, orgY = 0, extX = 0, extY = 0;
  while (more) {
    const int32_t size = ReadRecordSize();
    const uint16_t function = static_cast<uint16_t>(source_.ReadWord());
    switch (function) {
      case metarecord::kEof:
        more = false;
        break;
      case metarecord::kSetMapMode:
        source_.ReadWord();
        break;
      case metarecord::kSaveDC: more = visit(WalkEvent::Save, 0, 0); break;
      case metarecord::kRestoreDC: more = visit(WalkEvent::Restore, source_.ReadWord(), 0); break;
      case metarecord::kOffsetWindowOrg: {
        // Reported as the window origin it moves to.
        const int16_t dy = source_.ReadWord();
        const int16_t dx = source_.ReadWord();
        orgX = Wrap16(orgX + dx);
        orgY = Wrap16(orgY + dy);
        more = visit(WalkEvent::WindowMoved, orgX, orgY);
        break;
      }
      case metarecord::kScaleWindowExt:
        // Reported as the window extent it scales to.
        ReadScaledExtent(extX, extY);
        more = visit(WalkEvent::WindowScaled, extX, extY);
        break;
      case metarecord::kSetWindowOrg:
      case metarecord::kSetWindowExt: {
        int16_t y = source_.ReadWord();
        int16_t x = source_.ReadWord();
        if (function == metarecord::kSetWindowOrg) {
          orgX = x, orgY = y;
        } else {
          extX = x, extY = y;
        }
        more = visit(function == metarecord::kSetWindowOrg ? WalkEvent::WindowOrg : WalkEvent::WindowExt, x, y);
        break;
      }
      case metarecord::kLineTo:
      case metarecord::kMoveTo: {
        int16_t y = source_.ReadWord();
        int16_t x = source_.ReadWord();
        point(x, y);
        break;
      }
      case metarecord::kPolygon:
      case metarecord::kPolyline: {
        int16_t count = source_.ReadWord();
        int32_t i = 0;
        while (i < count) {
          // The points already buffered are taken straight from the buffer;
          // one that straddles a refill is read word by word, so the
          // refills and their progress steps come where they always did.
          size_t buffered = 0;
          const uint8_t *p = source_.Buffered(&buffered);
          const int32_t whole = static_cast<int32_t>(std::min<size_t>(buffered / 4, static_cast<size_t>(count - i)));
          if (whole == 0) {
            int16_t x = source_.ReadWord();
            int16_t y = source_.ReadWord();
            point(x, y);
            ++i;
            continue;
          }
          int16_t xLow = INT16_MAX, xHigh = INT16_MIN, yLow = INT16_MAX, yHigh = INT16_MIN;
          for (int32_t k = 0; k < whole; ++k, p += 4) {
            const int16_t x = GetLE16(p), y = GetLE16(p + 2);
            xLow = std::min(xLow, x), xHigh = std::max(xHigh, x);
            yLow = std::min(yLow, y), yHigh = std::max(yHigh, y);
          }
          point(xLow, yLow);
          point(xHigh, yHigh);
          source_.Consume(static_cast<size_t>(whole) * 4);
          i += whole;
        }
        break;
      }
      case metarecord::kEllipse:
      case metarecord::kRectangle:
        readBox();
        break;
      case metarecord::kArc:
      case metarecord::kPie:
      case metarecord::kChord:
        source_.SkipWords(4);
        readBox();
        break;
      case metarecord::kRoundRect:
        source_.SkipWords(2);
        readBox();
        break;
      case metarecord::kStretchDib: {
        source_.SkipWords(2 + 5);  // raster operation (long), usage, source rectangle
        int16_t height = source_.ReadWord();
        int16_t width = source_.ReadWord();
        int16_t y = source_.ReadWord();
        int16_t x = source_.ReadWord();
        // The far corner in 32 bits: it may lie beyond the 16-bit range.
        point(x, y);
        if (more) more = visit(WalkEvent::Point, x + width, y + height);
        source_.SkipWords(size - 14);
        break;
      }
      case metarecord::kPatBlt:
      case metarecord::kBitBlt:
      case metarecord::kStretchBlt:
      case metarecord::kDibBitBlt:
      case metarecord::kDibStretchBlt:
      case metarecord::kSetDibToDev: {
        const MetaBlit b = ReadBlit(source_, function, size);
        point(b.dstX, b.dstY);
        if (more) more = visit(WalkEvent::Point, b.dstX + b.dstWidth, b.dstY + b.dstHeight);
        source_.SkipWords(size - 3 - b.parameterBytes / 2);
        break;
      }
      default:
        source_.SkipWords(size - 3);
        break;
    }
  }
  source_.InputSeek(static_cast<int32_t>(start));
}

void MetaReader::PrescanBounds() {
  int32_t xMax = 1, xMin = 0, yMax = 1, yMin = 0;
  bool originSeen = false, extentSeen = false;
  int16_t originX = 0, originY = 0, extentX = 0, extentY = 0;
  WalkDrawing([&](WalkEvent event, int32_t x, int32_t y) {
    switch (event) {
      case WalkEvent::Point:
        xMax = std::max(xMax, x);
        xMin = std::min(xMin, x);
        yMax = std::max(yMax, y);
        yMin = std::min(yMin, y);
        return true;
      case WalkEvent::WindowOrg:
        if (!originSeen) {
          originX = static_cast<int16_t>(x);
          originY = static_cast<int16_t>(y);
          originSeen = true;
        }
        return !extentSeen;
      case WalkEvent::WindowExt:
        if (!extentSeen) {
          extentX = static_cast<int16_t>(x);
          extentY = static_cast<int16_t>(y);
          extentSeen = true;
        }
        return !originSeen;
      // A window already set and then moved or scaled is the box.
      case WalkEvent::WindowMoved:
        if (originSeen) originX = static_cast<int16_t>(x), originY = static_cast<int16_t>(y);
        return true;
      case WalkEvent::WindowScaled:
        if (extentSeen) extentX = static_cast<int16_t>(x), extentY = static_cast<int16_t>(y);
        return true;
      case WalkEvent::Save:
      case WalkEvent::Restore: return true;
    }
    return true;
  });

  if (originSeen && extentSeen) {
    scannedX = originX;
    scannedY = originY;
    scannedWidth = extentX;
    scannedHeight = extentY;
  } else {
    scannedX = static_cast<int16_t>(xMin);
    scannedY = static_cast<int16_t>(yMin);
    scannedWidth = static_cast<int16_t>(static_cast<uint16_t>(xMax - xMin));
    scannedHeight = static_cast<int16_t>(static_cast<uint16_t>(yMax - yMin));
  }
}

MetaReader::Reach MetaReader::DrawingReach() {
  // The window as the record loop follows it, from the state OpenInput
  // makes: window extent starts at the bounds' right and bottom.
  int16_t orgX = boundsLeft, orgY = boundsTop, extX = boundsRight, extY = boundsBottom;
  int16_t left = boundsLeft, top = boundsTop, right = boundsRight, bottom = boundsBottom;
  int16_t signX = xSign, signY = ySign;
  // The windows SaveDC keeps, as the record loop keeps them.
  struct Window {
    int16_t orgX, orgY, extX, extY, signX, signY;
  };
  Window saved[kSavedStates];
  int32_t depth = 0, overflow = 0;
  Reach reach{std::min<double>(boundsLeft, boundsRight), std::min<double>(boundsTop, boundsBottom),
              std::max<double>(boundsLeft, boundsRight), std::max<double>(boundsTop, boundsBottom)};
  // The mapping is monotonic in each axis (every step of it rounds
  // monotonically), so the points a window maps reach farthest at its
  // lowest and highest coordinates: those are kept while the window
  // stands and mapped only when it changes, not every point on its own.
  int32_t xLow = INT32_MAX, xHigh = INT32_MIN, yLow = INT32_MAX, yHigh = INT32_MIN;
  auto mapKept = [&] {
    if (xLow > xHigh) return;
    for (const int32_t x : {xLow, xHigh}) {
      const double h = MapOnto(x, left, right, signX, boundsLeft, boundsRight);
      reach.left = std::min(reach.left, h);
      reach.right = std::max(reach.right, h);
    }
    for (const int32_t y : {yLow, yHigh}) {
      const double v = MapOnto(y, top, bottom, signY, boundsTop, boundsBottom);
      reach.top = std::min(reach.top, v);
      reach.bottom = std::max(reach.bottom, v);
    }
    xLow = yLow = INT32_MAX;
    xHigh = yHigh = INT32_MIN;
  };
  WalkDrawing([&](WalkEvent event, int32_t x, int32_t y) {
    if (event == WalkEvent::Point) {
      xLow = std::min(xLow, x);
      xHigh = std::max(xHigh, x);
      yLow = std::min(yLow, y);
      yHigh = std::max(yHigh, y);
      return true;
    }
    mapKept();
    switch (event) {
      case WalkEvent::Point: break;
      case WalkEvent::WindowOrg:
      case WalkEvent::WindowMoved:
        orgX = static_cast<int16_t>(x);
        orgY = static_cast<int16_t>(y);
        break;
      case WalkEvent::Save:
        if (depth + 1 >= kSavedStates || overflow > 0) {
          ++overflow;
        } else {
          saved[depth++] = Window{orgX, orgY, extX, extY, signX, signY};
        }
        return true;
      case WalkEvent::Restore: {
        int32_t target = x < 0 ? depth + overflow + x : x - 1;
        if (x == 0 || target < 0 || target >= depth + overflow) return true;
        overflow = std::max(0, target - depth);
        if (target >= depth) return true;  // back over saves that kept nothing
        depth = target;
        const Window &w = saved[depth];
        orgX = w.orgX, orgY = w.orgY, extX = w.extX, extY = w.extY, signX = w.signX, signY = w.signY;
        break;
      }
      case WalkEvent::WindowExt:
      case WalkEvent::WindowScaled:
        extX = static_cast<int16_t>(x);
        extY = static_cast<int16_t>(y);
        signX = extX < 0 ? -1 : 1;
        signY = extY < 0 ? -1 : 1;
        break;
    }
    left = orgX;
    top = orgY;
    right = static_cast<int16_t>(static_cast<uint16_t>(orgX + extX));
    bottom = static_cast<int16_t>(static_cast<uint16_t>(orgY + extY));
    return true;
  });
  mapKept();
  return reach;
}

// The size field is an unsigned count of words.  A record of 2 GiB or more
// cannot end inside a file the byte source can reach, so it is the end of
// the file that is missing; refusing it here keeps every size below far
// from the limits of the arithmetic done on it.
int32_t MetaReader::ReadRecordSize() {
  const auto words = static_cast<uint32_t>(source_.ReadLong());
  if (words >= kLargestRecordWords) ThrowError(kEndOfFile);
  return static_cast<int32_t>(words);
}

bool MetaReader::ProcessNextRecord(MetaTranslation &translation) {
  const int64_t start = source_.InputPosition();
  const int32_t size = ReadRecordSize();
  const uint16_t function = static_cast<uint16_t>(source_.ReadWord());
  DCState &dc = *state_;
  switch (function) {
    case metarecord::kEof:
    case metarecord::kAbortDoc:
    case metarecord::kEndDoc:
      return true;

    case metarecord::kSetBkMode: dc.backgroundMode = source_.ReadWord(); break;
    case metarecord::kSetMapMode: dc.mappingMode = source_.ReadWord(); break;
    case metarecord::kSetRop2: dc.rasterOperation = source_.ReadWord(); break;
    case metarecord::kSetPolyFillMode: dc.polygonFillMode = source_.ReadWord(); break;
    case metarecord::kSetStretchBltMode: dc.stretchMode = source_.ReadWord(); break;
    case metarecord::kSetTextCharExtra: dc.characterExtra = source_.ReadWord(); break;
    case metarecord::kSetTextAlign: dc.textAlignment = source_.ReadWord(); break;
    case metarecord::kSetBkColor: dc.backgroundColour = source_.ReadLong(); break;
    case metarecord::kSetTextColor: dc.textColour = source_.ReadLong(); break;

    case metarecord::kSetWindowOrg:
      dc.windowOrgY = source_.ReadWord();
      dc.windowOrgX = source_.ReadWord();
      WindowChanged(false);
      break;
    case metarecord::kSetWindowExt:
      dc.windowExtY = source_.ReadWord();
      dc.windowExtX = source_.ReadWord();
      WindowChanged(true);
      break;
    case metarecord::kSetViewportOrg:
      dc.viewportOrgY = source_.ReadWord();
      dc.viewportOrgX = source_.ReadWord();
      PlaceViewport();
      break;
    case metarecord::kSetViewportExt:
      dc.viewportExtY = source_.ReadWord();
      dc.viewportExtX = source_.ReadWord();
      PlaceViewport();
      break;
    case metarecord::kOffsetWindowOrg:
      dc.windowOrgY = Wrap16(dc.windowOrgY + source_.ReadWord());
      dc.windowOrgX = Wrap16(dc.windowOrgX + source_.ReadWord());
      WindowChanged(false);
      break;
    case metarecord::kScaleWindowExt:
      ReadScaledExtent(dc.windowExtX, dc.windowExtY);
      WindowChanged(true);
      break;
    case metarecord::kOffsetViewportOrg:
      dc.viewportOrgY = Wrap16(dc.viewportOrgY + source_.ReadWord());
      dc.viewportOrgX = Wrap16(dc.viewportOrgX + source_.ReadWord());
      PlaceViewport();
      break;
    case metarecord::kScaleViewportExt:
      PlaceViewport();
      ReadScaledExtent(dc.viewportExtX, dc.viewportExtY);
      WindowChanged(true);
      break;
    case metarecord::kSaveDC: SaveState(); break;
    case metarecord::kRestoreDC:
      RestoreState(source_.ReadWord());
      translation.StateRestored();
      break;
    case metarecord::kMoveTo:
      dc.currentY = source_.ReadWord();
      dc.currentX = source_.ReadWord();
      break;

    case metarecord::kCreatePenIndirect: ReadPenRecord(translation); break;
    case metarecord::kCreateBrushIndirect: ReadBrushRecord(translation); break;
    case metarecord::kCreateFontIndirect: ReadFontRecord(size, translation); break;
    case metarecord::kDibCreatePatternBrush: ReadPatternBrushRecord(size); break;
    case metarecord::kCreatePalette:
      ObjectAdd(kPlaceholderObject, kPaletteObject);
      source_.SkipWords(size - 3);
      break;
    case metarecord::kCreateRegion: ReadRegionRecord(size); break;
    // The older object records take a slot as Windows gives them one, so
    // that later selections name the objects they mean.  A pattern brush
    // made from a device-dependent bitmap has no colours of its own to
    // paint with: it is kept as a brush that fills nothing.
    case metarecord::kCreatePatternBrush: {
      BrushRecord brush{};
      brush.style = 1;  // BS_NULL
      KeepObject(brush, kBrushObject);
      break;
    }
    case metarecord::kCreateBrush:
    case metarecord::kCreateBitmap:
    case metarecord::kCreateBitmapIndirect: ObjectAdd(kPlaceholderObject, kBitmapObject); break;
    case metarecord::kIntersectClipRect:
    case metarecord::kExcludeClipRect:
    case metarecord::kOffsetClipRgn: ClipRecord(function, translation); break;
    case metarecord::kSelectClipRegion: SelectClip(static_cast<uint16_t>(source_.ReadWord()), translation); break;
    case metarecord::kSelectObject: {
      const int16_t index = source_.ReadWord();
      ObjectSelect(index);
      // Indices are unsigned: a table beyond 32767 slots is reached too.
      const int32_t slot = static_cast<uint16_t>(index);
      // Selecting a region makes it the clipping region.
      if (objectKind(slot) == kRegionObject) SelectClip(slot, translation);
      if (objectHandle(slot) != 0) translation.ObjectSelected(slot);
      break;
    }
    case metarecord::kDeleteObject: ObjectDelete(source_.ReadWord()); break;
    case metarecord::kSelectPalette: {
      const int32_t slot = static_cast<uint16_t>(source_.ReadWord());
      if (objectKind(slot) == kPaletteObject) dc.palette = objectHandle(slot);
      break;
    }

    case metarecord::kBitBlt:
    case metarecord::kStretchBlt:
      if (!DrawDeviceBitmap(function, size, translation) && !translation.DrawRecord(function, size))
        source_.SkipWords(size - 3);
      break;

    default:
      if (!translation.DrawRecord(function, size)) source_.SkipWords(size - 3);
      break;
  }
  switch (function) {
    case metarecord::kSetBkMode:
    case metarecord::kSetMapMode:
    case metarecord::kSetRop2:
    case metarecord::kSetPolyFillMode:
    case metarecord::kSetStretchBltMode:
    case metarecord::kSetTextCharExtra:
    case metarecord::kSetTextAlign:
    case metarecord::kSetBkColor:
    case metarecord::kSetTextColor:
    case metarecord::kSetWindowOrg:
    case metarecord::kSetWindowExt:
    case metarecord::kSetViewportOrg:
    case metarecord::kSetViewportExt:
    case metarecord::kOffsetWindowOrg:
    case metarecord::kScaleWindowExt:
    case metarecord::kOffsetViewportOrg:
    case metarecord::kScaleViewportExt:
      translation.SettingRead(function);
      break;
    default:
      break;
  }
  // Writers pad some records beyond the parameters read (pens of 9 words
  // are common); going on from the record's declared end keeps the loop in
  // step with them.  A record that claimed less than was read is not gone
  // back into.
  const int64_t end = start + int64_t{size} * 2;
  if (source_.InputPosition() < end) source_.Skip(end - source_.InputPosition());
  return false;
}

// Each object is read into a local record first and then kept in a block:
// a read past the end then leaves no block behind, and a full table can drop
// the block without its fields being written afterwards.
template <typename T>
void MetaReader::KeepObject(const T &record, int16_t kind) {
  HGLOBAL block = NewWorkingBlock<T>();
  ThrowIfZero(block);
  *WorkingRecord<T>(block) = record;
  // The block belongs to ObjectAdd from here on, which stores it or frees it. It must not be
  // touched after this call.
  ObjectAdd(block, kind);
}

void MetaReader::ReadPenRecord(MetaTranslation &translation) {
  PenRecord pen{};
  pen.style = source_.ReadWord();
  pen.widthX = source_.ReadWord();
  pen.widthY = source_.ReadWord();
  pen.colour = source_.ReadLong();
  KeepObject(pen, kPenObject);
  // The callback gets the local record, not the stored one, because a full table has already freed
  // the block by now.
  translation.PenCreated(pen);
}

void MetaReader::ReadBrushRecord(MetaTranslation &translation) {
  BrushRecord brush{};
  brush.style = source_.ReadWord();
  brush.colour = source_.ReadLong();
  brush.hatch = source_.ReadWord();
  KeepObject(brush, kBrushObject);
  translation.BrushCreated(brush);
}

void MetaReader::ReadFontRecord(int32_t sizeWords, MetaTranslation &translation) {
  FontRecord font{};
  font.height = source_.ReadWord();
  font.width = source_.ReadWord();
  font.escapement = source_.ReadWord();
  font.orientation = source_.ReadWord();
  font.weight = source_.ReadWord();
  uint8_t bytes[8];
  source_.ReadBytes(bytes, sizeof bytes);
  font.italic = bytes[0];
  font.underline = bytes[1];
  font.strikeOut = bytes[2];
  font.characterSet = bytes[3];
  font.outputPrecision = bytes[4];
  font.clipPrecision = bytes[5];
  font.quality = bytes[6];
  font.pitchAndFamily = bytes[7];
  // The face name field holds 32 bytes; a longer name is cut there.
  const int64_t nameBytes = std::max<int64_t>(0, (int64_t{sizeWords} - 12) * 2);
  // The 12 words taken off are 3 of header, 5 of metrics and 4 for the eight single bytes. A
  // record of 20 words has a 16-byte name and the rest of the field stays zero; one of 30 words
  // has 36 bytes, of which 32 are kept and 4 skipped.
  const int64_t kept = std::min<int64_t>(nameBytes, kFaceNameLength);
  source_.ReadBytes(font.faceName, static_cast<size_t>(kept));
  source_.Skip(nameBytes - kept);
  KeepObject(font, kFontObject);
  translation.FontCreated(font);
}

DibHeader ReadDibHeader(ByteSource &in) {
  DibHeader h{};
  h.headerSize = in.ReadLong();
  h.width = in.ReadLong();
  h.height = in.ReadLong();
  h.planes = in.ReadWord();
  h.bitCount = in.ReadWord();
  h.compression = in.ReadLong();
  h.imageSize = in.ReadLong();
  h.xResolution = in.ReadLong();
  h.yResolution = in.ReadLong();
  h.coloursUsed = in.ReadLong();
  h.coloursImportant = in.ReadLong();
  return h;
}

bool IsBlit(uint16_t function) {
  switch (function) {
    case metarecord::kPatBlt:
    case metarecord::kBitBlt:
    case metarecord::kStretchBlt:
    case metarecord::kDibBitBlt:
    case metarecord::kDibStretchBlt:
    case metarecord::kSetDibToDev:
    case metarecord::kStretchDib: return true;
    default: return false;
  }
}

bool ReadBlitForDib(ByteSource &in, uint16_t function, int32_t sizeWords, MetaBlit &blit) {
  const int64_t parameters = in.InputPosition();
  blit = ReadBlit(in, function, sizeWords);
  if (blit.source != MetaBlit::kDib) return false;
  in.InputSeek(static_cast<int32_t>(parameters));
  return true;
}

BlitFill BlitFillOf(uint32_t op) {
  switch (op) {
    case rop::kNop: return BlitFill::kNothing;
    case rop::kDstInvert: return BlitFill::kInvert;
    case rop::kBlackness: return BlitFill::kBlack;
    case rop::kWhiteness: return BlitFill::kWhite;
    default: return rop::UsesSource(op) ? BlitFill::kNothing : BlitFill::kBrush;
  }
}

MetaBlit ReadBlit(ByteSource &in, uint16_t function, int32_t sizeWords) {
  MetaBlit b{};
  const int64_t start = in.InputPosition();
  // The form without a source has a reserved word where the source's
  // bitmap would otherwise begin: a record exactly that long has none.
  // StretchDIB and SetDIBitsToDevice always carry their DIB.
  const bool alwaysDib = function == metarecord::kStretchDib || function == metarecord::kSetDibToDev;
  const bool sourceless = !alwaysDib && int64_t{sizeWords} == int64_t{function >> 8} + 3;
  const bool stretched = function == metarecord::kStretchBlt || function == metarecord::kDibStretchBlt ||
                         function == metarecord::kStretchDib;
  // A record too short for its own parameters is read no further: it
  // draws nothing.
  const int32_t parameterWords = function == metarecord::kPatBlt       ? 6
                                 : function == metarecord::kSetDibToDev ? 9
                                                                        : 2 + (stretched ? 8 : 6) +
                                                                              (sourceless ? 1 : 0) +
                                                                              (function == metarecord::kStretchDib ? 1 : 0);
  if (int64_t{sizeWords} - 3 < parameterWords) {
    b.rop = rop::kNop;
    b.source = MetaBlit::kNone;
    return b;
  }
  const auto sourceAfter = [&](MetaBlit::Source withSource) {
    b.parameterBytes = static_cast<int32_t>(in.InputPosition() - start);
    const int64_t left = (int64_t{sizeWords} - 3) * 2 - b.parameterBytes;
    // A DIB needs at least its 40-byte header.
    b.source = sourceless || left < (withSource == MetaBlit::kDib ? 40 : 10) ? MetaBlit::kNone : withSource;
  };
  switch (function) {
    case metarecord::kSetDibToDev: {
      in.ReadWord();  // colour usage
      in.SkipWords(2);  // scan count and start scan: the DIB holds those rows
      b.rop = 0x00CC0020;  // SRCCOPY
      b.srcY = in.ReadWord();
      b.srcX = in.ReadWord();
      b.srcHeight = b.dstHeight = in.ReadWord();
      b.srcWidth = b.dstWidth = in.ReadWord();
      b.dstY = in.ReadWord();
      b.dstX = in.ReadWord();
      sourceAfter(MetaBlit::kDib);
      return b;
    }
    case metarecord::kPatBlt:
      b.rop = static_cast<uint32_t>(in.ReadLong());
      b.dstHeight = in.ReadWord();
      b.dstWidth = in.ReadWord();
      b.dstY = in.ReadWord();
      b.dstX = in.ReadWord();
      b.parameterBytes = 12;
      b.source = MetaBlit::kNone;
      return b;
    default: break;
  }
  b.rop = static_cast<uint32_t>(in.ReadLong());
  if (function == metarecord::kStretchDib) in.ReadWord();  // colour usage
  if (sourceless) in.ReadWord();                           // reserved
  if (stretched) {
    b.srcHeight = in.ReadWord();
    b.srcWidth = in.ReadWord();
  }
  b.srcY = in.ReadWord();
  b.srcX = in.ReadWord();
  b.dstHeight = in.ReadWord();
  b.dstWidth = in.ReadWord();
  if (!stretched) {
    b.srcHeight = b.dstHeight;
    b.srcWidth = b.dstWidth;
  }
  b.dstY = in.ReadWord();
  b.dstX = in.ReadWord();
  sourceAfter(function == metarecord::kBitBlt || function == metarecord::kStretchBlt ? MetaBlit::kDeviceBitmap
                                                                                     : MetaBlit::kDib);
  return b;
}

// Keeps the bitmap's header and the file positions of its colour table and pixels, not the data.
// Whoever draws with the brush has to seek there, so the positions are of use only while the input
// is open, and the reader's place must be restored afterwards.
void MetaReader::ReadPatternBrushRecord(int32_t sizeWords) {
  BrushRecord brush{};
  brush.hasBitmap = true;
  brush.style = source_.ReadWord();
  brush.colourUsage = source_.ReadWord();
  brush.bitmap = ReadDibHeader(source_);
  const DibHeader &h = brush.bitmap;
  // A later header version is longer; its colour table follows all of it.
  const int64_t extraHeader = h.headerSize > 40 ? std::min<int64_t>(int64_t{h.headerSize} - 40, int64_t{sizeWords} * 2) : 0;
  // A 108-byte header has 68 bytes beyond the 40 already read. The limit to the record's length
  // keeps a wild header size from carrying the skip far past the record.
  source_.Skip(extraHeader);
  brush.colourTablePosition = static_cast<int32_t>(source_.InputPosition());
  int64_t entries = static_cast<uint32_t>(h.coloursUsed);
  if (h.bitCount == 24) {
    // 24-bit pixels hold their colours directly, so no table is skipped even if the header gives a
    // colour count.
    entries = 0;
  } else if (entries == 0) {
    // Two to the bit count, kept to 16 bits.
    entries = (h.bitCount >= 0 && h.bitCount < 16) ? (int64_t{1} << h.bitCount) : 0;
  }
  source_.Skip(entries * 4);
  brush.pixelPosition = static_cast<int32_t>(source_.InputPosition());
  // 25 words are fixed: 3 of header, 2 of style and usage, 20 of bitmap header; each table entry
  // takes 2 more. An 8 by 8 two-colour brush of 45 words leaves (45 - 25 - 4) * 2 = 32 bytes, its
  // 8 rows of 4 bytes.
  source_.Skip((int64_t{sizeWords} - 25 - 2 * entries) * 2 - extraHeader);
  KeepObject(brush, kBrushObject);
}

// Finds a slot through its page: index 300 is slot 44 of page 1. Null means outside the table or
// on a page not made yet, and callers treat both as an empty slot.
MetaReader::ObjectSlot *MetaReader::Slot(int32_t index) const {
  if (index < 0 || index >= objectSlots_) return nullptr;
  const HGLOBAL page = objectPages_[index / kSlotsPerPage];
  if (page == 0) return nullptr;
  return WorkingRecord<ObjectPage>(page)->slots + index % kSlotsPerPage;
}

// Makes the page of a slot on first use. The index is not checked before the page is looked up, so
// it must be inside the table, as ObjectAdd's loop ensures. ObjectAdd also relies on a new page
// reading as all free, with every handle 0.
MetaReader::ObjectSlot *MetaReader::NewSlot(int32_t index) {
  HGLOBAL &page = objectPages_[index / kSlotsPerPage];
  if (page == 0) page = NewWorkingBlock<ObjectPage>();
  return page == 0 ? nullptr : Slot(index);
}

HGLOBAL MetaReader::objectHandle(int slot) const {
  const ObjectSlot *s = Slot(slot);
  return s == nullptr ? HGLOBAL{0} : s->handle;
}

int16_t MetaReader::objectKind(int slot) const {
  const ObjectSlot *s = Slot(slot);
  return s == nullptr ? int16_t{kNoObject} : s->kind;
}

void MetaReader::ObjectAdd(HGLOBAL handle, int16_t kind) {
  // The lowest free slot, as the metafile's own numbering expects.
  for (int32_t i = lowestFree_; i < objectSlots_; ++i) {
    ObjectSlot *s = Slot(i);
    if (s == nullptr) {
      s = NewSlot(i);
      if (s == nullptr) {
        // The caller has handed the block over and nothing else knows it, so it must be freed
        // before the throw. The placeholder is a mark, not a block, and must never reach
        // BlockFree.
        if (handle != kPlaceholderObject) BlockFree(handle);
        ThrowError(kNoMemory);
      }
    }
    if (s->handle == 0) {
      s->handle = handle;
      s->kind = kind;
      // Every slot below i was found taken, so the next search can start after it. If slots 0 to 4
      // are full and 2 is deleted, the next object goes into 2, and the one after passes 3 and 4
      // to reach 5.
      lowestFree_ = i + 1;
      return;
    }
  }
  // A full table drops the object; its block goes with it.
  lowestFree_ = objectSlots_;
  // With lowestFree_ at the table's end, further objects are dropped without a search until
  // ObjectDelete lowers it again.
  if (handle != kPlaceholderObject) BlockFree(handle);
}

// Stores the handle without taking ownership; the object stays in the table. An empty or unknown
// slot leaves the earlier selection in force.
void MetaReader::ObjectSelect(int16_t index) {
  const ObjectSlot *s = Slot(static_cast<uint16_t>(index));
  if (s == nullptr || s->handle == 0) return;
  DCState &dc = *state_;
  switch (s->kind) {
    case kBrushObject: dc.brush = s->handle; break;
    case kPenObject: dc.pen = s->handle; break;
    case kFontObject: dc.font = s->handle; break;
    default: break;
  }
}

void MetaReader::ObjectDelete(int16_t index) {
  // Indices are unsigned 16-bit numbers: a table of more than 32767 slots
  // is reached through the "negative" ones.
  const int32_t slot = static_cast<uint16_t>(index);
  ObjectSlot *s = Slot(slot);
  if (s == nullptr || s->handle == 0) return;
  const HGLOBAL handle = s->handle;
  if (handle != kPlaceholderObject) {
    // A deleted selection is no selection; the handle may be given to a
    // later block, which must not be taken for the deleted object.
    // Saved states are cleared too: a RestoreDC must not bring it back.
    for (int i = 0; i <= depth_ && state_ != nullptr; ++i) {
      DCState &saved = WorkingRecord<DrawingState>(savedStates_[i])->dc;
      if (saved.brush == handle) saved.brush = 0;
      if (saved.pen == handle) saved.pen = 0;
      if (saved.font == handle) saved.font = 0;
    }
    BlockFree(handle);
  }
  s->handle = 0;
  s->kind = kNoObject;
  lowestFree_ = std::min(lowestFree_, slot);
}

void MetaReader::ReleaseInput() {
  for (int p = 0; p < kObjectPages; ++p) {
    if (objectPages_[p] == 0) continue;
    for (int i = 0; i < kSlotsPerPage; ++i) ObjectDelete(static_cast<int16_t>(p * kSlotsPerPage + i));
    BlockFree(objectPages_[p]);
    objectPages_[p] = 0;
  }
  for (int i = 0; i <= depth_ && i < kSavedStates; ++i) {
    if (savedStates_[i] != 0) BlockFree(savedStates_[i]);
    savedStates_[i] = 0;
  }
  state_ = nullptr;
  current_ = nullptr;
  if (bitmapBlock != 0) {
    BlockFree(bitmapBlock);
    bitmapBlock = 0;
  }
  ReleasePolyPolygon();
  FileReleaseTemp(deviceBitmapFile);
  if (gActiveReader == this) gActiveReader = nullptr;
}

// The pointer leads into the object's own block, so it must not be kept across a record that may
// delete the object.
const PenRecord *MetaReader::SelectedPen() const {
  return state_ && state_->pen ? WorkingRecord<PenRecord>(state_->pen) : nullptr;
}

const BrushRecord *MetaReader::SelectedBrush() const {
  return state_ && state_->brush ? WorkingRecord<BrushRecord>(state_->brush) : nullptr;
}

const FontRecord *MetaReader::SelectedFont() const {
  return state_ && state_->font ? WorkingRecord<FontRecord>(state_->font) : nullptr;
}

// Reads the counts twice: first to learn the block's size, then to store them. The block holds the
// polygon count, the counts, each polygon's first point and the points. Counts of 3 and 4 need 1 +
// 4 + 14 = 19 words, or 38 bytes, and it begins 2, 3, 4, 0, 3. Negative counts are taken as 0 in
// both passes, which must agree or the points would overrun the block.
bool MetaReader::ReadPolyPolygon() {
  ReleasePolyPolygon();
  const int64_t start = source_.InputPosition();
  const int32_t n = std::max<int16_t>(0, source_.ReadWord());
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += std::max<int16_t>(0, source_.ReadWord());
  const int64_t bytes = 2 * (1 + 2 * int64_t{n} + 2 * total);
  if (bytes > kBlockMaxLength) {
    source_.InputSeek(static_cast<int32_t>(start));
    return false;
  }
  polyPolygonBlock = BlockNew(static_cast<int32_t>(bytes));
  ThrowIfZero(polyPolygonBlock);
  auto *data = reinterpret_cast<int16_t *>(BlockLock(polyPolygonBlock));
  BlockUnlock(polyPolygonBlock);
  // Two bytes past the start is the first count; the polygon count is already known.
  source_.InputSeek(static_cast<int32_t>(start + 2));
  data[0] = static_cast<int16_t>(n);
  int32_t first = 0;
  for (int32_t i = 0; i < n; ++i) {
    data[1 + i] = std::max<int16_t>(0, source_.ReadWord());
    data[1 + n + i] = static_cast<int16_t>(first);
    first += data[1 + i];
  }
  for (int32_t k = 0; k < 2 * first; ++k) data[1 + 2 * n + k] = source_.ReadWord();
  return true;
}

// The result points into the block and does not own it, so it is valid only until
// ReleasePolyPolygon or the next ReadPolyPolygon. With no block held it has zero polygons.
PolyPolygonPoints MetaReader::polyPolygon() const {
  if (polyPolygonBlock == 0) return PolyPolygonPoints{};
  auto *data = reinterpret_cast<const int16_t *>(BlockLock(polyPolygonBlock));
  BlockUnlock(polyPolygonBlock);
  return PolyPolygonPoints{data};
}

void MetaReader::ReleasePolyPolygon() {
  if (polyPolygonBlock != 0) BlockFree(polyPolygonBlock);
  polyPolygonBlock = 0;
}

// GDI maps a point p to the device as (p - window origin) * viewport
// extent / window extent + viewport origin.  Until the metafile places the
// viewport, the window is drawn onto the whole picture, as every player
// shows it; once it does, its device units are taken as the units of the
// picture's own box, and the window that would cover exactly that box is
// what the coordinates map through.
void MetaReader::WindowChanged(bool extentChanged) {
  DCState &dc = *state_;
  if (extentChanged) {
    if (firstExtentX_ == 0) firstExtentX_ = dc.windowExtX;
    if (firstExtentY_ == 0) firstExtentY_ = dc.windowExtY;
    dc.windowScaleX = dc.windowExtX == 0 || firstExtentX_ == 0 ? 1.0 : double(firstExtentX_) / dc.windowExtX;
    dc.windowScaleY = dc.windowExtY == 0 || firstExtentY_ == 0 ? 1.0 : double(firstExtentY_) / dc.windowExtY;
  }
  if (!dc.viewportSet) {
    boundsLeft = dc.windowOrgX;
    boundsTop = dc.windowOrgY;
    boundsRight = static_cast<int16_t>(static_cast<uint16_t>(dc.windowOrgX + dc.windowExtX));
    boundsBottom = static_cast<int16_t>(static_cast<uint16_t>(dc.windowOrgY + dc.windowExtY));
    if (extentChanged) {
      xSign = dc.windowExtX < 0 ? -1 : 1;
      ySign = dc.windowExtY < 0 ? -1 : 1;
    }
    return;
  }
  const auto edge = [&dc](double device, int16_t windowOrg, int16_t viewportOrg, int16_t windowExt,
                          int16_t viewportExt) {
    const double ratio = ExtentsScale(dc, windowExt, viewportExt) ? double(windowExt) / viewportExt : 1.0;
    return TruncateTo16(windowOrg + (device - viewportOrg) * ratio);
  };
  boundsLeft = edge(deviceLeft_, dc.windowOrgX, dc.viewportOrgX, dc.windowExtX, dc.viewportExtX);
  boundsRight = edge(deviceRight_, dc.windowOrgX, dc.viewportOrgX, dc.windowExtX, dc.viewportExtX);
  boundsTop = edge(deviceTop_, dc.windowOrgY, dc.viewportOrgY, dc.windowExtY, dc.viewportExtY);
  boundsBottom = edge(deviceBottom_, dc.windowOrgY, dc.viewportOrgY, dc.windowExtY, dc.viewportExtY);
  xSign = boundsRight < boundsLeft ? -1 : 1;
  ySign = boundsBottom < boundsTop ? -1 : 1;
}

// ScaleWindowExt and ScaleViewportExt: y denominator, y numerator, x
// denominator, x numerator.  A zero denominator leaves that axis alone, as
// GDI refuses it.
void MetaReader::ReadScaledExtent(int16_t &x, int16_t &y) {
  const int16_t yDenominator = source_.ReadWord();
  const int16_t yNumerator = source_.ReadWord();
  const int16_t xDenominator = source_.ReadWord();
  const int16_t xNumerator = source_.ReadWord();
  if (xDenominator != 0) x = TruncateTo16(double(x) * xNumerator / xDenominator);
  if (yDenominator != 0) y = TruncateTo16(double(y) * yNumerator / yDenominator);
}

void MetaReader::PlaceViewport() {
  DCState &dc = *state_;
  if (!dc.viewportSet) {
    // Until now the viewport was the picture's box.
    dc.viewportSet = true;
    const bool orgOnly = dc.viewportExtX == 1 && dc.viewportExtY == 1;
    if (orgOnly) {
      dc.viewportExtX = static_cast<int16_t>(static_cast<uint16_t>(deviceRight_ - deviceLeft_));
      dc.viewportExtY = static_cast<int16_t>(static_cast<uint16_t>(deviceBottom_ - deviceTop_));
    }
  }
  WindowChanged(true);
}

bool MetaReader::OutputBoxOf(MetaTranslation &translation, int16_t left, int16_t top, int16_t right, int16_t bottom,
                             ClipBox &box) {
  int32_t h1, v1, h2, v2;
  if (!translation.OutputPoint(left, top, h1, v1) || !translation.OutputPoint(right, bottom, h2, v2)) return false;
  box = ClipBox{std::min(h1, h2), std::min(v1, v2), std::max(h1, h2), std::max(v1, v2)};
  return true;
}

// IntersectClipRect and ExcludeClipRect: bottom, right, top, left;
// OffsetClipRgn: y, x.  An output that cannot map a point keeps no clip.
void MetaReader::ClipRecord(uint16_t function, MetaTranslation &translation) {
  ClipRegion &clip = Current().clip;
  if (function == metarecord::kOffsetClipRgn) {
    const int16_t dy = source_.ReadWord();
    const int16_t dx = source_.ReadWord();
    int32_t h0, v0, h1, v1;
    if (!translation.OutputPoint(0, 0, h0, v0) || !translation.OutputPoint(dx, dy, h1, v1)) return;
    clip.Offset(h1 - h0, v1 - v0);
    ++clipChanges_;
    return;
  }
  const int16_t bottom = source_.ReadWord();
  const int16_t right = source_.ReadWord();
  const int16_t top = source_.ReadWord();
  const int16_t left = source_.ReadWord();
  ClipBox box;
  if (!OutputBoxOf(translation, left, top, right, bottom, box)) return;
  if (function == metarecord::kIntersectClipRect) {
    clip.Intersect(box);
  } else {
    clip.Exclude(box, translation.OutputBox());
  }
  ++clipChanges_;
}

// A slot that holds no region stands for no region: clipping ends.
void MetaReader::SelectClip(int32_t slot, MetaTranslation &translation) {
  ClipRegion &clip = Current().clip;
  ++clipChanges_;
  const HGLOBAL handle = objectHandle(slot);
  if (objectKind(slot) != kRegionObject || handle == 0 || handle == kPlaceholderObject) {
    clip.Reset();
    return;
  }
  const RegionRecord &region = *WorkingRecord<RegionRecord>(handle);
  ClipBox boxes[ClipRegion::kMaxBoxes];
  int32_t n = 0;
  for (int32_t i = 0; i < region.count; ++i) {
    const int16_t *b = region.boxes[i];
    if (!OutputBoxOf(translation, b[0], b[1], b[2], b[3], boxes[n])) return;
    ++n;
  }
  clip.Set(boxes, n);
}

// CreateRegion: the region's header (next in chain, object type, object
// count, region size, scan count, largest scan), its bounding box (left,
// top, right, bottom), then each scan: a count of x values, top, bottom,
// the (left, right) pairs and the count again.
void MetaReader::ReadRegionRecord(int32_t sizeWords) {
  RegionRecord region{};
  int64_t left = int64_t{sizeWords} - 3;
  const auto word = [&]() -> int16_t {
    if (left <= 0) return 0;
    --left;
    return source_.ReadWord();
  };
  for (int i = 0; i < 5; ++i) word();
  const int16_t scans = word();
  word();
  int16_t bounds[4];
  for (int16_t &b : bounds) b = word();
  bool whole = true;
  for (int16_t s = 0; s < scans && left > 0 && whole; ++s) {
    const int16_t xs = word();
    const int16_t top = word();
    const int16_t bottom = word();
    for (int16_t k = 0; k + 1 < xs; k += 2) {
      const int16_t l = word(), r = word();
      if (region.count == ClipRegion::kMaxBoxes) {
        whole = false;
        break;
      }
      int16_t *b = region.boxes[region.count++];
      b[0] = l, b[1] = top, b[2] = r, b[3] = bottom;
    }
    word();
  }
  if (!whole || region.count == 0) {
    // Too many boxes, or a region given only by its bounds.
    region.count = 1;
    std::copy(bounds, bounds + 4, region.boxes[0]);
  }
  // A region takes a slot as in Windows, or every later selection would
  // pick the object after the one it names.
  KeepObject(region, kRegionObject);
}

MetaReader::DrawingState &MetaReader::Current() { return *WorkingRecord<DrawingState>(savedStates_[depth_]); }

void MetaReader::SaveState() {
  if (depth_ + 1 >= kSavedStates || overflowSaves_ > 0) {
    ++overflowSaves_;
    return;
  }
  DrawingState &now = Current();
  now.boundsLeft = boundsLeft;
  now.boundsTop = boundsTop;
  now.boundsRight = boundsRight;
  now.boundsBottom = boundsBottom;
  now.xSign = xSign;
  now.ySign = ySign;
  HGLOBAL copy = NewWorkingBlock<DrawingState>();
  ThrowIfZero(copy);
  *WorkingRecord<DrawingState>(copy) = now;
  savedStates_[++depth_] = copy;
  current_ = &Current();
  state_ = &current_->dc;
}

// A negative level goes that many saves back, a positive one to the state
// the SaveDC of that number kept; a level no save made is ignored, as GDI
// refuses it.
void MetaReader::RestoreState(int16_t level) {
  int32_t target;
  if (level < 0) {
    int32_t back = -int32_t{level};
    // Saves beyond the bound kept nothing; going back over them restores
    // nothing either.
    const int32_t dropped = std::min(back, overflowSaves_);
    overflowSaves_ -= dropped;
    back -= dropped;
    if (back == 0) return;
    target = depth_ - back;
  } else {
    if (level == 0 || level > depth_ + overflowSaves_) return;
    overflowSaves_ = 0;
    target = std::min<int32_t>(level - 1, depth_);
  }
  if (target < 0) return;
  ++clipChanges_;
  while (depth_ > target) {
    BlockFree(savedStates_[depth_]);
    savedStates_[depth_--] = 0;
  }
  DrawingState &now = Current();
  current_ = &now;
  state_ = &now.dc;
  boundsLeft = now.boundsLeft;
  boundsTop = now.boundsTop;
  boundsRight = now.boundsRight;
  boundsBottom = now.boundsBottom;
  xSign = now.xSign;
  ySign = now.ySign;
}

// A device-dependent bitmap is drawn as the DIB it stands for, through the
// bitmap path of the output's DIB blits: the record goes to the output
// again, rewritten, from a file read in the input's place.  A bitmap that
// cannot be rewritten leaves the record as it was.
bool MetaReader::DrawDeviceBitmap(uint16_t function, int32_t sizeWords, MetaTranslation &translation) {
  const int64_t parameters = source_.InputPosition();
  const MetaBlit blit = ReadBlit(source_, function, sizeWords);
  if (blit.source == MetaBlit::kDeviceBitmap) {
    deviceBitmapFile = FileCreateTemp();
    const DeviceBitmapColours colours{state_->textColour, state_->backgroundColour};
    const int32_t words = deviceBitmapFile == 0 || FileLastError(deviceBitmapFile) != kNoErr
                              ? 0
                              : WriteDeviceBitmapAsDib(source_, blit, sizeWords, colours, deviceBitmapFile);
    if (words != 0) {
      const uint16_t dibFunction = function == metarecord::kBitBlt ? metarecord::kDibBitBlt : metarecord::kDibStretchBlt;
      // The record loop goes on to the record's declared end from there.
      const int64_t bitsEnd = source_.InputPosition();
      source_.Divert(deviceBitmapFile);
      if (!translation.DrawRecord(dibFunction, words)) source_.SkipWords(words - 3);
      source_.Resume(static_cast<int32_t>(bitsEnd));
      FileReleaseTemp(deviceBitmapFile);
      return true;
    }
    FileReleaseTemp(deviceBitmapFile);
  }
  source_.InputSeek(static_cast<int32_t>(parameters));
  return false;
}


MetaSegment MetaReader::ReadLineTo() {
  DCState &dc = *state_;
  MetaSegment line{{dc.currentX, dc.currentY}, {0, 0}};
  line.to.y = source_.ReadWord();
  line.to.x = source_.ReadWord();
  dc.currentX = line.to.x;
  dc.currentY = line.to.y;
  return line;
}

// Returns where the text starts and moves the current position for the next text. From x = 100
// with a width of 50, left-aligned text moves it to 150 and right-aligned text to 50; with xSign
// at -1 the two swap.
MetaPoint MetaReader::TextReference(int16_t x, int16_t y, double width) {
  DCState &dc = *state_;
  if ((dc.textAlignment & kTextUpdateCp) == 0) return MetaPoint{x, y};
  const MetaPoint at{dc.currentX, dc.currentY};
  // Text runs to the right on the output; a window whose x axis is turned
  // round runs it toward smaller metafile x.
  const double along = width * xSign;
  const int16_t horizontal = dc.textAlignment & kTextHorizontal;
  // Centre has both bits set and would also pass the test for right alignment below, so it must be
  // dealt with first.
  if (horizontal == kTextHorizontal) return at;  // centred
  dc.currentX = TruncateTo16((horizontal & 2) != 0 ? at.x - along : at.x + along);
  return at;
}

int16_t MetaReader::ScaleToResolution(int16_t v, uint16_t perInch) const {
  const double own = unitsPerInch == 0 ? 72.0 : static_cast<double>(unitsPerInch);
  return TruncateTo16(v * static_cast<double>(perInch) / own);
}

MetaReader::FrameMap::FrameMap(const MetaReader &r) {
  const auto axis = [&](int i, int16_t low, int16_t high, int16_t sign, int16_t outLow, int16_t outHigh) {
    const double window = Extent(high, low), out = Extent(outHigh, outLow);
    const bool scaled = window != 0.0 && window != out;
    from_[i] = sign > 0 ? low : high;
    window_[i] = scaled ? window : 1.0;
    out_[i] = scaled ? out : 1.0;
    base_[i] = sign > 0 ? outLow : outHigh;
    sign_[i] = sign > 0 ? 1.0 : -1.0;
  };
  axis(0, r.boundsLeft, r.boundsRight, r.xSign, r.frame.left, r.frame.right);
  axis(1, r.boundsTop, r.boundsBottom, r.ySign, r.frame.top, r.frame.bottom);
}
