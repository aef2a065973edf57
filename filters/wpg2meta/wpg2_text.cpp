// Text: a text line gives the place, alignment and angle, the text data
// record after it the characters and the font, in the text stream's
// groups.
#include <algorithm>
#include <cstring>

#include "filter_entry.h"
#include "wpg2_import.h"

void TextLine() {
  Wpg2Import &s = gWpg2;
  s.object = wpg2::ReadObjectHeader(gWpg2Input);
  gWpg2Input.ReadWord();  // text flags
  s.textX = ReadCoordinate();
  s.textY = ReadCoordinate();
  s.textHorizontal = static_cast<uint8_t>(gWpg2Input.ReadByte());
  gWpg2Input.ReadByte();  // vertical alignment
  s.textAngle = static_cast<int16_t>(wpg2::ReadFixed(gWpg2Input));
  s.textPending = true;
}

namespace {

constexpr uint8_t kGroup = 0xD4;  // the font groups the writer puts
constexpr uint8_t kSizeGroup = 0x1B;
constexpr uint8_t kFaceGroup = 0x1A;
// The text stream's codes: characters below 0x80, one-byte functions up to
// 0xCF (0x80 and 0x81 are spaces, 0xCC ends the line), groups with a
// length word up to 0xEF, then functions of fixed lengths (0xF0: an
// extended character of four bytes).
constexpr int kFirstFunction = 0x80, kLastOneByteFunction = 0xCF, kLastGroup = 0xEF;
constexpr int kHardSpace = 0x81, kHardReturn = 0xCC, kExtendedCharacter = 0xF0;
// Attributes on and off: the code, the attribute, the code again.
constexpr int kAttributeOn = 0xF2, kAttributeOff = 0xF3;
constexpr int kBoldAttribute = 12, kItalicAttribute = 8, kUnderlineAttribute = 14;

// The record's bytes, taken from the input's buffer as far as it holds
// them and read from the input only past its end: a text is a few hundred
// bytes read one at a time.  The input refills exactly where it would for
// bytes read one by one, so the progress steps stay where they were.
class Stream {
 public:
  explicit Stream(int64_t end) : end_(end) { Take(); }
  ~Stream() { Give(); }
  int Next() { return next_ < limit_ ? *next_++ : NextFromInput(); }
  int Word() {
    if (limit_ - next_ >= 2) {
      next_ += 2;
      return next_[-2] | (next_[-1] << 8);
    }
    const int lo = Next(), hi = Next();
    return lo < 0 || hi < 0 ? -1 : lo | (hi << 8);
  }
  void SkipWords(int words) {
    for (int i = 0; i < words; ++i) Word();
  }
  // The characters that follow (up to `room` of them), taken at once as
  // far as the buffer holds them: the bulk of a text.
  int32_t Characters(uint8_t *to, int32_t room) {
    const uint8_t *from = next_;
    const uint8_t *stop = from + std::min<int64_t>(limit_ - from, room);
    while (from < stop && IsCharacter(*from)) *to++ = *from++;
    const auto n = static_cast<int32_t>(from - next_);
    next_ = from;
    return n;
  }
  static bool IsCharacter(int c) { return c >= 0x21 && c < kFirstFunction; }
  int64_t Position() const { return gWpg2Input.InputPosition() + (next_ - taken_); }
  // Goes on at `offset` of the input, forward or back.
  void MoveTo(int64_t offset) {
    Give();
    const int64_t here = gWpg2Input.InputPosition();
    if (here < offset) gWpg2Input.Skip(offset - here);
    else if (here > offset) gWpg2Input.InputSeek(static_cast<int32_t>(offset));
    Take();
  }

 private:
  void Take() {
    size_t buffered = 0;
    taken_ = next_ = gWpg2Input.Buffered(&buffered);
    const int64_t left = std::max<int64_t>(0, end_ - gWpg2Input.InputPosition());
    limit_ = next_ + std::min<int64_t>(left, static_cast<int64_t>(buffered));
  }
  // What was taken is handed back to the input as read.
  void Give() {
    gWpg2Input.Consume(static_cast<size_t>(next_ - taken_));
    taken_ = next_;
  }
  int NextFromInput() {
    Give();
    if (gWpg2Input.InputPosition() >= end_) return -1;
    const int c = gWpg2Input.ReadByte();
    Take();
    return c;
  }

  int64_t end_;
  const uint8_t *taken_ = nullptr, *next_ = nullptr, *limit_ = nullptr;
};

}  // namespace

// The characters go out as one text record with the font the stream
// names: its size (in thirds of a unit) as the character height, its face.
void DrawText(int64_t end) {
  Wpg2Import &s = gWpg2;
  if (!s.textPending) return;
  s.textPending = false;
  const int64_t length = end - gWpg2Input.InputPosition();
  if (length <= 0) return;
  const int32_t capacity = static_cast<int32_t>(std::min<int64_t>(length, 32766));
  // The block is kept from text to text, and grows for a longer one.
  if (s.textBlock == 0 || BlockLength(s.textBlock) < capacity) {
    if (s.textBlock != 0) BlockFree(s.textBlock);
    s.textBlock = BlockNew(capacity);
    ThrowIfZero(s.textBlock);
  }
  uint8_t *text = BlockLock(s.textBlock);
  int32_t n = 0;
  int16_t height = 0;
  char face[32] = {};
  bool bold = false, italic = false, underline = false;
  Stream in(end);
  for (int c = in.Next(); c >= 0 && n < capacity; c = in.Next()) {
    if (Stream::IsCharacter(c)) {
      text[n++] = static_cast<uint8_t>(c);
      n += in.Characters(text + n, capacity - n);
    } else if (c == kFirstFunction || c == kHardSpace || c == 0xA0) {
      text[n++] = ' ';
    } else if (c == kHardReturn) {
      break;
    } else if (c <= kLastOneByteFunction) {
      // control codes and other one-byte functions: nothing to draw
    } else if (c <= kLastGroup) {
      const int sub = in.Next(), size = in.Word();
      if (size < 4) break;
      const int64_t groupEnd = in.Position() + size - 4;
      if (c == kGroup && sub == kSizeGroup && size >= 12) {
        in.SkipWords(3);  // 80 01, 0, 8
        const int thirds = in.Word();
        if (thirds > 0) height = static_cast<int16_t>(thirds / 3);
      } else if (c == kGroup && sub == kFaceGroup && size >= 44) {
        in.SkipWords(7 + 12);  // the group's head, the descriptor's fixed part
        for (size_t i = 0; i + 1 < sizeof face; ++i) {
          const int ch = in.Word();
          if (ch <= 0 || in.Position() > groupEnd) break;
          face[i] = static_cast<char>(ch < 0x80 ? ch : '?');
        }
      }
      if (groupEnd > end) break;
      in.MoveTo(groupEnd);
    } else if (c == kAttributeOn || c == kAttributeOff) {
      // The metafile's text record has one font: what a line switches on
      // anywhere holds for all of it.
      const int attribute = in.Next();
      in.Next();
      if (c == kAttributeOn) {
        if (attribute == kBoldAttribute) bold = true;
        if (attribute == kItalicAttribute) italic = true;
        if (attribute == kUnderlineAttribute) underline = true;
      }
    } else if (c == kExtendedCharacter) {
      in.Next(), in.Next(), in.Next();  // character, set, closing code
      text[n++] = '?';
    } else {
      break;  // a fixed-length function this reader does not know
    }
  }
  if (n > 0) {
    const int16_t alignment = s.textHorizontal == 1 ? 6 : s.textHorizontal == 2 ? 2 : 0;
    if (alignment != s.textAlignment) {
      MetaWordRecord(gMeta, metarecord::kSetTextAlign, static_cast<uint16_t>(alignment));
      s.textAlignment = alignment;
    }
    MetaFont font{};
    font.height = static_cast<int16_t>(-height);
    font.escapement = font.orientation = static_cast<int16_t>(s.textAngle * 10);
    font.weight = bold ? 700 : 400;
    font.italic = italic ? 1 : 0;
    font.underline = underline ? 1 : 0;
    // A symbol face draws its own characters only under its character set.
    if (std::strcmp(face, "Symbol") == 0) font.charSet = 2;
    std::memcpy(font.faceName, face[0] != 0 ? face : "Helv", face[0] != 0 ? sizeof face - 1 : 5);
    gMeta.font = font;
    MetaSwapFont(gMeta);
    // The text line's point is the top of its text, where the metafile's
    // text is placed too.
    const int16_t top = static_cast<int16_t>(-s.textY);
    const int32_t padded = (n + 1) & ~1;
    MetaBeginRecord(gMeta, static_cast<uint32_t>(padded / 2 + 6), metarecord::kTextOut);
    MetaPutWord(gMeta, static_cast<uint16_t>(n));
    MetaPutBytes(gMeta, text, n);
    if (padded != n) MetaPutByte(gMeta, 0);
    MetaPutWord(gMeta, static_cast<uint16_t>(top));
    MetaPutWord(gMeta, static_cast<uint16_t>(s.textX));
  }
}
