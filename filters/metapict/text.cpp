// Text: fonts become QuickDraw text settings when they are created; text
// records become LongText, placed by an estimate of the text's width.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mac_roman.h"
#include "pict_translation.h"

namespace {

bool FaceStartsWith(const FontRecord &font, const char *prefix) {
  return std::memcmp(font.faceName, prefix, 3) == 0;
}

uint8_t FaceStyle(const FontRecord &font) {
  uint8_t style = 0;
  if (font.weight >= 600) style |= 1;
  if (font.italic != 0) style |= 2;
  if (font.underline != 0) style |= 4;
  return style;
}

int16_t ScaledTextSize(const MetaReader &reader, const FontRecord &font) {
  return reader.RoundLength(std::fabs(static_cast<double>(font.height)));
}

constexpr uint8_t kAnsiCharacterSet = 0;
constexpr int16_t kSymbolFontNumber = 23;

// Metafile text in the ANSI set is Windows-1252 and PICT text Mac OS Roman;
// a symbol font's bytes are glyph numbers, and other sets are not 1252, so
// those pass as they are.  Without a font the stock one is ANSI.
bool TranslatesText(const FontRecord *font) {
  return font == nullptr || (font->characterSet == kAnsiCharacterSet && PictFontNumber(*font) != kSymbolFontNumber);
}

void ToMacRoman(uint8_t *text, size_t n) {
  for (size_t i = 0; i < n; ++i) text[i] = Windows1252ToMacRoman(text[i]);
}

}  // namespace

int16_t PictFontNumber(const FontRecord &font) {
  if (FaceStartsWith(font, "Tim") || FaceStartsWith(font, "DUT")) return 20;
  if (FaceStartsWith(font, "Ari") || FaceStartsWith(font, "SWI")) return 21;
  if (FaceStartsWith(font, "Sym")) return 23;
  switch (font.pitchAndFamily) {
    case 0x10: return 20;
    case 0x30: return 4;
    case 0x40: return 0;
    case 0x50: return 23;
    default: return 21;
  }
}

void PictTranslation::FontCreated(const FontRecord &font) {
  writer_.ForceTextSize(ScaledTextSize(reader_, font));
  writer_.PutOpcode(pictop::kTxFace);
  writer_.PutByte(FaceStyle(font));
  const int16_t number = PictFontNumber(font);
  writer_.PutOpcode(pictop::kTxFont);
  writer_.PutWord(number);
  // The face name beside the number, for readers that do not know what
  // family the number stands for.
  uint8_t name[kFaceNameLength];
  const auto n = static_cast<uint8_t>(strnlen(font.faceName, kFaceNameLength));
  if (n == 0) return;
  std::memcpy(name, font.faceName, n);
  if (TranslatesText(&font)) ToMacRoman(name, n);
  writer_.PutOpcode(pictop::kFontName);
  writer_.PutWord(static_cast<uint16_t>(2 + 1 + n));
  writer_.PutWord(number);
  writer_.PutByte(n);
  writer_.PutBytes(name, n);
}

void PictTranslation::TextSetUp() {
  if (const FontRecord *font = reader_.SelectedFont()) writer_.SetTextSize(ScaledTextSize(reader_, *font));
  writer_.SetForeColour(ColourRefToRGB(reader_.dc().textColour));
}

void PictTranslation::ReadText(int16_t count, uint8_t text[255], uint8_t *kept) {
  ByteSource &in = reader_.source();
  const int32_t total = std::max<int16_t>(count, 0);
  const int32_t n = std::min<int32_t>(total, 255);
  in.ReadBytes(text, static_cast<size_t>(n));
  if (TranslatesText(reader_.SelectedFont())) ToMacRoman(text, static_cast<size_t>(n));
  in.Skip(total - n);
  if (total & 1) in.ReadByte();
  *kept = static_cast<uint8_t>(n);
}

int32_t PictTranslation::EstimatedWidth(uint8_t n) const {
  // The width is estimated in 32 bits: a long string in a large size must
  // not wrap round to a small or negative width.
  return static_cast<int32_t>(std::trunc(static_cast<double>(int32_t{n} * writer_.textSize()) * 0.5));
}

void PictTranslation::PutText(int16_t x, int16_t y, const uint8_t *text, uint8_t n) {
  const int32_t w = EstimatedWidth(n);
  const MetaPoint at = reader_.TextReference(x, y, reader_.MetafileLengthX(w));
  int16_t v = reader_.MapY(at.y), h = reader_.MapX(at.x);
  const int16_t t = writer_.textSize();
  const int16_t align = reader_.dc().textAlignment;
  const FontRecord *font = reader_.SelectedFont();
  const int32_t tenths = font == nullptr ? 0 : font->escapement % 3600;
  if (tenths != 0) {
    PutRotatedText(h, v, w, tenths, text, n);
    return;
  }
  if ((align & 8) == 0) v = static_cast<int16_t>(static_cast<uint16_t>(v + t));
  if ((align & 6) == 6) {
    h = static_cast<int16_t>(static_cast<uint32_t>(h - w / 2));
  } else if ((align & 2) != 0) {
    h = static_cast<int16_t>(static_cast<uint32_t>(h - w));
  }
  writer_.PutOpcode(pictop::kLongText);
  writer_.PutWord(v);
  writer_.PutWord(h);
  writer_.PutByte(n);
  writer_.PutBytes(text, n);
}

// Text at an angle: QuickDraw draws text level, so it is framed by the
// picture comments that Macintosh applications read for rotated text
// (TextBegin with the angle, TextCenter naming the text's own origin as
// the centre of the turn, TextEnd).  The level text starts where the
// source's rotated text starts, its alignment applied along the text's
// direction, so that a reader that ignores the comments still draws it in
// the right place and one that follows them turns it about that point.
void PictTranslation::PutRotatedText(int16_t h, int16_t v, int32_t w, int32_t tenths, const uint8_t *text, uint8_t n) {
  constexpr double kPi = 3.1415926535;
  const double angle = tenths / 10.0;  // counterclockwise, as the metafile's
  const double c = std::cos(angle * kPi / 180.0), s = std::sin(angle * kPi / 180.0);
  const int16_t align = reader_.dc().textAlignment;
  // Along the text (the output's y grows downward) and across it.
  double along = 0, across = 0;
  if ((align & 6) == 6) {
    along = -w / 2.0;
  } else if ((align & 2) != 0) {
    along = -w;
  }
  if ((align & 8) == 0) across = writer_.textSize();
  const int16_t hs = TruncateTo16(h + along * c + across * s);
  const int16_t vs = TruncateTo16(v - along * s + across * c);
  // The comments' angle runs clockwise, in whole degrees and in 16.16.
  double clockwise = std::fmod(360.0 - angle, 360.0);
  if (clockwise < 0) clockwise += 360.0;
  writer_.PutOpcode(pictop::kLongComment);
  writer_.PutWord(pictcomment::kTextBegin);
  writer_.PutWord(uint16_t{10});
  writer_.PutByte(1);  // left justified: the text starts at its origin
  writer_.PutByte(0);  // not flipped
  writer_.PutWord(static_cast<int16_t>(std::lround(clockwise) % 360));
  writer_.PutByte(0);
  writer_.PutByte(0);
  writer_.PutLong(static_cast<uint32_t>(std::lround(clockwise * 65536.0)));
  writer_.PutOpcode(pictop::kLongComment);
  writer_.PutWord(pictcomment::kTextCenter);
  writer_.PutWord(uint16_t{8});
  writer_.PutLong(0);  // the centre's offset from the origin, 16.16
  writer_.PutLong(0);
  writer_.PutOpcode(pictop::kLongText);
  writer_.PutWord(vs);
  writer_.PutWord(hs);
  writer_.PutByte(n);
  writer_.PutBytes(text, n);
  writer_.PutOpcode(pictop::kShortComment);
  writer_.PutWord(pictcomment::kTextEnd);
}

void PictTranslation::TextOut() {
  ByteSource &in = reader_.source();
  TextSetUp();
  const int16_t count = in.ReadWord();
  uint8_t text[255];
  uint8_t n = 0;
  ReadText(count, text, &n);
  const int16_t y = in.ReadWord();
  const int16_t x = in.ReadWord();
  PutText(x, y, text, n);
}

void PictTranslation::ExtTextOut(int32_t sizeWords) {
  ByteSource &in = reader_.source();
  TextSetUp();
  const int16_t y = in.ReadWord();
  const int16_t x = in.ReadWord();
  const int16_t count = in.ReadWord();
  const int16_t options = in.ReadWord();
  int64_t wordsLeft = int64_t{sizeWords} - 7;
  if (options != 0) {
    in.SkipWords(4);  // the clipping rectangle is not used
    wordsLeft = int64_t{sizeWords} - 11;
  }
  uint8_t text[255];
  uint8_t n = 0;
  ReadText(count, text, &n);
  int64_t spacing = wordsLeft - (int64_t{std::max<int16_t>(count, 0)} + 1) / 2;
  // A spacing array gives each character's advance: equation editors set
  // every glyph by it.
  int16_t dx[255];
  const bool spaced = n > 0 && spacing >= n;
  if (spaced) {
    for (int i = 0; i < n; ++i) dx[i] = in.ReadWord();
    spacing -= n;
  }
  if (spacing > 0) in.Skip(spacing * 2);
  if (spaced) {
    PutSpacedText(x, y, text, n, dx);
  } else {
    PutText(x, y, text, n);
  }
}

void PictTranslation::PutSpacedText(int16_t x, int16_t y, const uint8_t *text, uint8_t n, const int16_t *dx) {
  // The text's width is the sum of the advances, in metafile units.
  double width = 0;
  for (int i = 0; i < n; ++i) width += dx[i];
  const MetaPoint at = reader_.TextReference(x, y, width);
  int16_t v = reader_.MapY(at.y);
  const int16_t align = reader_.dc().textAlignment;
  if ((align & 8) == 0) v = static_cast<int16_t>(static_cast<uint16_t>(v + writer_.textSize()));
  // Characters run to the right on the output, toward smaller metafile x
  // where the window turns the x axis round.
  const double along = reader_.xSign;
  double start = at.x;
  if ((align & 6) == 6) {
    start -= along * width / 2;
  } else if ((align & 2) != 0) {
    start -= along * width;
  }
  // Each character where its advance puts it: the first as LongText, the
  // next ones as DHText from the one before where that step fits a byte.
  double offset = 0;
  int16_t last = 0;
  for (int i = 0; i < n; ++i) {
    const int16_t h = reader_.MapX(start + along * offset);
    const int32_t dh = int32_t{h} - last;
    if (i > 0 && dh >= 0 && dh <= 255) {
      writer_.PutOpcode(pictop::kDHText);
      writer_.PutByte(static_cast<uint8_t>(dh));
    } else {
      writer_.PutOpcode(pictop::kLongText);
      writer_.PutWord(v);
      writer_.PutWord(h);
    }
    writer_.PutByte(1);
    writer_.PutByte(text[i]);
    last = h;
    offset += dx[i];
  }
}
