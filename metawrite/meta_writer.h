// The placeable Windows metafile writer of the import filters: one 512-byte
// output buffer, record framing, the object table of the current pen, brush
// and font, the prologue of each filter family, and the header that is
// rewritten in place once the file is complete.
//
// Every failure leaves through ThrowError (FileCheck after each write); the
// conversion frame then calls MetaEndOutput again with the failure, and
// closes and deletes the output itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "file_layer.h"
#include "metafile_records.h"

// Which prologue MetaBeginOutput writes.
enum class MetaVariant {
  kPict,    // window records first (the frame is known), text aligned at the baseline
  kWpg,     // WPG 1.0 and 2.0: the window follows with the source's start record
  kRaster,  // PCX and BMP: no default objects at all
};

struct MetaFrame {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
};

struct MetaPen {
  int16_t style = 0;
  int16_t widthX = 0;
  int16_t widthY = 0;
  uint32_t colour = 0;  // COLORREF
};

struct MetaBrush {
  int16_t style = 0;
  uint32_t colour = 0;
  int16_t hatch = 0;
};

struct MetaFont {
  int16_t height = 0;
  int16_t width = 0;
  int16_t escapement = 0;
  int16_t orientation = 0;
  int16_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char faceName[32] = {};  // zero-terminated, always written whole
};

// Pen, brush and font styles and the colours the writer starts from.
inline constexpr int16_t kPenSolid = 0;
inline constexpr int16_t kPenNull = 5;
inline constexpr int16_t kBrushSolid = 0;
inline constexpr int16_t kBrushHollow = 1;
inline constexpr int16_t kBrushPattern = 3;       // colours from the playing DC
inline constexpr int16_t kBrushDibPattern = 6;    // colours from the DIB itself
inline constexpr uint32_t kPaletteBlack = 0x02000000;
inline constexpr uint32_t kPaletteWhite = 0x02FFFFFF;


inline constexpr int kMetaHeaderBytes = 40;  // placeable header + standard header

// The writer's whole state.  A filter keeps one in its writer working area;
// MetaBeginOutput resets everything, so nothing of one conversion reaches the
// next.
struct MetaWriter {
  // One buffer for all output.  It is larger than the 512 bytes a real-mode
  // segment allowed, so that a large picture costs few system calls; what
  // reaches the file is the same byte for byte.
  static constexpr int16_t kBufferSize = 16384;

  HGLOBAL output = 0;  // 0 before MetaBeginOutput and once detached
  int16_t fill = 0;  // bytes waiting in the buffer
  uint8_t buffer[kBufferSize] = {};
  uint32_t maxRecord = 0;

  int16_t penSlot = 0;
  int16_t brushSlot = 0;
  int16_t fontSlot = 0;
  int16_t freeSlot = 0;
  MetaPen pen;
  MetaBrush brush;
  MetaFont font;
  uint32_t foreColor = 0;
  uint32_t backColor = 0;

  // What the final header carries; the filter may change both before
  // MetaEndOutput.
  MetaFrame frame;
  int16_t unitsPerInch = 0;
  // Output offset of the prologue's SetWindowOrg record (PICT variant).
  int32_t windowRecordsPosition = -1;
  // The stretch of MetaBeginRows: where it starts, its row and row count.
  int32_t rowsStart = 0;
  int32_t rowsBytes = 0;
  int32_t rowsCount = 0;
  // Rows given top first, each just above the one before it in the file,
  // are gathered here and written together, not one seek and write each.
  // A row's bytes are put into the buffer as ever and moved here at the
  // next MetaStartRow or MetaEndRows.
  std::unique_ptr<uint8_t[]> gathered;
  int64_t gatheredBytes = 0;     // allocated
  int32_t gatheredCapacity = 0;  // rows
  int32_t gatheredBase = 0;      // the stored row (0 = first in the file) of the first slot
  int32_t gatheredLowest = 0;    // the lowest stored row held
  int32_t gatheredCount = 0;
  int32_t pendingRow = -1;       // the stored row whose bytes are in the buffer, or -1
};

// ---- Byte level.
void MetaFlush(MetaWriter &w);
// The buffer is flushed as soon as it is full, so between calls fill is
// always below the buffer size; the check below only makes that plain to
// the compiler.
inline void MetaPutByte(MetaWriter &w, uint8_t b) {
  uint16_t at = static_cast<uint16_t>(w.fill);
  if (at >= MetaWriter::kBufferSize) {
    MetaFlush(w);
    at = 0;
  }
  w.buffer[at] = b;
  w.fill = static_cast<int16_t>(at + 1);
  if (w.fill == MetaWriter::kBufferSize) MetaFlush(w);
}
inline void MetaPutWord(MetaWriter &w, uint16_t v) {
  uint16_t at = static_cast<uint16_t>(w.fill);
  if (at + 2 < MetaWriter::kBufferSize) {
    w.buffer[at] = static_cast<uint8_t>(v);
    w.buffer[at + 1] = static_cast<uint8_t>(v >> 8);
    w.fill = static_cast<int16_t>(at + 2);
    return;
  }
  MetaPutByte(w, static_cast<uint8_t>(v));
  MetaPutByte(w, static_cast<uint8_t>(v >> 8));
}
inline void MetaPutLong(MetaWriter &w, uint32_t v) {
  MetaPutWord(w, static_cast<uint16_t>(v));
  MetaPutWord(w, static_cast<uint16_t>(v >> 16));
}
// The free part of the buffer, for a caller that stores many words straight
// into it: at most *room bytes from the pointer returned, then MetaCommit
// with how many were stored, which flushes a buffer they filled as every
// put does.
inline uint8_t *MetaRoom(MetaWriter &w, int32_t *room) {
  *room = MetaWriter::kBufferSize - w.fill;
  return w.buffer + w.fill;
}
inline void MetaCommit(MetaWriter &w, int32_t bytes) {
  w.fill = static_cast<int16_t>(w.fill + bytes);
  if (w.fill == MetaWriter::kBufferSize) MetaFlush(w);
}
void MetaPutBytes(MetaWriter &w, const void *bytes, int32_t count);  // count <= 0 writes nothing
void MetaPutRepeated(MetaWriter &w, uint8_t b, int32_t count);       // count copies of b
// Offset in the output file of the next byte put.
int32_t MetaOutputPosition(const MetaWriter &w);

// ---- Record level.  After MetaBeginRecord the caller puts exactly
// sizeWords - 3 words of parameters.
void MetaBeginRecord(MetaWriter &w, uint32_t sizeWords, uint16_t function);
// A whole record of a few parameter words.  Straight into the buffer when
// the record fits, which is nearly always (inline, so that the words of a
// call are stored without a loop), else word by word across the flush.
void MetaPutRecordAcrossFlush(MetaWriter &w, uint16_t function, std::initializer_list<uint16_t> words);
inline void MetaPutRecord(MetaWriter &w, uint16_t function, std::initializer_list<uint16_t> words) {
  const uint32_t size = 3 + static_cast<uint32_t>(words.size());
  const int at = w.fill;
  if (at + 2 * static_cast<int>(size) >= MetaWriter::kBufferSize) {
    MetaPutRecordAcrossFlush(w, function, words);
    return;
  }
  if (size > w.maxRecord) w.maxRecord = size;
  uint8_t *p = w.buffer + at;
  PutLE32(size, p);
  PutLE16(function, p + 4);
  p += 6;
  for (uint16_t v : words) {
    PutLE16(v, p);
    p += 2;
  }
  w.fill = static_cast<int16_t>(at + 2 * static_cast<int>(size));
}
void MetaWordRecord(MetaWriter &w, uint16_t function, uint16_t value);
void MetaLongRecord(MetaWriter &w, uint16_t function, uint32_t value);
// A Rectangle or Ellipse record (function) of the box with these edges,
// written bottom, right, top, left as the format orders them: readers that
// do not normalise the corners (libwmf) draw nothing for any other order.
void MetaBoxRecord(MetaWriter &w, uint16_t function, int16_t left, int16_t top, int16_t right, int16_t bottom);
// A RoundRect record: corner height and width, then the box as above.
void MetaRoundRectRecord(MetaWriter &w, int16_t left, int16_t top, int16_t right, int16_t bottom,
                         int16_t cornerWidth, int16_t cornerHeight);
// An Arc, Pie or Chord record (function): the end point, the start point,
// then the box as above.
void MetaArcRecord(MetaWriter &w, uint16_t function, int16_t left, int16_t top, int16_t right, int16_t bottom,
                   int16_t startX, int16_t startY, int16_t endX, int16_t endY);
void MetaSetWindowOrg(MetaWriter &w, int16_t y, int16_t x);
void MetaSetWindowExt(MetaWriter &w, int16_t y, int16_t x);
void MetaCreatePen(MetaWriter &w);
void MetaCreateBrush(MetaWriter &w);
void MetaCreateFont(MetaWriter &w);
// Create the current description, select it, delete the object it replaces.
void MetaSwapPen(MetaWriter &w);
void MetaSwapBrush(MetaWriter &w);
void MetaSwapFont(MetaWriter &w);
// For a brush whose create record the filter wrote itself (a pattern brush):
// select the object just created and delete the previous brush.
void MetaSelectCreatedBrush(MetaWriter &w);

// ---- Lifecycle.
// Creates the output, writes the provisional header and the variant's
// prologue.  `frame` and `unitsPerInch` are what the filter knows now.
void MetaBeginOutput(MetaWriter &w, HGLOBAL output, MetaVariant variant, const MetaFrame &frame,
                     int16_t unitsPerInch);
// With code 0: the closing records, the final flush and the header rewrite.
// With any code: forgets the output (the frame closes it, and deletes it on
// failure).
void MetaEndOutput(MetaWriter &w, int16_t code);
// Writes the 40 header bytes at the current buffer position.
void MetaWriteHeader(MetaWriter &w);
// Writes the prologue's two window records again, at their place, for
// w.frame; writing then goes on at the end of the file.
void MetaRewriteWindow(MetaWriter &w);

// ---- Rows stored bottom first from a source that gives them top first
// (a bottom-up DIB drawn with a positive height, which every reader
// draws).  MetaBeginRows starts a stretch of `rows` rows of `rowBytes` at
// the current position; before the bytes of each row the filter calls
// MetaStartRow with the row's number in the source (0 = top), and puts
// exactly rowBytes; MetaEndRows goes on after the whole stretch.  Each row
// lands at its place in the file directly, so nothing but the writer's
// buffer is held.  A stretch that would end beyond 2 GB ends the conversion
// with -34.
void MetaBeginRows(MetaWriter &w, int32_t rowBytes, int32_t rows);
void MetaStartRow(MetaWriter &w, int32_t row);
void MetaEndRows(MetaWriter &w);

// ---- Handing the output over (a source that wraps a complete metafile).
// Throws away everything written so far: the output is empty again and the
// next byte put lands at offset 0.
void MetaRestartOutput(MetaWriter &w);
// Flushes, closes the output and detaches it: from then on every byte put is
// discarded and MetaEndOutput has nothing to finish.
void MetaDetachOutput(MetaWriter &w);
