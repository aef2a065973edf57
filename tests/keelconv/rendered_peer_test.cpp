// PNG and PDF drawn from the kit's SVG, checked by independent readers:
// every sample picture the kit reads becomes an SVG, a PNG and a PDF at the
// picture's size, and a PCX or BMP keeps its pixels exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "filter_library.h"
#include "peer_pictures.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string kKeelconv = std::string(KEEL_BIN_DIR) + "/keelconv";

bool SvgExportBuilt() {
  FilterLibrary svg;
  std::string why;
  return svg.Load(KEEL_LIB_DIR, "metasvg", &why);
}

std::vector<std::string> CorpusFiles(std::initializer_list<const char *> folders) {
  std::vector<std::string> files;
  for (const char *folder : folders)
    for (const auto &e : fs::directory_iterator(std::string(KEEL_CORPUS) + "/" + folder))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The stems of the files a batch left in `folder`.
std::set<std::string> Stems(const std::string &folder) {
  std::set<std::string> stems;
  if (!fs::is_directory(folder)) return stems;
  for (const auto &e : fs::directory_iterator(folder)) stems.insert(e.path().stem());
  return stems;
}

// The width and height an SVG of the kit declares, in points.
std::pair<double, double> SvgSizeInPoints(const std::string &svg) {
  std::smatch m;
  const std::string text = ReadText(svg).substr(0, 2000);
  static const std::regex size(R"(<svg [^>]*width="([0-9.]+)pt" height="([0-9.]+)pt")");
  if (!std::regex_search(text, m, size)) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

std::pair<int, int> PngSize(const std::string &png) {
  const Bytes b = ReadFile(png);
  if (b.size() < 24 || b[1] != 'P' || b[12] != 'I') return {0, 0};
  auto be32 = [&](size_t at) { return b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
  return {be32(16), be32(20)};
}

}  // namespace

TEST(KeelconvRendered, EverySamplePictureBecomesSvgPngAndPdfAtItsSize) {
  if (!SvgExportBuilt()) GTEST_SKIP() << "the SVG export is not built in this tree";
  if (!ProgramsOnPath({"pdfinfo", "qpdf"})) GTEST_SKIP() << "poppler-utils or qpdf not installed";
  TempDir dir;
  const auto inputs = CorpusFiles({"wmf", "pict", "wpg"});
  std::map<std::string, std::set<std::string>> made;
  for (const char *to : {"svg", "png", "pdf"}) {
    std::vector<std::string> args{kKeelconv, "-q", "--to", to, "-o", dir / to, "-j", "4"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    RunCommand(args);  // the samples made to fail do fail; which ones is compared below
    made[to] = Stems(dir / to);
  }
  // Whatever the kit reads, it draws in every one of the three.
  EXPECT_GT(made["svg"].size(), inputs.size() / 2);
  EXPECT_EQ(made["png"], made["svg"]);
  EXPECT_EQ(made["pdf"], made["svg"]);

  for (const std::string &stem : made["pdf"]) {
    const auto [width, height] = SvgSizeInPoints(dir / ("svg/" + stem + ".svg"));
    ASSERT_GT(width, 0) << stem;
    const std::string pdf = dir / ("pdf/" + stem + ".pdf");
    auto info = RunCommand({"pdfinfo", pdf});
    ASSERT_EQ(info.status, 0) << stem << ": " << info.err;
    EXPECT_NE(info.out.find("Pages:           1\n"), std::string::npos) << stem;
    std::smatch m;
    static const std::regex page(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)");
    ASSERT_TRUE(std::regex_search(info.out, m, page)) << stem << ": " << info.out;
    EXPECT_NEAR(std::stod(m[1]), width, 0.01) << stem;
    EXPECT_NEAR(std::stod(m[2]), height, 0.01) << stem;
    // cairo 1.16 can name one image twice in a page's resources, which qpdf
    // only warns about (status 3); an error is status 2.
    auto check = RunCommand({"qpdf", "--check", pdf});
    EXPECT_TRUE(check.status == 0 || check.status == 3) << stem << ": " << check.out << check.err;

    // A PNG is 96 pixels per inch of the picture's size.
    const auto [pw, ph] = PngSize(dir / ("png/" + stem + ".png"));
    EXPECT_EQ(pw, static_cast<int>(std::ceil(width * 96 / 72 - 1e-6))) << stem;
    EXPECT_EQ(ph, static_cast<int>(std::ceil(height * 96 / 72 - 1e-6))) << stem;
  }
}

// Pictures whose pixels mean one thing to every reader: BMP with a plain
// palette or plain 24- or 32-bit pixels (no bit fields, no run lengths),
// PCX of any kind but the four planes of 8 bits that some writers give an
// alpha plane and the CGA's 2-bit mode, whose header holds a colour
// register that netpbm does not read.
bool PlainRaster(const Bytes &b) {
  if (b.size() < 128) return false;
  if (b[0] == 'B') {
    const int headerSize = b[14] | b[15] << 8, bits = b[28], compression = b[30];
    return headerSize == 40 && compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32);
  }
  return !(b[3] == 8 && b[65] == 4) && !(b[3] == 2 && b[65] == 1);
}

// The source's pixels as an independent decoder reads them: netpbm for
// PCX (ImageMagick bends an 8-bit grey palette and takes a 1-bit picture's
// empty header palette for black on black), ImageMagick for BMP.
bool PeerDecoding(const std::string &file, const std::string &ppm) {
  if (ReadFile(file)[0] == 0x0A) return RunCommand({"sh", "-c", "pcxtoppm \"$0\" > \"$1\"", file, ppm}).status == 0;
  return RunCommand({"convert", file + "[0]", "-alpha", "off", "-depth", "8", ppm}).status == 0;
}

TEST(KeelconvRendered, PcxAndBmpKeepTheirPixelsAndAskedDpiScalesThem) {
  if (!SvgExportBuilt()) GTEST_SKIP() << "the SVG export is not built in this tree";
  if (!ProgramsOnPath({"convert", "compare", "pcxtoppm"})) GTEST_SKIP() << "ImageMagick or netpbm not installed";
  TempDir dir;
  int compared = 0;
  for (const std::string &file : CorpusFiles({"bmp", "pcx"})) {
    if (!PlainRaster(ReadFile(file))) continue;
    const std::string png = dir / "out.png";
    std::remove(png.c_str());
    if (RunCommand({kKeelconv, "-q", file, png}).status != 0) continue;  // refused: the filter tests' business
    // Some files the peer itself refuses (a palette in a 24-bit BMP).
    if (!PeerDecoding(file, dir / "peer.ppm")) continue;
    ASSERT_EQ(RunCommand({"convert", png, "-alpha", "off", "-depth", "8", dir / "ours.ppm"}).status, 0) << file;
    auto r = RunCommand({"compare", "-metric", "AE", dir / "peer.ppm", dir / "ours.ppm", "null:"});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err << " pixels differ";
    ++compared;
  }
  EXPECT_GT(compared, 20);

  const std::string bmp = std::string(KEEL_CORPUS) + "/bmp/fuzzcorpus__bmp__mozilla__bmp-size-33x33-8bpp.bmp";
  auto r = RunCommand({kKeelconv, "--dpi", "144", bmp, dir / "double.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PngSize(dir / "double.png"), std::make_pair(66, 66));
}
