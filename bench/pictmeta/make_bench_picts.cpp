// Writes the two large PICTs the pictmeta benchmark converts: an 8-bit
// PackBitsRect picture and a vector picture of many small shapes (no text:
// ImageMagick, the tool compared against, cannot read LongText).  Written
// as a stream, so the generator itself needs no memory for them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Out {
 public:
  explicit Out(const char *path) : f_(std::fopen(path, "wb")) {
    if (!f_) {
      std::perror(path);
      std::exit(1);
    }
  }
  ~Out() { std::fclose(f_); }
  void Byte(int b) {
    std::fputc(b & 0xFF, f_);
    ++size_;
  }
  void Word(int w) {
    Byte(w >> 8);
    Byte(w);
  }
  void Long(uint32_t l) {
    Word(static_cast<int>(l >> 16));
    Word(static_cast<int>(l & 0xFFFF));
  }
  void Rect(int t, int l, int b, int r) {
    Word(t);
    Word(l);
    Word(b);
    Word(r);
  }
  void Op(int op) {
    if (size_ % 2) Byte(0);
    Word(op);
  }
  void Bytes(const std::vector<uint8_t> &b) {
    std::fwrite(b.data(), 1, b.size(), f_);
    size_ += b.size();
  }
  // Leading block, picSize, frame, version 2 and an extended header at 72 dpi.
  void Start(int height, int width) {
    for (int i = 0; i < 512; ++i) Byte(0);
    size_ = 0;
    Word(0);
    Rect(0, 0, height, width);
    Word(0x0011);
    Word(0x02FF);
    Op(0x0C00);
    Word(-2);
    Word(0);
    Long(72u << 16);
    Long(72u << 16);
    Rect(0, 0, height, width);
    Long(0);
  }
  uint64_t size() const { return size_; }

 private:
  std::FILE *f_;
  uint64_t size_ = 0;
};

std::vector<uint8_t> PackBits(const std::vector<uint8_t> &row) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < row.size()) {
    size_t run = 1;
    while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t start = i;
    while (i < row.size() && i - start < 128) {
      size_t r = 1;
      while (i + r < row.size() && r < 3 && row[i + r] == row[i]) ++r;
      if (r >= 3) break;
      ++i;
    }
    out.push_back(static_cast<uint8_t>(i - start - 1));
    out.insert(out.end(), row.begin() + static_cast<long>(start), row.begin() + static_cast<long>(i));
  }
  return out;
}

void Bitmap(const char *path, int side) {
  Out o(path);
  o.Start(side, side);
  o.Op(0x98);
  o.Word(0x8000 | side);
  o.Rect(0, 0, side, side);
  o.Word(0);
  o.Word(0);
  o.Long(0);
  o.Long(72u << 16);
  o.Long(72u << 16);
  o.Word(0);
  o.Word(8);
  o.Word(1);
  o.Word(8);
  o.Long(0);
  o.Long(0);
  o.Long(0);
  o.Long(0);
  o.Word(0);
  o.Word(255);
  for (int i = 0; i < 256; ++i) {
    o.Word(i);
    o.Word(i << 8);
    o.Word((255 - i) << 8);
    o.Word((i * 7 & 255) << 8);
  }
  o.Rect(0, 0, side, side);
  o.Rect(0, 0, side, side);
  o.Word(0);
  std::vector<uint8_t> row(static_cast<size_t>(side));
  for (int y = 0; y < side; ++y) {
    // Runs and noise mixed, as in a scanned or painted picture.
    for (int x = 0; x < side; ++x)
      row[static_cast<size_t>(x)] = static_cast<uint8_t>(((x / 16) % 3 == 0) ? (x * 31 + y * 17) : (y / 8 + x / 64));
    std::vector<uint8_t> packed = PackBits(row);
    o.Word(static_cast<int>(packed.size()));
    o.Bytes(packed);
  }
  o.Op(0xFF);
}

void Vector(const char *path, uint64_t minimumBytes) {
  Out o(path);
  o.Start(2000, 2000);
  for (uint32_t i = 0; o.size() < minimumBytes; ++i) {
    int a = static_cast<int>(i % 1900), b = static_cast<int>((i * 7) % 1900);
    o.Op(0x1A);
    o.Word(static_cast<int>(i * 977 & 0xFFFF));
    o.Word(static_cast<int>(i * 13 & 0xFFFF));
    o.Word(static_cast<int>(i * 101 & 0xFFFF));
    o.Op(0x31 + static_cast<int>(i % 4));
    o.Rect(a, b, a + 50, b + 80);
    o.Op(0x50);
    o.Rect(b, a, b + 40, a + 40);
    o.Op(0x20);
    o.Rect(a, a, b, b);
    o.Op(0x71);
    o.Word(10 + 4 * 5);
    o.Rect(a, b, a + 60, b + 60);
    for (int k = 0; k < 5; ++k) {
      o.Word(a + k * 12);
      o.Word(b + (k % 2) * 60);
    }
  }
  o.Op(0xFF);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BITMAP.pct VECTOR.pct\n", argv[0]);
    return 2;
  }
  Bitmap(argv[1], 4000);
  Vector(argv[2], 20u * 1024 * 1024);
  return 0;
}
