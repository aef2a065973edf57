// Running the WPG 2.0 filters through their real exports on files built in
// code, and reading back what they wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "filter_library.h"
#include "import_fixture.h"
#include "kernel.h"
#include "test_support.h"
#include "wmf_records.h"
#include "wpg2_bytes.h"

struct Conversion {
  int16_t result = 0;
  bool outputExists = false;
  std::vector<uint8_t> bytes;
  WmfFile wmf;  // when the output is a metafile
  // The records the picture produced: after the 13 records of the WPG
  // prologue, before the closing three.
  std::vector<WmfRecord> Body() const {
    const auto &r = wmf.records;
    if (r.size() < 16) return {};
    return std::vector<WmfRecord>(r.begin() + 13, r.end() - 3);
  }
  // The body without the object records (create, select, delete).
  std::vector<WmfRecord> Drawing() const {
    std::vector<WmfRecord> out;
    for (const auto &r : Body())
      if (r.function != 0x02FA && r.function != 0x02FC && r.function != 0x012D && r.function != 0x01F0)
        out.push_back(r);
    return out;
  }
};

class Wpg2FilterTest : public ::testing::Test {
 protected:
  void LoadFilter(const std::string &name) {
    std::string error;
    ASSERT_TRUE(library_.Load(KEEL_LIB_DIR, name, &error)) << error;
  }
  std::string PathOf(const std::string &name) const { return dir_ / name; }

  Conversion ConvertFile(const std::string &in, const std::string &out) {
    std::filesystem::remove(out);
    const uint32_t blocks = KernelLiveBlocks();
    Conversion c;
    c.result = library_.Convert(in, out);
    EXPECT_EQ(KernelLiveBlocks(), blocks) << "blocks leaked";
    c.outputExists = std::filesystem::exists(out);
    if (c.outputExists) c.bytes = ReadFile(out);
    if (c.result != 0) {
      EXPECT_FALSE(c.outputExists) << "a failed conversion left its output";
    }
    return c;
  }

  FilterLibrary library_;
  TempDir dir_;
};

using Expect = WmfExpect;

struct WpgRecord {
  int cls = 0, type = 0;
  uint32_t ext = 0;
  std::vector<uint8_t> content;
  bool operator==(const WpgRecord &o) const {
    return cls == o.cls && type == o.type && ext == o.ext && content == o.content;
  }
};
inline std::ostream &operator<<(std::ostream &os, const WpgRecord &r) {
  os << "{class " << r.cls << " type 0x" << std::hex << r.type << " ext " << std::dec << r.ext << ":";
  for (size_t i = 0; i < r.content.size() && i < 40; ++i) os << ' ' << std::hex << int(r.content[i]) << std::dec;
  return os << (r.content.size() > 40 ? " ...}" : "}");
}

// The records of a WPG 2.0 file, read with the framing written out here;
// `framed` tells whether they tile the file exactly.
inline std::vector<WpgRecord> ParseWpg2(const std::vector<uint8_t> &b, bool *framed = nullptr) {
  std::vector<WpgRecord> out;
  size_t at = 26;
  auto varint = [&](uint32_t &v) {
    if (at >= b.size()) return false;
    v = b[at++];
    if (v != 0xFF) return true;
    if (at + 2 > b.size()) return false;
    uint32_t w = b[at] | (b[at + 1] << 8);
    at += 2;
    if ((w & 0x8000) == 0) return v = w, true;
    if (at + 2 > b.size()) return false;
    v = ((w & 0x7FFF) << 16) | b[at] | (b[at + 1] << 8);
    at += 2;
    return true;
  };
  bool ok = b.size() >= 26;
  while (ok && at + 2 <= b.size()) {
    WpgRecord r;
    r.cls = b[at];
    r.type = b[at + 1];
    at += 2;
    uint32_t length = 0;
    if (!varint(r.ext) || !varint(length) || at + length > b.size()) {
      ok = false;
      break;
    }
    r.content.assign(b.begin() + long(at), b.begin() + long(at + length));
    at += length;
    out.push_back(r);
  }
  if (framed) *framed = ok && at == b.size() && !out.empty() && out.back().type == 0x02;
  return out;
}

