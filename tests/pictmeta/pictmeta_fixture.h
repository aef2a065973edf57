// Running the PICT import filter through its real exports on pictures built
// in code, and reading back what it wrote.
#pragma once

#include "import_fixture.h"
#include "meta_writer.h"
#include "pict_builder.h"

struct Conversion : ImportConversion {
  // The records the picture itself produced: between the prologue (16
  // records with the default objects) and the closing three.
  std::vector<WmfRecord> Body() const { return Between(16); }
};

class PictMetaTest : public ImportFilterTest {
 protected:
  PictMetaTest() : ImportFilterTest("pictmeta", "PICTMETA_KEEP_FILES") {}

  Conversion ConvertFile(const std::string &in, const std::string &out, bool embedded = false,
                         ProgressProc progress = nullptr) {
    Conversion c;
    static_cast<ImportConversion &>(c) = ConvertImport(in, out, embedded, progress);
    return c;
  }

  Conversion Run(const PictBuilder &pict, bool leadingBlock = true, bool embedded = false) {
    std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
    std::filesystem::remove(out);
    pict.Write(in, leadingBlock);
    Conversion c = ConvertFile(in, out, embedded);
    if (c.result == 0) {
      EXPECT_TRUE(c.outputExists);
    }
    ExpectCleanOutcome(c);
    return c;
  }
};

using Expect = WmfExpect;

// A StretchDIB record of the output: its parameters, header and pixels.
struct Dib {
  WmfRecord record;
  int Param(int i) const { return record.Word(static_cast<size_t>(i)); }
  uint32_t HeaderLong(int i) const { return record.Long(static_cast<size_t>(11 + 2 * i)); }
  const uint8_t *Colours() const { return record.params.data() + 62; }
  // The pixel bytes as stored: a bottom-up DIB's last row first.
  std::vector<uint8_t> StoredPixels(uint32_t colours) const {
    return std::vector<uint8_t>(record.params.begin() + 62 + 4 * colours, record.params.end());
  }
  // The pixel bytes in the picture's order, top row first.
  std::vector<uint8_t> Pixels(uint32_t colours) const {
    std::vector<uint8_t> stored = StoredPixels(colours);
    auto height = static_cast<int32_t>(HeaderLong(2));
    if (height <= 0 || stored.size() % static_cast<size_t>(height) != 0) return stored;
    size_t row = stored.size() / static_cast<size_t>(height);
    std::vector<uint8_t> top;
    for (size_t at = stored.size(); at >= row; at -= row) top.insert(top.end(), stored.begin() + static_cast<long>(at - row), stored.begin() + static_cast<long>(at));
    return top;
  }
};

inline Dib OnlyDib(const Conversion &c) {
  std::vector<WmfRecord> dibs = c.wmf.All(metarecord::kStretchDib);
  EXPECT_EQ(dibs.size(), 1u);
  return Dib{dibs.empty() ? WmfRecord{} : dibs[0]};
}


