#include "wpg_palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Written out rather than generated so that every entry can be checked
// against the table it comes from.  Entries 32-247 are nine rings of 24
// that each run once round the hue circle through five levels a < b < c <
// d < e: (a,a,e) (b,a,e) ... (e,a,e) (e,a,d) ... (e,a,a) (e,b,a) ... (e,e,a)
// (d,e,a) ... (a,e,a) (a,e,b) ... (a,e,e) (a,d,e) ... (a,b,e).
const uint8_t WpgDefaultPalette[256][3] = {
    // 0-15: the sixteen colours of the display adapters
    {0, 0, 0}, {0, 0, 170}, {0, 170, 0}, {0, 170, 170},
    {170, 0, 0}, {170, 0, 170}, {170, 85, 0}, {170, 170, 170},
    {85, 85, 85}, {85, 85, 255}, {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
    // 16-31: greys
    {0, 0, 0}, {21, 21, 21}, {32, 32, 32}, {47, 47, 47},
    {58, 58, 58}, {69, 69, 69}, {80, 80, 80}, {96, 96, 96},
    {112, 112, 112}, {128, 128, 128}, {144, 144, 144}, {160, 160, 160},
    {181, 181, 181}, {202, 202, 202}, {224, 224, 224}, {255, 255, 255},
    // 32-55: ring 0, levels 0, 64, 127, 191, 255
    {0, 0, 255}, {64, 0, 255}, {127, 0, 255}, {191, 0, 255},
    {255, 0, 255}, {255, 0, 191}, {255, 0, 127}, {255, 0, 64},
    {255, 0, 0}, {255, 64, 0}, {255, 127, 0}, {255, 191, 0},
    {255, 255, 0}, {191, 255, 0}, {127, 255, 0}, {64, 255, 0},
    {0, 255, 0}, {0, 255, 64}, {0, 255, 127}, {0, 255, 191},
    {0, 255, 255}, {0, 191, 255}, {0, 127, 255}, {0, 64, 255},
    // 56-79: ring 1, levels 127, 159, 191, 223, 255;
    // 65-68 repeat (255,127,127) and never reach (255,255,127)
    {127, 127, 255}, {159, 127, 255}, {191, 127, 255}, {223, 127, 255},
    {255, 127, 255}, {255, 127, 223}, {255, 127, 191}, {255, 127, 159},
    {255, 127, 127}, {255, 127, 127}, {255, 159, 127}, {255, 191, 127},
    {255, 223, 127}, {223, 255, 127}, {191, 255, 127}, {159, 255, 127},
    {127, 255, 127}, {127, 255, 159}, {127, 255, 191}, {127, 255, 223},
    {127, 255, 255}, {127, 223, 255}, {127, 191, 255}, {127, 159, 255},
    // 80-103: ring 2, levels 181, 197, 218, 234, 255
    {181, 181, 255}, {197, 181, 255}, {218, 181, 255}, {234, 181, 255},
    {255, 181, 255}, {255, 181, 234}, {255, 181, 218}, {255, 181, 197},
    {255, 181, 181}, {255, 197, 181}, {255, 218, 181}, {255, 234, 181},
    {255, 255, 181}, {234, 255, 181}, {218, 255, 181}, {197, 255, 181},
    {181, 255, 181}, {181, 255, 197}, {181, 255, 218}, {181, 255, 234},
    {181, 255, 255}, {181, 234, 255}, {181, 218, 255}, {181, 197, 255},
    // 104-127: ring 3, levels 0, 31, 58, 85, 112
    {0, 0, 112}, {31, 0, 112}, {58, 0, 112}, {85, 0, 112},
    {112, 0, 112}, {112, 0, 85}, {112, 0, 58}, {112, 0, 31},
    {112, 0, 0}, {112, 31, 0}, {112, 58, 0}, {112, 85, 0},
    {112, 112, 0}, {85, 112, 0}, {58, 112, 0}, {31, 112, 0},
    {0, 112, 0}, {0, 112, 31}, {0, 112, 58}, {0, 112, 85},
    {0, 112, 112}, {0, 85, 112}, {0, 58, 112}, {0, 31, 112},
    // 128-151: ring 4, levels 58, 69, 85, 96, 112
    {58, 58, 112}, {69, 58, 112}, {85, 58, 112}, {96, 58, 112},
    {112, 58, 112}, {112, 58, 96}, {112, 58, 85}, {112, 58, 69},
    {112, 58, 58}, {112, 69, 58}, {112, 85, 58}, {112, 96, 58},
    {112, 112, 58}, {96, 112, 58}, {85, 112, 58}, {69, 112, 58},
    {58, 112, 58}, {58, 112, 69}, {58, 112, 85}, {58, 112, 96},
    {58, 112, 112}, {58, 96, 112}, {58, 85, 112}, {58, 69, 112},
    // 152-175: ring 5, levels 80, 90, 96, 106, 112
    {80, 80, 112}, {90, 80, 112}, {96, 80, 112}, {106, 80, 112},
    {112, 80, 112}, {112, 80, 106}, {112, 80, 96}, {112, 80, 90},
    {112, 80, 80}, {112, 90, 80}, {112, 96, 80}, {112, 106, 80},
    {112, 112, 80}, {106, 112, 80}, {96, 112, 80}, {90, 112, 80},
    {80, 112, 80}, {80, 112, 90}, {80, 112, 96}, {80, 112, 106},
    {80, 112, 112}, {80, 106, 112}, {80, 96, 112}, {80, 90, 112},
    // 176-199: ring 6, levels 0, 16, 32, 48, 64
    {0, 0, 64}, {16, 0, 64}, {32, 0, 64}, {48, 0, 64},
    {64, 0, 64}, {64, 0, 48}, {64, 0, 32}, {64, 0, 16},
    {64, 0, 0}, {64, 16, 0}, {64, 32, 0}, {64, 48, 0},
    {64, 64, 0}, {48, 64, 0}, {32, 64, 0}, {16, 64, 0},
    {0, 64, 0}, {0, 64, 16}, {0, 64, 32}, {0, 64, 48},
    {0, 64, 64}, {0, 48, 64}, {0, 32, 64}, {0, 16, 64},
    // 200-223: ring 7, levels 32, 42, 48, 58, 64
    {32, 32, 64}, {42, 32, 64}, {48, 32, 64}, {58, 32, 64},
    {64, 32, 64}, {64, 32, 58}, {64, 32, 48}, {64, 32, 42},
    {64, 32, 32}, {64, 42, 32}, {64, 48, 32}, {64, 58, 32},
    {64, 64, 32}, {58, 64, 32}, {48, 64, 32}, {42, 64, 32},
    {32, 64, 32}, {32, 64, 42}, {32, 64, 48}, {32, 64, 58},
    {32, 64, 64}, {32, 58, 64}, {32, 48, 64}, {32, 42, 64},
    // 224-247: ring 8, levels 47, 48, 53, 63, 64
    {47, 47, 64}, {48, 47, 64}, {53, 47, 64}, {63, 47, 64},
    {64, 47, 64}, {64, 47, 63}, {64, 47, 53}, {64, 47, 48},
    {64, 47, 47}, {64, 48, 47}, {64, 53, 47}, {64, 63, 47},
    {64, 64, 47}, {63, 64, 47}, {53, 64, 47}, {48, 64, 47},
    {47, 64, 47}, {47, 64, 48}, {47, 64, 53}, {47, 64, 63},
    {47, 64, 64}, {47, 63, 64}, {47, 53, 64}, {47, 48, 64},
    // 248-255: black
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
};

namespace {

// A drawing asks for the same few pen and brush colours record after
// record, and text colours that may all differ.  The palette is kept a
// second time with each component in a row of its own, so that the
// distances to all 256 entries are worked out side by side; answers found
// are kept too.  Both hold only for the palette they came from: a copy of
// it is compared on every call, so a picture whose bitmaps change the
// colour map gets the answers of the palette in force and nothing older.
struct RecentColours {
  static constexpr int kEntries = 8;
  uint8_t palette[256][3];
  uint8_t red[256], green[256], blue[256];
  uint32_t key[kEntries];  // 0: unused; else 1 << 24 | b << 16 | g << 8 | r
  uint8_t index[kEntries];
  int next;
  bool filled;
};

thread_local RecentColours gRecent;

// The lowest index of the least distance: the first exact entry when there
// is one, and ties to the lowest index otherwise.
uint8_t NearestIndex(const RecentColours &p, uint8_t r, uint8_t g, uint8_t b) {
  uint16_t distance[256];
  uint16_t least = 0xFFFF;
  for (int i = 0; i < 256; ++i) {
    // Each difference in eight bits, as the larger less the smaller.
    const uint8_t dr = std::max(r, p.red[i]) - std::min(r, p.red[i]);
    const uint8_t dg = std::max(g, p.green[i]) - std::min(g, p.green[i]);
    const uint8_t db = std::max(b, p.blue[i]) - std::min(b, p.blue[i]);
    const auto d = static_cast<uint16_t>(dr + dg + db);
    distance[i] = d;
    least = std::min(least, d);
  }
  int i = 0;
  while (distance[i] != least) ++i;
  return static_cast<uint8_t>(i);
}

}  // namespace

uint8_t WpgColourIndex(const uint8_t palette[256][3], uint8_t r, uint8_t g, uint8_t b) {
  RecentColours &recent = gRecent;
  if (!recent.filled || std::memcmp(recent.palette, palette, sizeof recent.palette) != 0) {
    std::memcpy(recent.palette, palette, sizeof recent.palette);
    for (int i = 0; i < 256; ++i) {
      recent.red[i] = palette[i][0];
      recent.green[i] = palette[i][1];
      recent.blue[i] = palette[i][2];
    }
    std::memset(recent.key, 0, sizeof recent.key);
    recent.next = 0;
    recent.filled = true;
  }
  const uint32_t key = uint32_t{1} << 24 | uint32_t{b} << 16 | uint32_t{g} << 8 | r;
  for (int i = 0; i < RecentColours::kEntries; ++i) {
    if (recent.key[i] == key) return recent.index[i];
  }
  const uint8_t index = NearestIndex(recent, r, g, b);
  recent.key[recent.next] = key;
  recent.index[recent.next] = index;
  recent.next = (recent.next + 1) % RecentColours::kEntries;
  return index;
}
