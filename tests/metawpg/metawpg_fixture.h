// The metawpg library loaded through its real exports, a scratch folder
// for each test, and the WPG file cut back into its records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../metaread/wmf_builder.h"
#include "filter_library.h"
#include "test_support.h"

// Little-endian bytes, built in the order a record lays them out.
struct Le {
  Bytes b;
  Le &B(int v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  Le &W(int v) { return B(v).B(v >> 8); }
  Le &Text(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Le &Raw(const Bytes &r) {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
};

struct WpgRecord {
  int type;
  Bytes body;
  int lengthBytes;  // how long the length field was: 1, 3 or 5
  bool operator==(const WpgRecord &o) const { return type == o.type && body == o.body; }
};
inline std::ostream &operator<<(std::ostream &o, const WpgRecord &r) {
  o << "{" << std::hex << r.type << ":";
  for (uint8_t b : r.body) o << " " << int(b);
  return o << std::dec << "}";
}

// The records of a WPG file from `offset` on; stops at a record that runs
// past the end (and adds a type -1 record to say so).
inline std::vector<WpgRecord> ParseWpg(const Bytes &f, size_t offset = 16) {
  std::vector<WpgRecord> out;
  size_t p = offset;
  while (p < f.size()) {
    WpgRecord r{f[p++], {}, 1};
    if (p >= f.size()) return out.push_back({-1, {}, 0}), out;
    uint32_t length = f[p++];
    if (length == 0xFF) {
      if (p + 2 > f.size()) return out.push_back({-1, {}, 0}), out;
      uint32_t w = f[p] | f[p + 1] << 8;
      p += 2;
      r.lengthBytes = 3;
      length = w;
      if (w & 0x8000) {
        if (p + 2 > f.size()) return out.push_back({-1, {}, 0}), out;
        length = (w & 0x7FFF) << 16 | f[p] | f[p + 1] << 8;
        p += 2;
        r.lengthBytes = 5;
      }
    }
    if (p + length > f.size()) return out.push_back({-1, {}, 0}), out;
    r.body.assign(f.begin() + long(p), f.begin() + long(p + length));
    p += length;
    out.push_back(r);
  }
  return out;
}

// The prologue metawpg writes for a picture of width x height WPG units.
inline Bytes Prologue(int width, int height) {
  return Le{}
      .Raw({0xFF, 0x57, 0x50, 0x43, 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0})
      .B(0x0F).B(6).B(1).B(0).W(width).W(height)
      .Raw({0x01, 2, 1, 0, 0x02, 4, 1, 0, 1, 0})
      .b;
}

class MetawpgFixture : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(lib_.Load(KEEL_LIB_DIR, "metawpg", &error)) << error;
  }

  std::string Path(const std::string &name) const { return dir_ / name; }

  // Converts the metafile; the WPG's bytes, empty when it failed.
  Bytes Convert(const WmfBuilder &wmf, int16_t *result = nullptr, int32_t option = 0) {
    wmf.WriteTo(Path("in.wmf"));
    const int16_t r = lib_.Convert(Path("in.wmf"), Path("out.wpg"), nullptr, option);
    if (result != nullptr) *result = r;
    EXPECT_TRUE(result != nullptr || r == 0) << "result " << r;
    return r == 0 ? ReadFile(Path("out.wpg")) : Bytes{};
  }

  // The records the metafile's own records made: between the prologue's
  // attributes and End WPG Data, which must close the file.
  std::vector<WpgRecord> Drawn(const Bytes &wpg) {
    std::vector<WpgRecord> all = ParseWpg(wpg);
    EXPECT_GE(all.size(), 4u);
    if (all.size() < 4) return {};
    EXPECT_EQ(all.back(), (WpgRecord{0x10, {}, 1}));
    return std::vector<WpgRecord>(all.begin() + 3, all.end() - 1);
  }

  inline static FilterLibrary lib_;
  TempDir dir_;
};

// A picture 1 inch by half an inch at 1200 units per inch: WPG units are
// metafile units, y turned up (Y = 600 - y).
inline WmfBuilder Inch() { return WmfBuilder(0, 0, 1200, 600, 1200); }
