// The WPG 2.0 format on its own: the variable-length integers, the object
// header with every option, the transform and the run-length rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_layer.h"
#include "test_support.h"
#include "wpg2_bytes.h"
#include "wpg2_format.h"

namespace {

// A byte source over the given bytes, kept open for one test.
class Source {
 public:
  explicit Source(const std::vector<uint8_t> &bytes) {
    WriteFile(dir_ / "in.bin", bytes);
    file_ = FileNew((dir_ / "in.bin").c_str());
    in.Open(file_);
  }
  ~Source() {
    in.Close();
    BlockFree(file_);
  }
  ByteSource in;

 private:
  TempDir dir_;
  HGLOBAL file_ = 0;
};

struct VarIntCase {
  uint32_t value;
  std::vector<uint8_t> bytes;
};

TEST(Wpg2VarInt, EncodesTheShortestFormAndReadsItBack) {
  const std::vector<VarIntCase> cases = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0x7FFF, {0xFF, 0xFF, 0x7F}},
      {0x8000, {0xFF, 0x00, 0x80, 0x00, 0x80}},
      {0x12345, {0xFF, 0x01, 0x80, 0x45, 0x23}},
      {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    uint8_t out[5] = {};
    const int n = wpg2::EncodeVarInt(c.value, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
    Source s(c.bytes);
    EXPECT_EQ(wpg2::ReadVarInt(s.in), c.value);
    EXPECT_EQ(s.in.InputPosition(), int64_t(c.bytes.size()));
  }
}

TEST(Wpg2Prefix, WrittenPrefixIsAccepted) {
  uint8_t prefix[wpg2::kPrefixBytes];
  wpg2::PutPrefix(prefix);
  const std::vector<uint8_t> expected = {0xFF, 'W', 'P', 'C', 26, 0, 0, 0, 1, 22, 2, 0, 0, 0,
                                         0,    0,   3,   0,   0,  0, 0, 0, 0, 0,  0, 0};
  EXPECT_EQ(std::vector<uint8_t>(prefix, prefix + sizeof prefix), expected);
  EXPECT_TRUE(wpg2::PrefixAccepted(prefix));
  EXPECT_EQ(wpg2::FirstRecordOffset(prefix), 26u);
}

TEST(Wpg2ObjectHeader, EveryOptionIsReadInItsPlace) {
  Le c;
  c.W(0x80BF);                    // frame and every option bit
  c.W(0x1111);                    // edit lock
  c.W(0x2222);                    // object id
  c.W(45).W(0);                   // rotation angle
  c.Fixed(2.5).Fixed(-0.5);       // a11, a22
  c.Fixed(0.25).Fixed(-1.0);      // a21, a12
  c.Ws({0, 300, 0, 0, -40, -1});  // tx = 300, ty = -40 (fraction, 32-bit integer each)
  c.L(0xDEADBEEF).L(0xDEADBEEF);  // taper
  c.W(0x5A5A);                    // what follows the header
  Source s(c.b);
  const wpg2::ObjectHeader h = wpg2::ReadObjectHeader(s.in);
  EXPECT_EQ(s.in.InputPosition(), 2 + 2 + 2 + 4 + 8 + 8 + 12 + 8);
  EXPECT_EQ(s.in.ReadWord(), 0x5A5A);
  EXPECT_EQ(h.flags, 0x80BF);
  EXPECT_EQ(h.rotation, 45);
  EXPECT_DOUBLE_EQ(h.a11, 2.5);
  EXPECT_DOUBLE_EQ(h.a22, -0.5);
  EXPECT_DOUBLE_EQ(h.a21, 0.25);
  EXPECT_DOUBLE_EQ(h.a12, -1.0);
  EXPECT_EQ(h.tx, 300);
  EXPECT_EQ(h.ty, -40);
  // x' = a11 x + a21 y + tx, y' = a12 x + a22 y + ty
  EXPECT_DOUBLE_EQ(h.Matrix().X(10, 20), 2.5 * 10 + 0.25 * 20 + 300);
  EXPECT_DOUBLE_EQ(h.Matrix().Y(10, 20), -1.0 * 10 + -0.5 * 20 - 40);
}

TEST(Wpg2ObjectHeader, TranslationsKeepAllTheirBits) {
  Le c;
  // tx = 70000.5, ty = -100000 (the 32-bit integer 0xFFFE7960).
  c.W(0x0002).W(0x8000).L(70000).W(0).L(static_cast<uint32_t>(-100000));
  Source s(c.b);
  const wpg2::ObjectHeader h = wpg2::ReadObjectHeader(s.in);
  EXPECT_EQ(s.in.InputPosition(), 14);
  EXPECT_DOUBLE_EQ(h.tx, 70000.5);
  EXPECT_DOUBLE_EQ(h.ty, -100000);
}

TEST(Wpg2Transform, ThenAppliesTheInnerMapFirst) {
  wpg2::Transform inner, outer;
  inner.a11 = 2;
  inner.tx = 5;  // x' = 2x + 5
  outer.a11 = 0, outer.a22 = 0, outer.a21 = -1, outer.a12 = 1;  // a quarter turn
  outer.ty = 100;
  const wpg2::Transform t = inner.Then(outer);
  // (3, 4) -> (11, 4) -> (-4, 111)
  EXPECT_DOUBLE_EQ(t.X(3, 4), -4);
  EXPECT_DOUBLE_EQ(t.Y(3, 4), 111);
}

TEST(Wpg2ObjectHeader, ATranslationAloneKeepsTheSize) {
  Le c;
  c.W(0x0002).Ws({0, 100, 0, 0, 50, 0});
  Source s(c.b);
  const wpg2::ObjectHeader h = wpg2::ReadObjectHeader(s.in);
  ASSERT_TRUE(h.Transforms());
  EXPECT_DOUBLE_EQ(h.Matrix().X(7, 9), 107);
  EXPECT_DOUBLE_EQ(h.Matrix().Y(7, 9), 59);
}

struct RowCase {
  const char *name;
  std::vector<uint8_t> data;
  int32_t rowBytes, height;
  std::vector<std::vector<uint8_t>> rows;  // as written, repeats spelled out
  bool fails = false;
};

TEST(Wpg2RowDecoder, DecodesEachCodeWithinTheRowAndTheHeight) {
  using R = std::vector<uint8_t>;
  const std::vector<RowCase> cases = {
      {"literal bytes, unit 1 by default", {0x01, 1, 2, 0x00, 3, 0x00, 4}, 2, 2, {R{1, 2}, R{3, 4}}},
      {"unit size then a run of units", {0x7D, 2, 0x82, 0xA, 0xB}, 6, 1, {R{0xA, 0xB, 0xA, 0xB, 0xA, 0xB}}},
      {"runs of zeros and ones", {0x7F, 1, 0xFF, 0}, 3, 1, {R{0, 0, 0xFF}}},
      {"repeat of the last unit read", {0x01, 7, 8, 0xFD, 1}, 4, 1, {R{7, 8, 8, 8}}},
      {"row repeat stops at the height", {0x01, 5, 6, 0xFE, 5}, 2, 3, {R{5, 6}, R{5, 6}, R{5, 6}}},
      {"combine complements where the byte is set",
       {0x02, 0x0F, 0xF0, 0x00, 0x7E, 0x02, 0xFF, 0x00, 0x01},
       3,
       2,
       {R{0x0F, 0xF0, 0x00}, R{0xF0, 0xF0, 0xFF}}},
      {"a code spilling past the row is cut there", {0x7F, 9, 0x00, 0x42}, 2, 2, {R{0, 0}, R{0x42, 0}}},
      {"data ending early leaves zeros", {0x00, 9}, 2, 2, {R{9, 0}, R{0, 0}}},
      {"unit size 0 abandons the bitmap", {0x7D, 0, 0x00, 1}, 1, 1, {}, true},
      {"unit size 9 abandons the bitmap", {0x00, 1, 0x7D, 9}, 1, 2, {R{1}}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = c.data;
    data.push_back(0xEE);  // beyond the record: never read
    Source s(data);
    std::vector<uint8_t> row(size_t(c.rowBytes)), previous(size_t(c.rowBytes));
    wpg2::RowDecoder decoder(s.in, int64_t(c.data.size()), c.rowBytes, c.height, row.data(), previous.data());
    std::vector<std::vector<uint8_t>> got;
    int32_t times;
    while ((times = decoder.NextRow()) > 0)
      for (int32_t t = 0; t < times; ++t) got.push_back(row);
    EXPECT_EQ(times < 0, c.fails);
    EXPECT_EQ(got, c.rows);
    EXPECT_LE(s.in.InputPosition(), int64_t(c.data.size()));
  }
}

}  // namespace

namespace {

TEST(Wpg2RowEncoder, RowsComeBackThroughTheDecoder) {
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 700; ++i) mixed.push_back(uint8_t(i % 7 < 4 ? 9 : i));
  const std::vector<std::vector<uint8_t>> rows = {
      {5},
      {1, 2},
      {7, 7, 7},
      std::vector<uint8_t>(300, 0xFF),
      mixed,
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.size());
    std::vector<uint8_t> data(wpg2::EncodedRowCapacity(row.size()) + 2);
    data[0] = 0x7D, data[1] = 1;
    const size_t n = wpg2::EncodeRow(row.data(), row.size(), data.data() + 2);
    ASSERT_LE(n + 2, data.size());
    data.resize(n + 2);
    Source s(data);
    std::vector<uint8_t> got(row.size()), previous(row.size());
    wpg2::RowDecoder decoder(s.in, int64_t(data.size()), int32_t(row.size()), 1, got.data(), previous.data());
    EXPECT_EQ(decoder.NextRow(), 1);
    EXPECT_EQ(got, row);
    EXPECT_EQ(s.in.InputPosition(), int64_t(data.size()));  // no code reaches past the row
  }
  std::vector<uint8_t> out(16);
  const uint8_t row[] = {1, 2, 3, 3, 3, 3, 4};
  out.resize(wpg2::EncodeRow(row, sizeof row, out.data()));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x01, 1, 2, 0x83, 3, 0x00, 4}));
}

}  // namespace
