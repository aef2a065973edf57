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
    if (c.result == 0) EXPECT_TRUE(c.outputExists);
    ExpectCleanOutcome(c);
    return c;
  }
};

using Expect = WmfExpect;

