// Running the WPG 1.0 import filter through its real exports on files built
// in code, and reading back the metafile it wrote.
#pragma once

#include "import_fixture.h"
#include "meta_writer.h"
#include "wpg_builder.h"

struct WpgConversion : ImportConversion {
  // The records the picture produced: after the prologue (seven records and
  // the three default objects, created and selected) and before the closing
  // three.
  std::vector<WmfRecord> Body() const { return Between(13); }
  // The same without the start record's two window records.
  std::vector<WmfRecord> Drawing() const {
    std::vector<WmfRecord> b = Body();
    if (b.size() >= 2 && b[0].function == metarecord::kSetWindowOrg) b.erase(b.begin(), b.begin() + 2);
    return b;
  }
};

class WpgMetaTest : public ImportFilterTest {
 protected:
  WpgMetaTest() : ImportFilterTest("wpgmeta", "WPGMETA_KEEP_FILES") {}

  WpgConversion ConvertFile(const std::string &in, const std::string &out, bool embedded = false,
                            ProgressProc progress = nullptr) {
    WpgConversion c;
    static_cast<ImportConversion &>(c) = ConvertImport(in, out, embedded, progress);
    ExpectCleanOutcome(c);
    return c;
  }

  WpgConversion Run(const WpgBuilder &wpg, bool embedded = false) {
    std::string in = PathOf("in.wpg"), out = PathOf("out.wmf");
    std::filesystem::remove(out);
    wpg.Write(in);
    return ConvertFile(in, out, embedded);
  }

  // A picture of 2400 x 1200 units holding what `draw` adds.
  template <typename Draw>
  WpgConversion RunPicture(Draw draw) {
    WpgBuilder w;
    w.Start(2400, 1200);
    draw(w);
    w.End();
    return Run(w);
  }
};

// A COLORREF as the two words a record carries it in.
inline std::vector<int> ColourWords(int r, int g, int b) { return {static_cast<int16_t>(r | (g << 8)), b}; }
