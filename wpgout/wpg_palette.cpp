#include "wpg_palette.h"

#include <algorithm>
#include <cstdlib>
#include <climits>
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
// record, and text colours that may all differ; answers found are kept.
// The colour cube is also cut into 8 x 8 x 8 cells, and a cell, the first
// time a colour in it is asked for, keeps the entries that can be nearest
// to any colour inside it (those no farther from the cell than the
// farthest corner of the entry that is nearest throughout), nearest to the
// cell first.  A search goes through them until they are farther from the
// cell than the best distance found, so it gives what a search of all 256
// entries gives.  Both hold only for the palette they came from: a copy of
// it is compared on every call, so a picture whose bitmaps change the
// colour map gets the answers of the palette in force and nothing older.
struct RecentColours {
  static constexpr int kEntries = 8;
  static constexpr int kCellBits = 5;  // a cell is 32 levels along each axis
  static constexpr int kCells = 1 << (3 * (8 - kCellBits));
  uint8_t palette[256][3];
  uint32_t key[kEntries];  // 0: unused; else 1 << 24 | b << 16 | g << 8 | r
  uint8_t index[kEntries];
  int next;
  bool filled;
  // Cell c's candidates are candidate[first[c]] onward, count[c] of them,
  // each with its distance from the cell; count 0: not worked out yet.
  uint32_t first[kCells];
  uint16_t count[kCells];
  uint32_t used;
  uint8_t candidate[kCells * 256];
  uint16_t reach[kCells * 256];
};

// One conversion at a time, as every state of the filter.
RecentColours gRecent;

int Distance(const uint8_t entry[3], uint8_t r, uint8_t g, uint8_t b) {
  return std::abs(entry[0] - r) + std::abs(entry[1] - g) + std::abs(entry[2] - b);
}

void FindCandidates(RecentColours &p, int cell) {
  constexpr int k = RecentColours::kCellBits, levels = 8 - k, side = (1 << k) - 1;
  const int lo[3] = {(cell >> (2 * levels)) << k, ((cell >> levels) & ((1 << levels) - 1)) << k,
                     (cell & ((1 << levels) - 1)) << k};
  uint16_t nearest[256];
  int bound = INT_MAX;
  for (int i = 0; i < 256; ++i) {
    int near = 0, far = 0;
    for (int a = 0; a < 3; ++a) {
      const int v = p.palette[i][a], hi = lo[a] + side;
      near += v < lo[a] ? lo[a] - v : v > hi ? v - hi : 0;
      far += std::max(std::abs(v - lo[a]), std::abs(v - hi));
    }
    nearest[i] = static_cast<uint16_t>(near);
    bound = std::min(bound, far);
  }
  uint8_t *const list = p.candidate + p.used;
  int n = 0;
  for (int i = 0; i < 256; ++i)
    if (nearest[i] <= bound) list[n++] = static_cast<uint8_t>(i);
  std::sort(list, list + n, [&nearest](uint8_t a, uint8_t b) { return nearest[a] < nearest[b]; });
  for (int i = 0; i < n; ++i) p.reach[p.used + i] = nearest[list[i]];
  p.first[cell] = p.used;
  p.count[cell] = static_cast<uint16_t>(n);
  p.used += static_cast<uint32_t>(n);
}

// The lowest index of the least distance: the first exact entry when there
// is one, and ties to the lowest index otherwise.
uint8_t NearestIndex(RecentColours &p, uint8_t r, uint8_t g, uint8_t b) {
  constexpr int k = RecentColours::kCellBits;
  const int cell = (r >> k) << (2 * (8 - k)) | (g >> k) << (8 - k) | (b >> k);
  if (p.count[cell] == 0) FindCandidates(p, cell);
  const uint32_t first = p.first[cell];
  int best = 256, least = INT_MAX;
  for (uint32_t i = first; i < first + p.count[cell] && p.reach[i] <= least; ++i) {
    const int e = p.candidate[i];
    const int d = Distance(p.palette[e], r, g, b);
    if (d < least || (d == least && e < best)) {
      least = d;
      best = e;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

uint8_t WpgColourIndex(const uint8_t palette[256][3], uint8_t r, uint8_t g, uint8_t b) {
  RecentColours &recent = gRecent;
  if (!recent.filled || std::memcmp(recent.palette, palette, sizeof recent.palette) != 0) {
    std::memcpy(recent.palette, palette, sizeof recent.palette);
    std::memset(recent.key, 0, sizeof recent.key);
    std::memset(recent.count, 0, sizeof recent.count);
    recent.used = 0;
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
