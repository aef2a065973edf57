// Text: each text record becomes a text element in the font's family,
// size, weight, slant, decoration and colour, turned by its escapement,
// with each character where the record's spacing puts it.  The bytes are
// translated from the font's character set into UTF-8.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

#include "filter_entry.h"
#include "svg_translation.h"
#include "wpg_text.h"

namespace {

constexpr uint16_t kEtoOpaque = 0x0002, kEtoClipped = 0x0004;
constexpr int16_t kTextBottom = 0x0008, kTextBaseline = 0x0018;
constexpr uint8_t kSymbolSet = 2;

// How far the baseline lies below the top of a line and above its bottom,
// in ems: the usual proportions of the faces text is set in.
constexpr double kAscent = 0.9, kDescent = 0.2;
// A positive font height is the height of the character cell, which holds
// the em and the leading above it.
constexpr double kCellPerEm = 1.15;

// The converter's name for a metafile character set.
const char *SetName(int16_t set) {
  switch (set) {
    case 77: return "MACINTOSH";
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "JOHAB";
    case 134: return "GBK";
    case 136: return "BIG5";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 255: return "CP437";
    default: return "CP1252";  // ANSI, the default set and the unknown ones
  }
}

bool TwoByteSet(int16_t set) { return set == 128 || set == 129 || set == 130 || set == 134 || set == 136; }

// The Symbol face itself: its bytes are its own glyphs, which Unicode has.
// Other fonts of the symbol set (dingbats) keep their bytes in the
// private area that the fonts themselves map them to.
bool SymbolFace(const FontRecord &font) {
  static constexpr char kName[] = "symbol";
  for (int i = 0; i < 6; ++i)
    if (std::tolower(static_cast<unsigned char>(font.faceName[i])) != kName[i]) return false;
  return font.faceName[6] == 0 || (6 < kFaceNameLength && font.faceName[6] == ' ');
}

enum class TextSet { Symbol, Private, Converted };

TextSet SetOf(const FontRecord *font) {
  if (font == nullptr) return TextSet::Converted;
  if (SymbolFace(*font)) return TextSet::Symbol;
  if (font->characterSet == kSymbolSet) return TextSet::Private;
  return TextSet::Converted;
}

size_t PutUtf8(uint32_t code, char *out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | code >> 12);
  out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

}  // namespace

void ReleaseConverter(void *converter) {
  if (converter != nullptr) iconv_close(static_cast<iconv_t>(converter));
}

bool SvgTranslation::OpenConverter(int16_t set) {
  if (s_.converter != nullptr && s_.converterSet == set) return true;
  ReleaseConverter(s_.converter);
  s_.converter = nullptr;
  iconv_t c = iconv_open("UTF-8", SetName(set));
  // A system without the set's tables still has the Windows Latin one.
  if (c == reinterpret_cast<iconv_t>(-1)) c = iconv_open("UTF-8", "CP1252");
  if (c == reinterpret_cast<iconv_t>(-1)) return false;
  s_.converter = c;
  s_.converterSet = set;
  return true;
}

int SvgTranslation::CharacterLength(const FontRecord *font, const uint8_t *bytes, int32_t n) {
  if (font == nullptr || SetOf(font) != TextSet::Converted || !TwoByteSet(font->characterSet) || n < 2) return 1;
  const uint8_t lead = bytes[0];
  const bool twoBytes = font->characterSet == 128 ? (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)
                                                   : lead >= 0x81 && lead <= 0xFE;
  return twoBytes ? 2 : 1;
}

void SvgTranslation::PutText(const FontRecord *font, const uint8_t *bytes, int32_t n) {
  char out[1024];
  const TextSet set = SetOf(font);
  if (set != TextSet::Converted) {
    size_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t code = set == TextSet::Symbol ? SymbolToUnicode(bytes[i]) : 0xF000u + bytes[i];
      if (code != 0) k += PutUtf8(code, out + k);
      if (k > sizeof out - 4) {
        w_.PutEscaped(std::string_view(out, k));
        k = 0;
      }
    }
    w_.PutEscaped(std::string_view(out, k));
    return;
  }
  // Every set here keeps ASCII as it is: text of nothing else needs no
  // converter.
  if (std::all_of(bytes, bytes + n, [](uint8_t c) { return c < 0x80; })) {
    w_.PutEscaped(std::string_view(reinterpret_cast<const char *>(bytes), static_cast<size_t>(n)));
    return;
  }
  const int16_t characterSet = font == nullptr ? 0 : font->characterSet;
  if (!OpenConverter(characterSet)) {
    // No converter at all: ASCII is the same in every set.
    for (int32_t i = 0; i < n; ++i)
      if (bytes[i] < 0x80) w_.PutEscaped(std::string_view(reinterpret_cast<const char *>(bytes + i), 1));
    return;
  }
  auto c = static_cast<iconv_t>(s_.converter);
  iconv(c, nullptr, nullptr, nullptr, nullptr);
  char *in = reinterpret_cast<char *>(const_cast<uint8_t *>(bytes));
  size_t left = static_cast<size_t>(n);
  while (left > 0) {
    char *to = out;
    size_t room = sizeof out;
    const size_t r = iconv(c, &in, &left, &to, &room);
    w_.PutEscaped(std::string_view(out, static_cast<size_t>(to - out)));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EILSEQ) {
      // A byte with no character in the set is left out.
      ++in;
      --left;
      continue;
    }
    break;  // a character cut off at the end
  }
}

void SvgTranslation::PutFont(const FontRecord *font, double size) {
  w_.Put(" font-family=\"");
  if (font != nullptr && font->faceName[0] != 0) {
    // The face in quotes, without what would end the quotes.
    char face[kFaceNameLength];
    size_t n = 0;
    for (int i = 0; i < kFaceNameLength && font->faceName[i] != 0; ++i) {
      const char c = font->faceName[i];
      if (c != '\'' && c != '"' && c != '\\' && c != ';') face[n++] = c;
    }
    w_.Put('\'');
    FontRecord faceFont = *font;
    // A symbol font's name is plain Latin text.
    if (SetOf(font) != TextSet::Converted) faceFont.characterSet = 0;
    const TextSet set = SetOf(&faceFont);
    if (set == TextSet::Converted) {
      PutText(&faceFont, reinterpret_cast<const uint8_t *>(face), static_cast<int32_t>(n));
    } else {
      w_.PutEscaped(std::string_view(face, n));
    }
    w_.Put("', ");
  }
  // The family's generic face, for renderers without the named one.
  const uint8_t family = font == nullptr ? 0 : (font->pitchAndFamily & 0xF0);
  switch (family) {
    case 0x10: w_.Put("serif"); break;
    case 0x30: w_.Put("monospace"); break;
    case 0x40: w_.Put("cursive"); break;
    case 0x50: w_.Put("fantasy"); break;
    default: w_.Put((font != nullptr && (font->pitchAndFamily & 3) == 1) ? "monospace" : "sans-serif"); break;
  }
  w_.Put('"');
  w_.Attribute("font-size", size);
  if (font == nullptr) return;
  if (font->weight != 0 && font->weight != 400) {
    const int weight = std::clamp((font->weight + 50) / 100 * 100, 100, 900);
    w_.Put(" font-weight=\"");
    w_.PutInt(weight);
    w_.Put('"');
  }
  if (font->italic != 0) w_.Attribute("font-style", "italic");
  if (font->underline != 0 && font->strikeOut != 0) w_.Attribute("text-decoration", "underline line-through");
  else if (font->underline != 0) w_.Attribute("text-decoration", "underline");
  else if (font->strikeOut != 0) w_.Attribute("text-decoration", "line-through");
}

void SvgTranslation::Text(uint16_t function, int32_t sizeWords) {
  ByteSource &in = reader_.source();
  const int64_t parameters = in.InputPosition();
  const MetaText t = ReadMetaText(in, function, sizeWords);
  const int64_t resume = in.InputPosition();
  const DCState &dc = reader_.dc();

  // Text takes no stroke or fill from the shapes before it.
  s_.EndGroup();
  // ExtTextOut's rectangle: filled with the background colour, or the
  // text's clip, or both.
  uint16_t options = 0;
  double rect[4] = {};
  if (function == metarecord::kExtTextOut && (int64_t{sizeWords} - 3) * 2 >= 8) {
    in.InputSeek(static_cast<int32_t>(parameters + 6));
    options = static_cast<uint16_t>(in.ReadWord());
    if ((options & (kEtoOpaque | kEtoClipped)) != 0 && (int64_t{sizeWords} - 3) * 2 >= 16) {
      const int16_t left = in.ReadWord(), top = in.ReadWord(), right = in.ReadWord(), bottom = in.ReadWord();
      const double x1 = X(left), x2 = X(right), y1 = Y(top), y2 = Y(bottom);
      rect[0] = std::min(x1, x2), rect[1] = std::min(y1, y2), rect[2] = std::fabs(x2 - x1), rect[3] = std::fabs(y2 - y1);
    } else {
      options = 0;
    }
  }
  auto putRect = [&] {
    w_.Attribute("x", rect[0]);
    w_.Attribute("y", rect[1]);
    w_.Attribute("width", rect[2]);
    w_.Attribute("height", rect[3]);
  };
  if ((options & kEtoOpaque) != 0) {
    w_.Put("<rect");
    putRect();
    w_.AttributeColour("fill", static_cast<uint32_t>(dc.backgroundColour) & 0xFFFFFF);
    w_.Put("/>\n");
  }
  const FontRecord *font = reader_.SelectedFont();
  const int32_t n = std::min<int32_t>(t.count, SvgState::kTextBytes);
  const MetaPoint at = MetaTextReference(reader_, t, font);
  if (n == 0) {
    in.InputSeek(static_cast<int32_t>(resume));
    return;
  }
  in.InputSeek(static_cast<int32_t>(t.textAt));
  in.ReadBytes(s_.text, static_cast<size_t>(n));

  int32_t clip = 0;
  if ((options & kEtoClipped) != 0) {
    clip = ++s_.nextId;
    w_.Put("<defs><clipPath id=\"c");
    w_.PutInt(clip);
    w_.Put("\"><rect");
    putRect();
    w_.Put("/></clipPath></defs>\n");
  }

  // The em in output units; a font of height 0 is the stock size, twelve
  // points.
  const double height = font == nullptr ? 0.0 : font->height;
  double em = height < 0 ? Length(-height) : Length(height / kCellPerEm);
  if (em <= 0) em = 16 * s_.onePixel;
  const double x = X(at.x), y = Y(at.y);
  const int16_t vertical = dc.textAlignment & kTextBaseline;
  const double shift = vertical == kTextBaseline ? 0.0 : vertical == kTextBottom ? -kDescent * em : kAscent * em;
  const int16_t horizontal = dc.textAlignment & kTextHorizontal;
  const double angle = font == nullptr ? 0.0 : font->escapement / 10.0;

  // The clip is the rectangle as it lies on the picture, not turned with
  // the text.
  if (clip != 0) {
    w_.Put("<g clip-path=\"url(#c");
    w_.PutInt(clip);
    w_.Put(")\">");
  }
  w_.Put("<text");
  const bool spaced = t.advance >= 0;
  if (spaced) {
    // Each character where the spacing array puts it, from the left end.
    const double along = std::fabs(XAxis().scale);
    double start = x;
    if (horizontal == kTextHorizontal) start -= along * t.advance / 2;
    else if ((horizontal & 2) != 0) start -= along * t.advance;
    in.InputSeek(static_cast<int32_t>(t.spacingAt));
    w_.Put(" x=\"");
    double offset = 0;
    for (int32_t i = 0; i < n;) {
      const int length = CharacterLength(font, s_.text + i, n - i);
      if (i > 0) w_.Put(' ');
      w_.PutNumber(start + along * offset);
      for (int k = 0; k < length && i + k < t.count; ++k) offset += in.ReadWord();
      i += length;
    }
    w_.Put('"');
  } else {
    w_.Attribute("x", x);
    if (horizontal == kTextHorizontal) w_.Attribute("text-anchor", "middle");
    else if ((horizontal & 2) != 0) w_.Attribute("text-anchor", "end");
  }
  w_.Attribute("y", y + shift);
  PutFont(font, em);
  w_.AttributeColour("fill", static_cast<uint32_t>(dc.textColour) & 0xFFFFFF);
  if (angle != 0) {
    w_.Put(" transform=\"rotate(");
    w_.PutNumber(-angle);
    w_.Put(' ');
    w_.PutNumber(x);
    w_.Put(' ');
    w_.PutNumber(y);
    w_.Put(")\"");
  }
  w_.Put(" xml:space=\"preserve\">");
  PutText(font, s_.text, n);
  w_.Put(clip != 0 ? "</text></g>\n" : "</text>\n");
  in.InputSeek(static_cast<int32_t>(resume));
}
