// The PCX import filter: the 128-byte header, the palette (in the header,
// behind the image, or built in), and the run-length scan lines turned row
// by row into the one StretchDIB record of the metafile, each at its place
// in the bottom-up DIB.  Only a scan line is ever held, never the image.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_source.h"
#include "dib_record.h"
#include "filter_entry.h"
#include "meta_writer.h"

namespace {

constexpr int kHeaderBytes = 128;
constexpr int kTrailerBytes = 769;  // the marker byte and 256 entries
constexpr uint8_t kTrailerMarker = 0x0C;
constexpr int kMaxPlanes = 4;
constexpr int kMaxLineBytes = 65535;  // bytes per plane, as a 16-bit field can say
constexpr int kMaxSide = 32767;       // metafile coordinates are signed 16-bit

// The palette of version 3 planar files, which carry none of their own,
// indexed as the file's planes make the value: plane 0 is blue, plane 1
// green, plane 2 red, plane 3 intensity.
constexpr uint8_t kBuiltInColour[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0x80, 0x80, 0x00}, {0x80, 0x80, 0x80},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
};

// The sixteen colours of the CGA, in its own order (the text colours).
constexpr uint8_t kCgaColour[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

struct PcxImage {
  int width = 0;
  int height = 0;
  int bits = 0;       // per pixel of one plane
  int planes = 0;
  int lineBytes = 0;  // per plane
  int dibBits = 0;
  int dibRow = 0;
  int colours = 0;
  uint8_t table[256 * 4] = {};  // the DIB's colour table: blue, green, red, 0
};

ByteSource gInput;
MetaWriter gMeta;
PcxImage gImage;
// What a run still owes: runs may reach past the end of a scan line, and
// what they reach over belongs to the next one.
int gRunLeft = 0;
uint8_t gRunValue = 0;
// One scan line of every plane, and one DIB row; static so that no line a
// header can declare is too long for them.
uint8_t gLine[kMaxPlanes * kMaxLineBytes];
uint8_t gRow[(kMaxSide * 24 + 31) / 32 * 4];
// Each bit of a byte moved to the low bit of its own nibble, first pixel in
// the top nibble, so that planes combine into 4-bit pixels with shifts.
uint32_t gSpread[256];

int64_t HoldAtZero(int64_t, int64_t) { return 0; }

void SetEntry(int index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t *e = gImage.table + 4 * index;
  e[0] = blue;
  e[1] = green;
  e[2] = red;
  e[3] = 0;
}

void BeginConversion() {
  gInput = ByteSource{};
  gMeta = MetaWriter{};
  gImage = PcxImage{};
  gRunLeft = 0;
  gRunValue = 0;
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t s = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (b & (0x80u >> bit)) s |= 1u << (4 * (7 - bit));
    gSpread[b] = s;
  }
}

// The 256-colour palette behind the image, when the file has one; read
// before the header, with progress held at 0 while the end of the file is
// read.
bool ReadTrailer(uint8_t *palette) {
  const int32_t size = gInput.size();
  if (size < kHeaderBytes + kTrailerBytes) return false;  // no room behind a header
  gInput.InputSeek(size - kTrailerBytes);
  if (gInput.ReadByte() != kTrailerMarker) return false;
  gInput.ReadBytes(palette, 768);
  return true;
}

// Which planes and bit depths make a picture, and the DIB depth for it.
int DibBitsFor(int bits, int planes) {
  if (planes == 1) {
    if (bits == 1 || bits == 4 || bits == 8) return bits;
    if (bits == 2) return 4;  // DIBs have no 2-bit form
    return 0;
  }
  if (bits == 1 && planes >= 2 && planes <= 4) return 4;
  if (bits == 8 && (planes == 3 || planes == 4)) return 24;  // red, green, blue (and alpha, dropped)
  return 0;
}

// A 2-bit picture of one plane is the CGA's 320 x 200 mode.  A header
// whose first four entries are four different colours gives them as they
// are.  Otherwise it holds the CGA's colour register: the background (pixel
// 0) in the high nibble of the first byte, and in the fourth byte the
// palette (bit 6: green, red, brown, or cyan, magenta, light grey) and its
// intensity (bit 4 clear: the bright set).  The bit commonly named as the
// intensity, bit 5, is set in pictures whose own text says they are bright
// and in ones that say they are not; bit 4 tells them apart.
void BuildFourColourPalette(const uint8_t *headerPalette) {
  PcxImage &im = gImage;
  im.colours = 4;
  bool distinct = true;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) distinct = distinct && std::memcmp(headerPalette + 3 * i, headerPalette + 3 * j, 3) != 0;
  if (distinct) {
    for (int i = 0; i < 4; ++i) SetEntry(i, headerPalette[3 * i], headerPalette[3 * i + 1], headerPalette[3 * i + 2]);
    return;
  }
  const int background = headerPalette[0] >> 4;
  const bool cyanSet = (headerPalette[3] & 0x40) != 0;
  const int bright = (headerPalette[3] & 0x10) == 0 ? 8 : 0;
  static constexpr int kGreenSet[3] = {2, 4, 6}, kCyanSet[3] = {3, 5, 7};
  const int *set = cyanSet ? kCyanSet : kGreenSet;
  SetEntry(0, kCgaColour[background][0], kCgaColour[background][1], kCgaColour[background][2]);
  for (int i = 0; i < 3; ++i) {
    // Brown brightens to yellow, as every other colour to its light form.
    const uint8_t *c = kCgaColour[set[i] | bright];
    SetEntry(i + 1, c[0], c[1], c[2]);
  }
}

void BuildPalette(const uint8_t *header, bool haveTrailer, const uint8_t *trailer) {
  PcxImage &im = gImage;
  const int version = header[1];
  const int paletteInfo = static_cast<uint16_t>(GetLE16(header + 68));
  const uint8_t *headerPalette = header + 16;
  if (im.dibBits == 24) {
    im.colours = 0;
  } else if (im.planes == 1 && im.bits == 1) {
    // Two colours of the header when it holds two (a CGA picture's
    // foreground and background), else black and white.
    im.colours = 2;
    const bool twoColours = version != 3 && std::memcmp(headerPalette, headerPalette + 3, 3) != 0;
    if (twoColours) {
      SetEntry(0, headerPalette[0], headerPalette[1], headerPalette[2]);
      SetEntry(1, headerPalette[3], headerPalette[4], headerPalette[5]);
    } else {
      SetEntry(0, 0, 0, 0);
      SetEntry(1, 0xFF, 0xFF, 0xFF);
    }
  } else if (im.planes == 1 && im.bits == 2) {
    BuildFourColourPalette(headerPalette);
  } else if (im.planes == 1 && im.bits == 8) {
    im.colours = 256;
    for (int i = 0; i < 256; ++i) {
      if (haveTrailer)
        SetEntry(i, trailer[3 * i], trailer[3 * i + 1], trailer[3 * i + 2]);
      else  // an 8-bit image without a palette is a grey one
        SetEntry(i, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    }
  } else if (im.planes > 1 && version == 3 && paletteInfo <= 2) {
    // Version 3 carries no palette.  Fewer than four planes have no
    // intensity plane and show the bright half.
    im.colours = 16;
    const int bright = im.planes < 4 ? 8 : 0;
    for (int i = 0; i < 16; ++i) {
      const int v = i | bright;
      if (paletteInfo == 2) {
        // The grey ramp runs in the order red, green, blue, intensity.
        const int order = ((v & 1) << 2) | (v & 2) | ((v & 4) >> 2) | (v & 8);
        const auto g = static_cast<uint8_t>(order * 0x11);
        SetEntry(i, g, g, g);
      } else {
        SetEntry(i, kBuiltInColour[v][0], kBuiltInColour[v][1], kBuiltInColour[v][2]);
      }
    }
  } else {
    im.colours = 16;
    for (int i = 0; i < 16; ++i)
      SetEntry(i, headerPalette[3 * i], headerPalette[3 * i + 1], headerPalette[3 * i + 2]);
  }
}

void OpenInput(HGLOBAL input, const int32_t *) {
  gInput.Open(input, HoldAtZero);
  uint8_t trailer[768];
  const bool haveTrailer = ReadTrailer(trailer);
  gInput.InputSeek(0);
  gInput.setProgressRule(ByteSource::AtBufferStart);

  uint8_t h[kHeaderBytes];
  gInput.ReadBytes(h, kHeaderBytes);
  if (h[0] != 10 || h[1] > 5 || h[2] != 1) ThrowError(kBadSignature);

  PcxImage &im = gImage;
  const int xmin = static_cast<uint16_t>(GetLE16(h + 4));
  const int ymin = static_cast<uint16_t>(GetLE16(h + 6));
  const int xmax = static_cast<uint16_t>(GetLE16(h + 8));
  const int ymax = static_cast<uint16_t>(GetLE16(h + 10));
  im.width = xmax - xmin + 1;
  im.height = ymax - ymin + 1;
  im.bits = h[3];
  im.planes = h[65];
  im.lineBytes = static_cast<uint16_t>(GetLE16(h + 66));
  im.dibBits = DibBitsFor(im.bits, im.planes);
  if (im.width < 1 || im.width > kMaxSide || im.height < 1 || im.height > kMaxSide || im.dibBits == 0)
    ThrowError(kBadHeader);
  // A scan line shorter than the width it claims holds no such picture.
  if (im.lineBytes < (im.width * im.bits + 7) / 8) ThrowError(kBadHeader);
  im.dibRow = (im.width * im.dibBits + 31) / 32 * 4;
  if (int64_t{im.dibRow} * im.height + 4 * 256 + kDibHeaderBytes > kMaxDibBytes) ThrowError(kBadHeader);
  BuildPalette(h, haveTrailer && im.planes == 1 && im.bits == 8, trailer);
}

void OpenOutput(HGLOBAL output, const int32_t *) { MetaBeginRasterOutput(gMeta, output, gImage.width, gImage.height); }

uint64_t Load8(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void Store8(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

// Bit k set where block[k] has both top bits set: the count of a run, or
// a run's value that looks like one.
uint64_t MarkedBytes(const uint8_t *block) {
  uint64_t marked = 0;
#if defined(__SSE2__)
  // Bit 6 of each byte shifted up to meet bit 7, sixteen bytes at a time.
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
    marked |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_and_si128(x, _mm_slli_epi16(x, 1))))} << (16 * k);
  }
#else
  for (int w = 0; w < 8; ++w) {
    const uint64_t x = Load8(block + 8 * w);
    const uint64_t tops = (x & (x << 1) & 0x8080808080808080ull) >> 7;
    marked |= (tops * 0x0102040810204080ull) >> 56 << (8 * w);  // the eight low bits, in order
  }
#endif
  return marked;
}

// Of the marked bytes of a block that starts with a code, those that start
// a run: in a stretch of marked bytes the first is a count, the next its
// value, and so on by turns.  Adding a stretch's first bit to the stretch
// clears it, which picks out the stretches that begin at even places.
uint64_t RunCounts(uint64_t marked) {
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t firsts = marked & ~(marked << 1);
  const uint64_t fromEven = marked & ~(marked + (firsts & kEven));
  return (fromEven & kEven) | (marked & ~fromEven & ~kEven);
}

// Copies n literals eight at a time: up to eight bytes more are read and
// stored, and written over next.  The first eight go without a test, as
// most stretches between runs are shorter.
void CopyLiterals(uint8_t *out, const uint8_t *in, size_t n) {
  Store8(out, Load8(in));
  for (size_t k = 8; k < n; k += 8) Store8(out + k, Load8(in + k));
}

// The most a block of 64 bytes decodes to (32 runs of 63), with the eight
// bytes a store may reach past it.
constexpr ptrdiff_t kMostFromBlock = 32 * 63 + 8;

// Decodes the codes of the 64 bytes at `block`, which starts with a code:
// each run found from the masks, the literals between runs copied whole.
// 72 bytes must be readable there.  Returns the bytes used: 64, or 65 when
// the last run's value lies past the block; fewer when it stopped at a code
// for lack of room before `end`, where the caller goes on.  Without
// kNearEnd the caller has made sure of room for kMostFromBlock bytes.
template <bool kNearEnd>
size_t DecodeBlock(const uint8_t *block, uint8_t *&out, const uint8_t *end) {
  uint64_t counts = RunCounts(MarkedBytes(block));
  size_t at = 0;
  uint8_t *o = out;
  for (; counts != 0; counts &= counts - 1) {
    const auto i = static_cast<size_t>(__builtin_ctzll(counts));
    const size_t n = block[i] & 0x3F;
    if (kNearEnd && static_cast<size_t>(end - o) < i - at + n + 16) break;
    CopyLiterals(o, block + at, i - at);
    o += i - at;
    const uint8_t v = block[i + 1];
    if (n <= 8) Store8(o, v * 0x0101010101010101ull);  // short runs, the most common kind
    else std::memset(o, v, n);
    o += n;
    at = i + 2;
  }
  if (counts == 0 && at < 64 && (!kNearEnd || static_cast<size_t>(end - o) >= 64 - at + 16)) {
    CopyLiterals(o, block + at, 64 - at);
    o += 64 - at;
    at = 64;
  }
  out = o;
  return at;
}

// The next `count` decoded bytes of the image.  The buffered input goes in
// blocks of 64 bytes while a block's bytes are at hand, then eight bytes at
// a time while a whole code and what it makes are sure to fit; the last few
// bytes of the buffer and of the line go one code at a time, and a run
// whose value byte lies behind the buffer byte by byte.
void Decode(uint8_t *out, int count) {
  uint8_t *const end = out + count;
  while (out < end) {
    if (gRunLeft > 0) {
      const int n = gRunLeft < end - out ? gRunLeft : static_cast<int>(end - out);
      std::memset(out, gRunValue, static_cast<size_t>(n));
      out += n;
      gRunLeft -= n;
      continue;
    }
    size_t have;
    const uint8_t *in = gInput.Buffered(&have);
    if (have < 2) {
      const int b = gInput.ReadByte();
      if (b >= 0xC0) {
        gRunLeft = b & 0x3F;
        gRunValue = static_cast<uint8_t>(gInput.ReadByte());
      } else {
        *out++ = static_cast<uint8_t>(b);
      }
      continue;
    }
    const uint8_t *p = in, *const last = in + have - 1;  // a run needs its value byte too
    while (last - p >= 72) {
      const size_t used = end - out >= kMostFromBlock ? DecodeBlock<false>(p, out, end) : DecodeBlock<true>(p, out, end);
      p += used;
      if (used < 64) break;
    }
    // Eight input bytes and sixteen output bytes always at hand: what is
    // stored past a code's own bytes is written over by the next.
    while (last - p >= 8 && end - out >= 16) {
      // The literals up to the first byte that starts a run (both top bits
      // set) are copied in one store.
      const uint64_t eight = Load8(p);
      Store8(out, eight);
      const uint64_t runs = eight & (eight << 1) & 0x8080808080808080ull;
      if (runs == 0) {
        out += 8;
        p += 8;
        continue;
      }
      const int literals = __builtin_ctzll(runs) >> 3;
      out += literals;
      p += literals;
      const int n = *p & 0x3F;
      const uint8_t v = p[1];
      p += 2;
      if (n > end - out) {  // the run goes on into the next line
        gRunLeft = n - static_cast<int>(end - out);
        gRunValue = v;
        std::memset(out, v, static_cast<size_t>(end - out));
        out = end;
        break;
      }
      if (n <= 8) Store8(out, v * 0x0101010101010101ull);  // short runs, the most common kind
      else std::memset(out, v, static_cast<size_t>(n));
      out += n;
    }
    while (out < end && p < last) {
      const uint8_t b = *p++;
      if (b < 0xC0) {
        *out++ = b;
        continue;
      }
      const int n = b & 0x3F;
      const uint8_t v = *p++;
      const int take = n < end - out ? n : static_cast<int>(end - out);
      std::memset(out, v, static_cast<size_t>(take));
      out += take;
      gRunLeft = n - take;
      gRunValue = v;
    }
    gInput.Consume(static_cast<size_t>(p - in));
  }
}

// The pixels of three planes as blue, green, red, sixteen at a time, as
// far as that leaves at least two pixels for the caller (the last store of
// each sixteen reaches four bytes past them); returns how many were done.
int InterleaveSixteens(const uint8_t *red, const uint8_t *green, const uint8_t *blue, int width, uint8_t *out) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowPixel = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i highPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i firstSix = _mm_set_epi64x(0, 0x0000FFFFFFFFFFFFll);
  auto load = [](const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
  // Four pixels of blue, green, red and a zero byte each, to their twelve
  // bytes: in each half the second pixel moves down to meet the first,
  // then the upper half down to meet the lower.
  auto put = [&](__m128i pixels, uint8_t *at) {
    const __m128i halves = _mm_or_si128(_mm_and_si128(pixels, lowPixel), _mm_and_si128(_mm_srli_epi64(pixels, 8), highPixel));
    const __m128i twelve = _mm_or_si128(_mm_and_si128(halves, firstSix), _mm_srli_si128(_mm_andnot_si128(firstSix, halves), 2));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), twelve);
  };
  for (; x + 18 <= width; x += 16, out += 48) {
    const __m128i b = load(blue + x), g = load(green + x), r = load(red + x);
    const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i rLow = _mm_unpacklo_epi8(r, zero), rHigh = _mm_unpackhi_epi8(r, zero);
    put(_mm_unpacklo_epi16(bgLow, rLow), out);
    put(_mm_unpackhi_epi16(bgLow, rLow), out + 12);
    put(_mm_unpacklo_epi16(bgHigh, rHigh), out + 24);
    put(_mm_unpackhi_epi16(bgHigh, rHigh), out + 36);
  }
#else
  (void)red, (void)green, (void)blue, (void)width, (void)out;
#endif
  return x;
}

// One scan line, as it lies in gLine, into gRow in the DIB's form.
void BuildRow() {
  const PcxImage &im = gImage;
  const int L = im.lineBytes;
  if (im.planes > 1 && im.bits == 8) {
    // Every byte up to the padding is written below.
    std::memset(gRow + 3 * im.width, 0, static_cast<size_t>(im.dibRow - 3 * im.width));
  } else {
    std::memset(gRow, 0, static_cast<size_t>(im.dibRow));
  }
  if (im.planes == 1 && im.bits != 2) {
    std::memcpy(gRow, gLine, static_cast<size_t>(L < im.dibRow ? L : im.dibRow));
  } else if (im.planes == 1) {
    const int bytes = (im.width + 3) / 4;
    for (int i = 0; i < bytes; ++i) {
      const uint8_t b = gLine[i];
      gRow[2 * i] = static_cast<uint8_t>(((b >> 2) & 0x30) | ((b >> 4) & 0x03));
      gRow[2 * i + 1] = static_cast<uint8_t>(((b << 2) & 0x30) | (b & 0x03));
    }
  } else if (im.bits == 1) {
    const int bytes = (im.width + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
      uint32_t v = 0;
      for (int p = 0; p < im.planes; ++p) v |= gSpread[gLine[p * L + i]] << p;
      PutBE32(v, gRow + 4 * i);
    }
  } else {
    const uint8_t *red = gLine, *green = gLine + L, *blue = gLine + 2 * L;
    int x = InterleaveSixteens(red, green, blue, im.width, gRow);
    for (; x < im.width; ++x) {
      gRow[3 * x] = blue[x];
      gRow[3 * x + 1] = green[x];
      gRow[3 * x + 2] = red[x];
    }
  }
}

bool ProcessNextRecord(int32_t) {
  const PcxImage &im = gImage;
  MetaDibHeader h;
  h.width = im.width;
  h.height = im.height;
  h.bitCount = static_cast<uint16_t>(im.dibBits);
  h.imageSize = static_cast<uint32_t>(im.dibRow) * static_cast<uint32_t>(im.height);
  h.coloursUsed = static_cast<uint32_t>(im.colours);
  // Scan lines come top first; the DIB keeps its bottom row first.
  MetaBeginRasterBitmap(gMeta, h, im.table, im.colours);
  const int scanLine = im.planes * im.lineBytes;
  for (int row = 0; row < im.height; ++row) {
    Decode(gLine, scanLine);
    BuildRow();
    MetaStartRow(gMeta, row);
    MetaPutBytes(gMeta, gRow, im.dibRow);
  }
  MetaEndRows(gMeta);
  return true;
}

void FinishOutput(int16_t result) { MetaEndOutput(gMeta, result); }

void ReleaseInput() {}

}  // namespace

const FilterHooks kFilterHooks = {
    BeginConversion, OpenInput, OpenOutput, ProcessNextRecord, FinishOutput, ReleaseInput, nullptr, ProgressPolicy{},
};
