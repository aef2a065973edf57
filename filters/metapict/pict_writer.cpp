#include "pict_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "byte_runs.h"
#include "filter_entry.h"

void PictWriter::PutPixMap(int64_t rowBytes, int16_t height, int16_t width, uint16_t packType, uint16_t pixelType,
                           uint16_t pixelSize, uint16_t cmpCount, uint16_t cmpSize) {
  // The top bit of rowBytes tells QuickDraw that a PixMap follows and not a one-bit BitMap: 64
  // bytes a row are written as 0x8040.
  PutWord(static_cast<uint16_t>(rowBytes | 0x8000));
  PutRect(OutputFrame{0, 0, height, width});
  PutWord(uint16_t{0});  // pmVersion
  PutWord(packType);
  PutLong(0);            // packSize
  PutLong(0x00480000u);  // hRes 72.0
  PutLong(0x00480000u);  // vRes 72.0
  PutWord(pixelType);
  PutWord(pixelSize);
  PutWord(cmpCount);
  PutWord(cmpSize);
  PutLong(0);  // planeBytes
  PutLong(0);  // pmTable
  PutLong(0);  // pmReserved
}

void PictWriter::PutColourTableHead(int entries) {
  PutLong(0);            // ctSeed
  PutWord(uint16_t{0});  // ctFlags
  // The table's size field holds the last index, not the count: 256 entries are written as 255.
  PutWord(static_cast<uint16_t>(entries - 1));
}

void PictWriter::PutBytes(const void *bytes, size_t n) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (n > 0) {
    if (count_ == kBufferSize) Flush();
    // Takes what fits in the room left: with 16380 bytes waiting, 10 more go in as 4, a flush,
    // then 6.
    size_t take = std::min<size_t>(n, kBufferSize - count_);
    std::memcpy(buffer_ + count_, p, take);
    count_ = static_cast<uint16_t>(count_ + take);
    p += take;
    n -= take;
  }
}

void PictWriter::Flush() {
  // An empty buffer must not reach FileWrite, where a write of no bytes cuts the file off, as
  // Rollback uses it.
  if (count_ == 0) return;
  FileWrite(output_, buffer_, count_);
  FileCheck(output_);
  filePosition_ += count_;
  count_ = 0;
}

// Drops what is still in the buffer, so a caller that wants those bytes in the file must flush
// first.
void PictWriter::OutputSeek(int64_t offset) {
  FileSeek(output_, static_cast<int32_t>(offset), 0);
  FileCheck(output_);
  filePosition_ = offset;
  count_ = 0;
}

// The position must not lie past OutputPosition(). With 16384 bytes in the file and 100 in the
// buffer, going back to 16400 leaves 16 in the buffer and touches no file.
void PictWriter::Rollback(int64_t position) {
  if (position >= filePosition_) {
    // Still in the buffer: only the bytes after it are dropped.
    count_ = static_cast<uint16_t>(position - filePosition_);
    return;
  }
  OutputSeek(position);
  FileWrite(output_, buffer_, 0);  // cuts the file off here
  FileCheck(output_);
}

namespace {

// The low word of the second option asks for a resolution; 0 leaves it to
// the picture.
uint16_t RequestedResolution() {
  const FilterParams *params = CurrentFilterParams();
  return params == nullptr ? uint16_t{0} : static_cast<uint16_t>(params->secondOption & 0xFFFF);
}

}  // namespace

// The metafile's own units per inch (or the one asked for), reduced only as
// far as every coordinate the drawing reaches still fits 16 bits.  A
// picture at 72 units per inch or coarser keeps the fixed grid.
uint16_t PictWriter::ChooseResolution(MetaReader &reader) const {
  const uint16_t requested = RequestedResolution();
  const double own = reader.unitsPerInch == 0 ? double{kFixedResolution} : static_cast<double>(reader.unitsPerInch);
  double wanted = requested != 0 ? static_cast<double>(requested) : own;
  if (wanted <= kFixedResolution) return kFixedResolution;
  const MetaReader::Reach r = reader.DrawingReach();
  const double reach = std::max({std::fabs(r.left), std::fabs(r.top), std::fabs(r.right), std::fabs(r.bottom)});
  if (reach * wanted / own > 32767.0) wanted = std::floor(32767.0 * own / reach);
  return static_cast<uint16_t>(std::max(wanted, double{kFixedResolution}));
}

void PictWriter::OpenOutput(HGLOBAL output, const int32_t *option, MetaReader &reader) {
  reader_ = &reader;
  output_ = output;
  FileDelete(output);
  FileCreate(output, MacCode("PICT"), MacCode("Anon"));
  FileOpen(output, kFileModeReadWrite);
  FileCheck(output);
  filePosition_ = 0;
  count_ = 0;

  const bool embedded = option != nullptr && (*option & kEmbeddedPicture) != 0;
  // The frame at 72 per inch is picFrame in both headers.
  OutputFrame at72 = reader.frame;
  resolution_ = kFixedResolution;
  if (!embedded) {
    for (int i = 0; i < 512; ++i) PutByte(0);
    at72 = OutputFrame{reader.ScaleTo72(reader.boundsTop), reader.ScaleTo72(reader.boundsLeft),
                       reader.ScaleTo72(reader.boundsBottom), reader.ScaleTo72(reader.boundsRight)};
    resolution_ = ChooseResolution(reader);
    const uint16_t r = resolution_;
    reader.frame = OutputFrame{reader.ScaleToResolution(reader.boundsTop, r),
                               reader.ScaleToResolution(reader.boundsLeft, r),
                               reader.ScaleToResolution(reader.boundsBottom, r),
                               reader.ScaleToResolution(reader.boundsRight, r)};
  }
  frame_ = reader.frame;
  pictureStart_ = OutputPosition();
  PutWord(uint16_t{0});  // picSize, patched at the end
  PutRect(at72);
  PutOpcode(pictop::kVersionOp);
  PutWord(uint16_t{0x02FF});
  PutOpcode(pictop::kHeaderOp);
  if (resolution_ == kFixedResolution) {
    for (int i = 0; i < 6; ++i) PutLong(0xFFFFFFFFu);
  } else {
    // The extended header: every opcode after it is in units of this
    // resolution, and the source rectangle is the frame in them.
    PutWord(uint16_t{0xFFFE});
    PutWord(uint16_t{0});
    PutLong(uint32_t{resolution_} << 16);  // hRes, Fixed
    PutLong(uint32_t{resolution_} << 16);  // vRes
    PutRect(frame_);
    PutLong(0);
  }
  PutOpcode(pictop::kDefHilite);
  // The extended form has no clip region: readers that know no resolution
  // (ImageMagick among them) take the clip rectangle for the picture's
  // size at 72 per inch, where picFrame tells them the truth.
  if (resolution_ != kFixedResolution) return;
  PutOpcode(pictop::kClip);
  PutWord(uint16_t{10});
  PutRect(frame_);
}

void PictWriter::FinishOutput(int16_t result) {
  if (result != kNoErr || output_ == 0) return;
  PutOpcode(pictop::kOpEndPic);
  // Everything must be in the file before the seek, which empties the buffer.
  Flush();
  const int64_t end = OutputPosition();
  OutputSeek(pictureStart_);
  // Only the low 16 bits of the size fit: a picture of 70000 bytes is marked 4464.
  PutWord(static_cast<uint16_t>(end - pictureStart_));
  Flush();
}

void PictWriter::Release() {
  if (polygonBlock != 0) BlockFree(polygonBlock);
  if (countsBlock != 0) BlockFree(countsBlock);
  // Cleared so that a second call frees nothing twice.
  polygonBlock = countsBlock = 0;
  DropScratchFile();
}

void PictWriter::DropScratchFile() { FileReleaseTemp(scratchFile); }

int16_t PictWriter::PenLength(int16_t n) const {
  // A point at any resolution, as a cosmetic pen has always been drawn.
  if (n == 0) return static_cast<int16_t>(std::max<long>(1, std::lround(resolution_ / double{kFixedResolution})));
  return std::max<int16_t>(1, reader_->RoundLength(n));
}

void PictWriter::SetPenSize(int16_t width, int16_t height) {
  // Most shapes ask for the pen the shape before asked for: its scaling is
  // worked out again only when the size or the heights it is scaled by (a
  // window record moves the bounds) have changed.
  const PenRequest request{width, height, reader_->boundsTop, reader_->boundsBottom, reader_->frame.top,
                           reader_->frame.bottom};
  if (penRequested_ && request == penRequest_) return;
  penRequested_ = true;
  penRequest_ = request;
  const int16_t v = PenLength(height);
  const int16_t h = PenLength(width);
  if (v == penV_ && h == penH_) return;
  PutOpcode(pictop::kPnSize);
  PutWord(v);
  PutWord(h);
  penV_ = v;
  penH_ = h;
}

void PictWriter::SetOvalSize(int16_t width, int16_t height) {
  const int16_t v = reader_->RoundLength(height);
  const int16_t h = reader_->RoundLength(width);
  if (v == ovalV_ && h == ovalH_) return;
  PutOpcode(pictop::kOvSize);
  PutWord(v);
  PutWord(h);
  ovalV_ = v;
  ovalH_ = h;
}

namespace {
void PutColour(PictWriter &w, uint16_t op, RgbColour c) {
  w.PutOpcode(op);
  w.PutWord(c.red);
  w.PutWord(c.green);
  w.PutWord(c.blue);
}
}  // namespace

void PictWriter::SetForeColour(RgbColour c) {
  if (c == fore_) return;
  PutColour(*this, pictop::kRgbFgCol, c);
  fore_ = c;
}

void PictWriter::SetBackColour(RgbColour c) {
  if (c == back_) return;
  PutColour(*this, pictop::kRgbBkCol, c);
  back_ = c;
}

void PictWriter::SetPenPattern(const uint8_t pattern[8]) {
  if (std::memcmp(pattern, pattern_, 8) == 0) return;
  PutOpcode(pictop::kPnPat);
  PutBytes(pattern, 8);
  std::memcpy(pattern_, pattern, 8);
}

bool PictWriter::TakeFillPixPattern(int32_t key) {
  if (key == fillPixPattern_) return false;
  // The key is recorded before the pattern is out, so a caller that is told true has to write it.
  fillPixPattern_ = key;
  return true;
}

void PictWriter::SetTextSize(int16_t size) {
  if (size == textSize_) return;
  ForceTextSize(size);
}

void PictWriter::ForceTextSize(int16_t size) {
  PutOpcode(pictop::kTxSize);
  PutWord(size);
  textSize_ = size;
}

void PictWriter::DrawLine(double x1, double y1, double x2, double y2) {
  DrawMappedLine(reader_->MapX(x1), reader_->MapY(y1), reader_->MapX(x2), reader_->MapY(y2));
}

void PictWriter::DrawMappedLineSlow(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
  if (v1 == penLocV_ && h1 == penLocH_) {
    PutOpcode(pictop::kLineFrom);
  } else {
    PutOpcode(pictop::kLine);
    PutWord(v1);
    PutWord(h1);
  }
  PutWord(v2);
  PutWord(h2);
  penLocV_ = v2;
  penLocH_ = h2;
}

namespace {

// Walks the PackBits packets of a row: a run of three or more equal bytes
// becomes a two-byte run packet, anything else a literal packet.
template <typename Emit>
void ForEachPacket(const uint8_t *row, uint16_t n, Emit emit) {
  uint16_t i = 0;
  while (i < n) {
    const auto r = static_cast<uint16_t>(RunLength(row, i, std::min<size_t>(n, size_t{i} + 128)));
    if (r >= 3) {
      emit(true, i, r);
      i = static_cast<uint16_t>(i + r);
      continue;
    }
    // A literal of up to 128 bytes, ended early where three equal bytes
    // begin.
    const size_t stop = std::min<size_t>(n, size_t{i} + 128);
    const auto k = static_cast<uint16_t>(FirstTriple(row, size_t{i} + 1, stop, n) - i);
    emit(false, i, k);
    i = static_cast<uint16_t>(i + k);
  }
}

}  // namespace

void PictWriter::PackRow(const uint8_t *row, uint16_t n) {
  if (n < 8) {
    PutBytes(row, n);
    return;
  }
  PackRowAlways(row, n, n > 250);
}

void PictWriter::PackRowAlways(const uint8_t *row, uint16_t n, bool wordCount) {
  // One pass into the packing buffer, then one copy; a row longer than the
  // buffer could take is counted first and written packet by packet.
  if (n <= kLongestPackedRow) {
    size_t k = 0;
    ForEachPacket(row, n, [&](bool run, uint16_t at, uint16_t length) {
      if (run) {
        // The flag byte of a run is 257 less its length, 254 for 3 and 129 for 128; a literal's is
        // its length less 1, 0 to 127.
        packed_[k++] = static_cast<uint8_t>(257 - length);
        packed_[k++] = row[at];
      } else {
        packed_[k++] = static_cast<uint8_t>(length - 1);
        std::memcpy(packed_ + k, row + at, length);
        k += length;
      }
    });
    // The packed length stands before the data, so the row is packed in full before any of it is
    // written.
    if (wordCount) {
      PutWord(static_cast<uint16_t>(k));
    } else {
      PutByte(static_cast<uint8_t>(k));
    }
    PutBytes(packed_, k);
    return;
  }
  uint32_t packed = 0;
  ForEachPacket(row, n, [&](bool run, uint16_t, uint16_t length) { packed += run ? 2u : 1u + length; });
  if (wordCount) {
    PutWord(static_cast<uint16_t>(packed));
  } else {
    PutByte(static_cast<uint8_t>(packed));
  }
  ForEachPacket(row, n, [&](bool run, uint16_t at, uint16_t length) {
    if (run) {
      PutByte(static_cast<uint8_t>(257 - length));
      PutByte(row[at]);
    } else {
      PutByte(static_cast<uint8_t>(length - 1));
      PutBytes(row + at, length);
    }
  });
}
