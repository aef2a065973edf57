// The buffered input every filter reads through: 512 bytes at a time from a
// file object, with the progress step after each refill.  Running out of
// input ends the conversion with the file layer's code (-39 at the end of the
// file), so no reader can spin on a file that lacks its end record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_layer.h"

class ByteSource {
 public:
  static constexpr uint16_t kBufferSize = 512;

  // Where a refill stands for the progress step.  `bufferStart` is the file
  // offset of the refilled buffer, `bufferEnd` the offset just past it.
  using ProgressRule = int64_t (*)(int64_t bufferStart, int64_t bufferEnd);
  static int64_t AtBufferStart(int64_t bufferStart, int64_t) { return bufferStart; }
  static int64_t AtBufferEnd(int64_t, int64_t bufferEnd) { return bufferEnd; }

  // Opens the input read-only, FileCheck, and takes its size as the progress
  // denominator.  Nothing is read yet.
  void Open(HGLOBAL file, ProgressRule rule = AtBufferStart);
  void Close();

  HGLOBAL file() const { return file_; }
  int32_t size() const { return size_; }
  void setProgressRule(ProgressRule rule) { rule_ = rule; }

  // Next byte 0..255; ends the conversion when none can be had.
  int ReadByte() {
    if (index_ < count_) return window()[index_++];
    return Refill();
  }
  // Next byte, or -1 at the end of the input (for readers whose format may
  // end without a terminator).
  int TryReadByte() {
    if (index_ < count_) return window()[index_++];
    return TryReadByteSlow();
  }
  bool AtEnd() { return TryPeek() < 0; }

  int16_t ReadWord() {  // little-endian
    if (count_ - index_ >= 2) {  // the common case: both bytes are buffered
      const uint8_t *p = window() + index_;
      const uint16_t w = static_cast<uint16_t>(p[0] | (p[1] << 8));
      index_ = static_cast<uint16_t>(index_ + 2);
      return static_cast<int16_t>(w);
    }
    return ReadWordSlow();
  }
  int32_t ReadLong() {  // little-endian
    if (count_ - index_ >= 4) {
      const int32_t l = GetLE32(window() + index_);
      index_ = static_cast<uint16_t>(index_ + 4);
      return l;
    }
    return ReadLongSlow();
  }
  int16_t ReadWordBE() {  // big-endian
    if (count_ - index_ >= 2) {
      const int16_t w = GetBE16(window() + index_);
      index_ = static_cast<uint16_t>(index_ + 2);
      return w;
    }
    return ReadWordBESlow();
  }
  int32_t ReadLongBE();  // big-endian
  void ReadBytes(void *destination, size_t count);
  void Skip(int64_t count);          // reads through the buffer, so progress keeps running
  void SkipWords(int32_t words) { if (words > 0) Skip(int64_t{words} * 2); }
  // Skips without a progress step at the refills on the way, for bytes that
  // a later pass reads and reports; returns how many were passed over so
  // the caller can leave them out of its progress.
  int64_t SkipUnreported(int64_t count);
  // An RGBQUAD entry (blue, green, red, reserved) as a COLORREF.
  int32_t ReadQuadColour();

  // The bytes already in the buffer past the read position (none once it is
  // used up), for readers that scan many bytes at a time; Consume takes
  // `count` of them, at most as many as Buffered gave.  The next ReadByte
  // then refills as usual, so the progress step keeps its rhythm.
  const uint8_t *Buffered(size_t *count) const {
    *count = static_cast<size_t>(count_ - index_);
    return window() + index_;
  }
  void Consume(size_t count) { index_ = static_cast<uint16_t>(index_ + count); }

  // File offset of the next byte to be delivered.
  int64_t InputPosition() const { return bufferStart_ + index_; }
  void InputSeek(int32_t offset);

  // Reads `file` (open, from its start) in place of the input, so that a
  // record rewritten there reaches the readers of the record it stands
  // for; its bytes are no part of the input's progress.  Resume goes back
  // to the input at `offset`.
  void Divert(HGLOBAL file);
  void Resume(int32_t offset);

 private:
  int Refill();
  int16_t ReadWordSlow();
  int32_t ReadLongSlow();
  int16_t ReadWordBESlow();
  int TryPeek();
  int TryReadByteSlow();
  bool FillBuffer();  // false when no byte came

  HGLOBAL file_ = 0;
  int32_t size_ = 0;
  ProgressRule rule_ = AtBufferStart;
  int64_t bufferStart_ = 0;  // file offset of the window's first byte
  uint16_t index_ = 0;
  uint16_t count_ = 0;
  int16_t endCode_ = 0;  // why the last refill gave nothing
  bool quiet_ = false;   // no progress step while set
  HGLOBAL input_ = 0;    // the input while another file is read in its place
  // The 512-byte buffer is a window that moves through a larger read-ahead
  // block: the reader and the progress step see 512-byte refills, the file
  // sees one read per block.  The window is an offset, not a pointer, so the
  // source may live in a movable block.
  static constexpr uint16_t kReadAhead = 64 * kBufferSize;
  const uint8_t *window() const { return readAhead_ + aheadStart_; }
  uint16_t aheadStart_ = 0;  // where the window starts in readAhead_
  uint16_t aheadCount_ = 0;  // bytes in readAhead_
  bool aheadAtEnd_ = false;  // the last read of the file came up short
  int64_t lastSeek_ = -1;    // the offset of the last InputSeek, -1 before one
  uint8_t readAhead_[kReadAhead];
};
