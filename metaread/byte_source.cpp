#include "byte_source.h"

#include <algorithm>
#include <cstring>

#include "filter_entry.h"

void ByteSource::Open(HGLOBAL file, ProgressRule rule) {
  file_ = file;
  rule_ = rule;
  size_ = 0;
  bufferStart_ = 0;
  index_ = count_ = 0;
  aheadStart_ = aheadCount_ = 0;
  aheadAtEnd_ = false;
  lastSeek_ = -1;
  endCode_ = kNoErr;
  quiet_ = false;
  input_ = 0;
  FileOpen(file, kFileModeRead);
  FileCheck(file);
  size_ = FileSize(file);
  if (size_ < 0) ThrowError(kIoError);
}

void ByteSource::Close() {
  if (file_ != 0 && FileIsOpen(file_)) FileClose(file_);
}

bool ByteSource::FillBuffer() {
  bufferStart_ += count_;
  aheadStart_ = static_cast<uint16_t>(aheadStart_ + count_);
  index_ = 0;
  count_ = 0;
  uint16_t remaining = static_cast<uint16_t>(aheadCount_ - aheadStart_);
  // Top the block up whenever a full 512-byte window no longer fits, so every
  // refill but the last one of the file is exactly 512 bytes, as if the file
  // were read 512 bytes at a time.
  if (remaining == 0 || (remaining < kBufferSize && !aheadAtEnd_)) {
    std::memmove(readAhead_, readAhead_ + aheadStart_, remaining);
    aheadStart_ = 0;
    aheadCount_ = remaining;
    const uint16_t want = static_cast<uint16_t>(kReadAhead - remaining);
    int32_t n = FileRead(file_, readAhead_ + remaining, want);
    if (n > 0) {
      aheadCount_ = static_cast<uint16_t>(aheadCount_ + n);
      aheadAtEnd_ = n < want;
      endCode_ = kNoErr;
    } else {
      aheadAtEnd_ = true;
      endCode_ = remaining > 0 ? kNoErr : n < 0 ? static_cast<int16_t>(n) : kEndOfFile;
    }
  }
  remaining = static_cast<uint16_t>(aheadCount_ - aheadStart_);
  count_ = remaining < kBufferSize ? remaining : kBufferSize;
  if (!quiet_ && input_ == 0) ReportProgress(rule_(bufferStart_, bufferStart_ + count_), size_);
  return count_ > 0;
}

int ByteSource::Refill() {
  if (!FillBuffer()) ThrowError(endCode_);
  return window()[index_++];
}

int ByteSource::TryPeek() {
  if (index_ < count_) return window()[index_];
  // index_ stays put, so AtEnd can look for more input without losing a byte.
  return FillBuffer() ? window()[index_] : -1;
}

int ByteSource::TryReadByteSlow() {
  int b = TryPeek();
  if (b >= 0) ++index_;
  return b;
}

int16_t ByteSource::ReadWordSlow() {
  int lo = ReadByte();
  int hi = ReadByte();
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

int32_t ByteSource::ReadLongSlow() {
  // The uint16_t cast keeps a low word such as 0x8000 from sign-extending into the upper half.
  uint32_t lo = static_cast<uint16_t>(ReadWord());
  uint32_t hi = static_cast<uint16_t>(ReadWord());
  return static_cast<int32_t>(lo | (hi << 16));
}

int16_t ByteSource::ReadWordBESlow() {
  int hi = ReadByte();
  int lo = ReadByte();
  return static_cast<int16_t>(static_cast<uint16_t>((hi << 8) | lo));
}

int32_t ByteSource::ReadLongBE() {
  uint32_t hi = static_cast<uint16_t>(ReadWordBE());
  uint32_t lo = static_cast<uint16_t>(ReadWordBE());
  return static_cast<int32_t>((hi << 16) | lo);
}

void ByteSource::ReadBytes(void *destination, size_t count) {
  auto *out = static_cast<uint8_t *>(destination);
  while (count > 0) {
    // A request may span several windows. If the input ends midway, the bytes copied so far stay
    // in destination.
    if (index_ >= count_ && !FillBuffer()) ThrowError(endCode_);
    size_t take = count_ - index_;
    if (take > count) take = count;
    std::memcpy(out, window() + index_, take);
    index_ = static_cast<uint16_t>(index_ + take);
    out += take;
    count -= take;
  }
}

void ByteSource::Skip(int64_t count) {
  while (count > 0) {
    if (index_ >= count_ && !FillBuffer()) ThrowError(endCode_);
    int64_t take = count_ - index_;
    if (take > count) take = count;
    index_ = static_cast<uint16_t>(index_ + take);
    count -= take;
  }
}

int64_t ByteSource::SkipUnreported(int64_t count) {
  if (count <= 0) return 0;
  quiet_ = true;
  struct Loud {  // also when the skip runs off the end
    bool &quiet;
    ~Loud() { quiet = false; }
  } loud{quiet_};
  Skip(count);
  return count;
}

int32_t ByteSource::ReadQuadColour() {
  uint8_t q[4];
  ReadBytes(q, 4);
  // Bytes 10 20 30 00 (hex) become 0x00102030: red lands in the low byte and the reserved byte is
  // dropped.
  return static_cast<int32_t>(uint32_t{q[2]} | (uint32_t{q[1]} << 8) | (uint32_t{q[0]} << 16));
}

void ByteSource::InputSeek(int32_t offset) {
  // A seek that lands inside the block already read costs no file access:
  // readers of bottom-up bitmaps seek once a row.
  const int64_t aheadBase = bufferStart_ - aheadStart_;
  if (offset >= aheadBase && offset < aheadBase + aheadCount_) {
    aheadStart_ = static_cast<uint16_t>(offset - aheadBase);
  } else if (aheadCount_ > 0 && offset < aheadBase && aheadBase - offset < kReadAhead) {
    // Just before the block: a reader walking backwards.  Read the block that
    // ends with what it reads from here (as far as its last step back, at
    // least this window), so the next steps back are inside it too.
    const int64_t step = lastSeek_ > offset ? lastSeek_ - offset : 0;
    const int64_t reach = std::clamp<int64_t>(step, kBufferSize, kReadAhead);
    const int64_t base = std::max<int64_t>(0, int64_t{offset} + reach - kReadAhead);
    FileSeek(file_, static_cast<int32_t>(base), 0);
    FileCheck(file_);
    int32_t n = FileRead(file_, readAhead_, kReadAhead);
    if (n < 0) ThrowError(static_cast<int16_t>(n));
    aheadCount_ = static_cast<uint16_t>(n);
    aheadAtEnd_ = n < kReadAhead;
    aheadStart_ = static_cast<uint16_t>(offset - base);
  } else {
    FileSeek(file_, offset, 0);
    FileCheck(file_);
    aheadStart_ = aheadCount_ = 0;
    aheadAtEnd_ = false;
  }
  bufferStart_ = offset;
  lastSeek_ = offset;
  index_ = 0;
  count_ = 0;
}

void ByteSource::Divert(HGLOBAL file) {
  input_ = file_;
  file_ = file;
  aheadStart_ = aheadCount_ = 0;
  InputSeek(0);
}

void ByteSource::Resume(int32_t offset) {
  file_ = input_;
  input_ = 0;
  aheadStart_ = aheadCount_ = 0;
  InputSeek(offset);
}
