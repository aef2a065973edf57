#include "meta_writer.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "filter_entry.h"

namespace {


// For records whose head is already out: the number of words here must match the size given to
// MetaBeginRecord.
void PutParams(MetaWriter &w, std::initializer_list<uint16_t> words) {
  for (uint16_t v : words) MetaPutWord(w, v);
}

}  // namespace

void MetaPutRecordAcrossFlush(MetaWriter &w, uint16_t function, std::initializer_list<uint16_t> words) {
  MetaBeginRecord(w, 3 + static_cast<uint32_t>(words.size()), function);
  PutParams(w, words);
}

namespace {

// The slot exchange behind every object change: playback gives a new object
// the lowest free index, which is always the one freeSlot names, because
// exactly one of 0..3 is free at any time.
void TakeFreeSlot(MetaWriter &w, int16_t &slot) {
  // The create record must already be written. With the pen in slot 0 and slot 3 free, the new pen
  // lands in 3, is selected, and only then is 0 deleted, since an object still selected must not
  // be deleted. Slot 0 is the free one afterwards.
  int16_t old = slot;
  slot = w.freeSlot;
  w.freeSlot = old;
  MetaWordRecord(w, metarecord::kSelectObject, static_cast<uint16_t>(slot));
  MetaWordRecord(w, metarecord::kDeleteObject, static_cast<uint16_t>(w.freeSlot));
}

// Nothing is deleted here, because the object selected is the first of its kind; index must be the
// slot playback gave it.
void SelectDefault(MetaWriter &w, int16_t &slot, int16_t index) {
  slot = index;
  MetaWordRecord(w, metarecord::kSelectObject, static_cast<uint16_t>(index));
}

// The order fixes the slots: in an empty object table pen, brush and font get 0, 1 and 2, which
// leaves 3 free for the first swap.
void WriteDefaultObjects(MetaWriter &w) {
  w.pen = MetaPen{kPenSolid, 1, 0, kPaletteBlack};
  MetaCreatePen(w);
  SelectDefault(w, w.penSlot, 0);
  w.brush = MetaBrush{kBrushSolid, kPaletteBlack, 0};
  MetaCreateBrush(w);
  SelectDefault(w, w.brushSlot, 1);
  w.font = MetaFont{};
  w.font.weight = 400;
  std::memcpy(w.font.faceName, "Helv", 5);
  MetaCreateFont(w);
  SelectDefault(w, w.fontSlot, 2);
  w.freeSlot = 3;
}

// Both records have a fixed size of 5 words, so MetaRewriteWindow can lay new values over the same
// 20 bytes.
void WriteWindowRecords(MetaWriter &w) {
  const MetaFrame &f = w.frame;
  MetaSetWindowOrg(w, f.top, f.left);
  MetaSetWindowExt(w, static_cast<int16_t>(f.bottom - f.top), static_cast<int16_t>(f.right - f.left));
}

}  // namespace

void MetaFlush(MetaWriter &w) {
  if (w.fill == 0) return;
  uint16_t count = static_cast<uint16_t>(w.fill);
  // Emptied before the write, so that a throw from FileCheck does not leave the same bytes waiting
  // to be written again.
  w.fill = 0;
  if (w.output == 0) return;  // handed over: nothing more belongs to this file
  FileWrite(w.output, w.buffer, count);
  FileCheck(w.output);
}

// Splits the data at the buffer's end: with 16380 bytes waiting and 10 to put, 4 fill the buffer,
// it is flushed, and the other 6 start the next one. Room is at least 1 on each pass because a
// full buffer is flushed at once.
void MetaPutBytes(MetaWriter &w, const void *bytes, int32_t count) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    int32_t room = MetaWriter::kBufferSize - w.fill;
    int32_t take = count < room ? count : room;
    std::memcpy(w.buffer + w.fill, p, static_cast<size_t>(take));
    w.fill = static_cast<int16_t>(w.fill + take);
    p += take;
    count -= take;
    if (w.fill == MetaWriter::kBufferSize) MetaFlush(w);
  }
}

void MetaPutRepeated(MetaWriter &w, uint8_t b, int32_t count) {
  while (count > 0) {
    int32_t room = MetaWriter::kBufferSize - w.fill;
    int32_t take = count < room ? count : room;
    std::memset(w.buffer + w.fill, b, static_cast<size_t>(take));
    w.fill = static_cast<int16_t>(w.fill + take);
    count -= take;
    if (w.fill == MetaWriter::kBufferSize) MetaFlush(w);
  }
}

// Holds because the file position is always where the waiting bytes will go. Without an output
// only the buffered count is left to report.
int32_t MetaOutputPosition(const MetaWriter &w) {
  if (w.output == 0) return w.fill;
  return FileTell(w.output) + w.fill;
}

// sizeWords includes the three words put here. The largest one seen is kept for the header, which
// readers use to size their record buffer.
void MetaBeginRecord(MetaWriter &w, uint32_t sizeWords, uint16_t function) {
  MetaPutLong(w, sizeWords);
  MetaPutWord(w, function);
  if (sizeWords > w.maxRecord) w.maxRecord = sizeWords;
}

void MetaWordRecord(MetaWriter &w, uint16_t function, uint16_t value) { MetaPutRecord(w, function, {value}); }

void MetaLongRecord(MetaWriter &w, uint16_t function, uint32_t value) {
  MetaBeginRecord(w, 5, function);
  MetaPutLong(w, value);
}

void MetaBoxRecord(MetaWriter &w, uint16_t function, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  MetaPutRecord(w, function,
                {static_cast<uint16_t>(bottom), static_cast<uint16_t>(right), static_cast<uint16_t>(top),
                 static_cast<uint16_t>(left)});
}

void MetaRoundRectRecord(MetaWriter &w, int16_t left, int16_t top, int16_t right, int16_t bottom,
                         int16_t cornerWidth, int16_t cornerHeight) {
  MetaPutRecord(w, metarecord::kRoundRect,
                {static_cast<uint16_t>(cornerHeight), static_cast<uint16_t>(cornerWidth),
                 static_cast<uint16_t>(bottom), static_cast<uint16_t>(right), static_cast<uint16_t>(top),
                 static_cast<uint16_t>(left)});
}

void MetaArcRecord(MetaWriter &w, uint16_t function, int16_t left, int16_t top, int16_t right, int16_t bottom,
                   int16_t startX, int16_t startY, int16_t endX, int16_t endY) {
  MetaPutRecord(w, function,
                {static_cast<uint16_t>(endY), static_cast<uint16_t>(endX), static_cast<uint16_t>(startY),
                 static_cast<uint16_t>(startX), static_cast<uint16_t>(bottom), static_cast<uint16_t>(right),
                 static_cast<uint16_t>(top), static_cast<uint16_t>(left)});
}

// The parameters go y before x, the reverse of the usual argument order.
void MetaSetWindowOrg(MetaWriter &w, int16_t y, int16_t x) {
  MetaBeginRecord(w, 5, metarecord::kSetWindowOrg);
  PutParams(w, {static_cast<uint16_t>(y), static_cast<uint16_t>(x)});
}

void MetaSetWindowExt(MetaWriter &w, int16_t y, int16_t x) {
  MetaBeginRecord(w, 5, metarecord::kSetWindowExt);
  PutParams(w, {static_cast<uint16_t>(y), static_cast<uint16_t>(x)});
}

// Only describes the pen; playback does not use it until a select record names its slot. The
// colour is split with its low word first.
void MetaCreatePen(MetaWriter &w) {
  MetaPutRecord(w, metarecord::kCreatePenIndirect,
            {static_cast<uint16_t>(w.pen.style), static_cast<uint16_t>(w.pen.widthX),
             static_cast<uint16_t>(w.pen.widthY), static_cast<uint16_t>(w.pen.colour),
             static_cast<uint16_t>(w.pen.colour >> 16)});
}

void MetaCreateBrush(MetaWriter &w) {
  MetaPutRecord(w, metarecord::kCreateBrushIndirect,
            {static_cast<uint16_t>(w.brush.style), static_cast<uint16_t>(w.brush.colour),
             static_cast<uint16_t>(w.brush.colour >> 16), static_cast<uint16_t>(w.brush.hatch)});
}

void MetaCreateFont(MetaWriter &w) {
  const MetaFont &f = w.font;
  // 28 words: 3 of head, 5 of metrics, 4 for the eight single bytes and 16 for the 32-byte face
  // name.
  MetaBeginRecord(w, 28, metarecord::kCreateFontIndirect);
  PutParams(w, {static_cast<uint16_t>(f.height), static_cast<uint16_t>(f.width),
                static_cast<uint16_t>(f.escapement), static_cast<uint16_t>(f.orientation),
                static_cast<uint16_t>(f.weight)});
  const uint8_t bytes[8] = {f.italic,       f.underline,     f.strikeOut, f.charSet,
                            f.outPrecision, f.clipPrecision, f.quality,   f.pitchAndFamily};
  MetaPutBytes(w, bytes, 8);
  MetaPutBytes(w, f.faceName, 32);
}

// The caller sets w.pen first. The create record has to precede the exchange, which selects the
// slot that playback has just filled.
void MetaSwapPen(MetaWriter &w) {
  MetaCreatePen(w);
  TakeFreeSlot(w, w.penSlot);
}

void MetaSwapBrush(MetaWriter &w) {
  MetaCreateBrush(w);
  TakeFreeSlot(w, w.brushSlot);
}

void MetaSwapFont(MetaWriter &w) {
  MetaCreateFont(w);
  TakeFreeSlot(w, w.fontSlot);
}

// No other object may be created between the filter's own create record and this call, or freeSlot
// would name the wrong one.
void MetaSelectCreatedBrush(MetaWriter &w) { TakeFreeSlot(w, w.brushSlot); }

void MetaWriteHeader(MetaWriter &w) {
  uint8_t h[kMetaHeaderBytes] = {};
  PutLE32(kPlaceableKey, h + 0);
  PutLE16(0, h + 4);
  PutLE16(static_cast<uint16_t>(w.frame.left), h + 6);
  PutLE16(static_cast<uint16_t>(w.frame.top), h + 8);
  PutLE16(static_cast<uint16_t>(w.frame.right), h + 10);
  PutLE16(static_cast<uint16_t>(w.frame.bottom), h + 12);
  PutLE16(static_cast<uint16_t>(w.unitsPerInch), h + 14);
  PutLE32(0, h + 16);
  // The placeable header's checksum is the XOR of its first ten words, bytes 0 to 19, so those
  // fields must be in place before this loop.
  uint16_t checksum = 0;
  for (int i = 0; i < 20; i += 2) checksum = static_cast<uint16_t>(checksum ^ static_cast<uint16_t>(GetLE16(h + i)));
  PutLE16(checksum, h + 20);

  // The metafile proper in words, placeable header excluded; while the file
  // is still empty this is -11, which the final rewrite replaces.
  int32_t size = w.output != 0 ? FileSize(w.output) : 0;
  if (size < 0) size = 0;
  // The standard header starts here, at byte 22. Its size field counts words from this point: a
  // file of 1022 bytes gives (1022 - 22) / 2 = 500.
  PutLE16(1, h + 22);
  PutLE16(9, h + 24);
  PutLE16(0x0300, h + 26);
  PutLE32(static_cast<uint32_t>((size - 22) / 2), h + 28);
  PutLE16(5, h + 32);
  PutLE32(w.maxRecord, h + 34);
  PutLE16(0, h + 38);
  MetaPutBytes(w, h, kMetaHeaderBytes);
}

void MetaBeginOutput(MetaWriter &w, HGLOBAL output, MetaVariant variant, const MetaFrame &frame,
                     int16_t unitsPerInch) {
  w = MetaWriter{};
  w.frame = frame;
  w.unitsPerInch = unitsPerInch;
  w.output = output;
  FileDelete(output);  // no file of that name is the usual case
  FileCreate(output, MacCode("BINA"), MacCode("MDOS"));
  FileOpen(output, kFileModeReadWrite);
  FileCheck(output);

  MetaWriteHeader(w);
  w.foreColor = kPaletteBlack;
  w.backColor = kPaletteWhite;

  using namespace metarecord;
  if (variant == MetaVariant::kPict) {
    // Taken before the window records are put, so it is the offset MetaRewriteWindow seeks to: 40,
    // right behind the header.
    w.windowRecordsPosition = MetaOutputPosition(w);
    WriteWindowRecords(w);
  }
  MetaBeginRecord(w, 3, kSaveDC);
  // QuickDraw draws text with its baseline at the pen, so TA_BASELINE; the
  // bottom of the cell (TA_BOTTOM) would lift every line by its descent.
  if (variant == MetaVariant::kPict) MetaWordRecord(w, kSetTextAlign, 24);
  MetaWordRecord(w, kSetStretchBltMode, 3);
  MetaLongRecord(w, kSetMapperFlags, 16);
  MetaWordRecord(w, kSetRop2, 13);
  if (variant != MetaVariant::kRaster) MetaWordRecord(w, kSetPolyFillMode, 1);
  MetaWordRecord(w, kSetBkMode, 1);
  // The second of two saved states; MetaEndOutput writes one RestoreDC for each.
  MetaBeginRecord(w, 3, kSaveDC);
  // A raster output gets no objects and its slots all stay 0, so the swap functions have no valid
  // table to work on there.
  if (variant != MetaVariant::kRaster) WriteDefaultObjects(w);
}

// A second call finds output 0 and does nothing. With a failure code the waiting bytes are
// dropped, not flushed.
void MetaEndOutput(MetaWriter &w, int16_t code) {
  if (w.output == 0) return;
  if (code == kNoErr) {
    // If anything here throws, the frame's second call with the failure
    // must find nothing left to finish.
    try {
      using namespace metarecord;
      // -1 restores the most recently saved state, so two records undo the prologue's two SaveDCs.
      MetaWordRecord(w, kRestoreDC, static_cast<uint16_t>(-1));
      MetaWordRecord(w, kRestoreDC, static_cast<uint16_t>(-1));
      MetaBeginRecord(w, 3, kEof);
      // Everything must be in the file before the header is built, because MetaWriteHeader takes
      // the length from FileSize.
      MetaFlush(w);
      FileSeek(w.output, 0, 0);
      FileCheck(w.output);
      w.fill = 0;
      MetaWriteHeader(w);
      MetaFlush(w);
    } catch (...) {
      w.output = 0;
      w.fill = 0;
      throw;
    }
  }
  w.output = 0;
  w.fill = 0;
}

void MetaRewriteWindow(MetaWriter &w) {
  if (w.output == 0 || w.windowRecordsPosition < 0) return;
  // Waiting bytes belong at the end of the file; without this flush they would land on top of the
  // prologue after the seek.
  MetaFlush(w);
  FileSeek(w.output, w.windowRecordsPosition, 0);
  FileCheck(w.output);
  WriteWindowRecords(w);
  // Puts the new window records in their place before the position returns to the end of the file.
  MetaFlush(w);
  FileSeek(w.output, 0, 2);
  FileCheck(w.output);
}

namespace {

// Flushes what is buffered and moves the file to `position`.
void MoveOutput(MetaWriter &w, int32_t position) {
  MetaFlush(w);
  if (w.output == 0) return;
  FileSeek(w.output, position, 0);
  FileCheck(w.output);
}

}  // namespace

void MetaBeginRows(MetaWriter &w, int32_t rowBytes, int32_t rows) {
  w.rowsStart = MetaOutputPosition(w);
  // File offsets are 32-bit: a stretch that would end beyond them cannot be
  // written.
  if (int64_t{w.rowsStart} + int64_t{rowBytes} * rows > INT32_MAX) ThrowError(kDiskFull);
  w.rowsBytes = rowBytes;
  w.rowsCount = rows;
  w.gatheredCount = 0;
  w.pendingRow = -1;
}

namespace {

// The bytes gathered for rows one above the other: at most this many.
constexpr int32_t kGatheredBytes = 256 * 1024;

// Moves the bytes of the row put last from the buffer to its slot.
void TakePendingRow(MetaWriter &w) {
  if (w.pendingRow < 0) return;
  const int32_t slot = w.pendingRow - w.gatheredBase;
  std::memcpy(w.gathered.get() + int64_t{slot} * w.rowsBytes, w.buffer,
              static_cast<size_t>(w.fill < w.rowsBytes ? w.fill : w.rowsBytes));
  w.fill = 0;
  w.pendingRow = -1;
}

// Writes the gathered rows at their place; the output then stands behind
// them.
void WriteGathered(MetaWriter &w) {
  TakePendingRow(w);
  if (w.gatheredCount == 0) return;
  const int32_t first = w.gatheredLowest - w.gatheredBase;
  MoveOutput(w, w.rowsStart + w.gatheredLowest * w.rowsBytes);
  if (w.output != 0)
    FileWriteAll(w.output, w.gathered.get() + int64_t{first} * w.rowsBytes, int64_t{w.gatheredCount} * w.rowsBytes);
  w.gatheredCount = 0;
}

// Room for at least two rows of the stretch, or false (and the rows go to
// their places one by one) when the memory cannot be had.
bool RoomToGather(MetaWriter &w) {
  w.gatheredCapacity = kGatheredBytes / w.rowsBytes > 2 ? kGatheredBytes / w.rowsBytes : 2;
  const int64_t bytes = int64_t{w.gatheredCapacity} * w.rowsBytes;
  if (bytes > w.gatheredBytes) {
    w.gathered.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
    w.gatheredBytes = w.gathered ? bytes : 0;
  }
  return w.gathered != nullptr;
}

}  // namespace

void MetaStartRow(MetaWriter &w, int32_t row) {
  const int32_t stored = w.rowsCount - 1 - row;
  const int32_t at = w.rowsStart + stored * w.rowsBytes;
  TakePendingRow(w);
  // A row that follows the one before it in the file (rows given bottom
  // first) stays in the buffer; one that lies just above it joins the
  // gathered rows.  Rows as long as the buffer go to their place one by one.
  if (w.rowsBytes < MetaWriter::kBufferSize) {
    if (w.gatheredCount > 0 && stored == w.gatheredLowest - 1 && stored >= w.gatheredBase) {
      w.gatheredLowest = stored;
      ++w.gatheredCount;
      w.pendingRow = stored;
      return;
    }
    WriteGathered(w);
    if (at != MetaOutputPosition(w) && stored > 0 && RoomToGather(w)) {
      MetaFlush(w);
      w.gatheredBase = stored - (w.gatheredCapacity - 1);
      w.gatheredLowest = stored;
      w.gatheredCount = 1;
      w.pendingRow = stored;
      return;
    }
  }
  if (at != MetaOutputPosition(w)) MoveOutput(w, at);
}

void MetaEndRows(MetaWriter &w) {
  WriteGathered(w);
  const int32_t end = w.rowsStart + w.rowsCount * w.rowsBytes;
  if (end != MetaOutputPosition(w)) MoveOutput(w, end);
}

void MetaRestartOutput(MetaWriter &w) {
  // Dropped, not flushed: these bytes belong to the metafile being thrown away.
  w.fill = 0;
  if (w.output == 0) return;
  // Creating the file again empties it, so nothing of the metafile begun
  // here can trail behind what comes next.
  FileClose(w.output);
  FileCheck(w.output);
  FileCreate(w.output, MacCode("BINA"), MacCode("MDOS"));
  FileOpen(w.output, kFileModeReadWrite);
  FileCheck(w.output);
  // The prologue is gone, so MetaRewriteWindow must find no place to write to.
  w.windowRecordsPosition = -1;
}

void MetaDetachOutput(MetaWriter &w) {
  // Comes while output is still set, as MetaFlush discards the buffer once it is 0.
  MetaFlush(w);
  if (w.output != 0) {
    FileClose(w.output);
    FileCheck(w.output);
  }
  w.output = 0;
}
