// QuickTime-compressed images (opcode 8200): each codec's image, encoded in
// the test by the codec's own library, comes out as a 24-bit bitmap whose
// pixels are that library's decoding, placed by the opcode's matrix; the
// sentence for readers without the codec goes once the image is drawn; a
// damaged image ends the conversion with no output.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "image_codec.h"
#include "kernel.h"
#include "pictmeta_fixture.h"
#include "quicktime_pictures.h"

namespace {

using imagecodec::FourCC;

// What a reader that decodes the payload itself should see, blue, green,
// red, top row first: the source image for the lossless codecs, over white
// where it is half covered.
std::vector<uint8_t> ExpectedBgr(const QtPayload &p) {
  std::vector<uint8_t> rgb = QtTestRgb();
  if (p.name == "jpeg") {  // libjpeg's own decoding
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, p.data.data(), p.data.size());
    jpeg_read_header(&c, TRUE);
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = rgb.data() + c.output_scanline * kQtWidth * 3;
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
  }
  std::vector<uint8_t> bgr;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const bool covered = p.name != "png_alpha" || (i / 3) % kQtWidth < kQtWidth / 2;
    for (int k = 2; k >= 0; --k) {
      unsigned c = rgb[i + static_cast<size_t>(k)];
      bgr.push_back(static_cast<uint8_t>(covered ? c : (c * 128 + 255 * 127 + 127) / 255));
    }
  }
  return bgr;
}

int TextRecords(const Conversion &c) { return static_cast<int>(c.wmf.All(0x0521).size()); }

class QuickTimeCodec : public PictMetaTest, public ::testing::WithParamInterface<QtPayload> {};

TEST_P(QuickTimeCodec, ImageIsDrawnAsTheLibraryDecodesIt) {
  const QtPayload &payload = GetParam();
  Conversion c = Run(QtPicture(payload));
  ASSERT_EQ(c.result, 0);
  Dib dib = OnlyDib(c);
  EXPECT_EQ(dib.HeaderLong(1), uint32_t{kQtWidth});
  EXPECT_EQ(dib.HeaderLong(2), uint32_t{kQtHeight});
  EXPECT_EQ(dib.Param(18), 24);
  // Source: the whole image; destination: the image's own size at (0, 0).
  EXPECT_EQ((std::vector<int>{dib.Param(3), dib.Param(4), dib.Param(5), dib.Param(6)}),
            (std::vector<int>{kQtHeight, kQtWidth, 0, 0}));
  EXPECT_EQ((std::vector<int>{dib.Param(7), dib.Param(8), dib.Param(9), dib.Param(10)}),
            (std::vector<int>{kQtHeight, kQtWidth, 0, 0}));
  std::vector<uint8_t> got = dib.Pixels(0), want = ExpectedBgr(payload);
  ASSERT_EQ(got.size(), want.size());
  if (payload.lossless || payload.name == "jpeg") {
    EXPECT_EQ(got, want);
  } else {
    // Cinepak keeps colours only approximately; ffmpeg's own decoding of
    // the same frame is compared exactly in the peer test.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 64) << "byte " << i;
  }
  // The sentence for readers without the codec is not drawn over it.
  EXPECT_EQ(TextRecords(c), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, QuickTimeCodec, ::testing::ValuesIn(QtPayloads()),
                         [](const ::testing::TestParamInfo<QtPayload> &p) { return p.param.name; });

TEST_F(PictMetaTest, QuickTimeCodecsOfTheEraAreAllThere) {
  std::vector<std::string> names;
  for (const QtPayload &p : QtPayloads()) names.push_back(p.name);
  for (const char *codec : {"jpeg", "png", "tiff", "raw24", "raw8", "bmp", "planar", "rpza", "cinepak", "smc", "animation"})
    EXPECT_NE(std::find(names.begin(), names.end(), codec), names.end()) << codec;
  for (const char *type : {"rpza", "cvid", "smc ", "rle ", "8BPS"}) {
    char code[5];
    std::memcpy(code, type, 5);
    EXPECT_TRUE(imagecodec::Decodes(FourCC(code))) << type;
  }
}

// The matrix scales and moves the image; the source rectangle picks the
// part of it that is drawn, and the matrix places that part.
TEST_F(PictMetaTest, QuickTimeMatrixAndSourcePlaceTheImage) {
  const QtPayload raw = QtPayloads()[4];
  ASSERT_EQ(raw.name, "raw24");
  struct Case {
    QtPlacement place;
    std::vector<int> source;       // height, width, y (from the bottom), x
    std::vector<int> destination;  // height, width, y, x
  };
  for (const Case &k : {Case{{2.0, 5, 7}, {8, 16, 0, 0}, {16, 32, 7, 5}},
                        Case{{1.0, 0, 0, 2, 4, 6, 12}, {4, 8, 2, 4}, {4, 8, 2, 4}},
                        Case{{0.5, 10, 0, 0, 0, 8, 16}, {8, 16, 0, 0}, {4, 8, 0, 10}},
                        // A source rectangle outside the image draws all of it.
                        Case{{1.0, 0, 0, 20, 20, 30, 30}, {8, 16, 0, 0}, {8, 16, 0, 0}}}) {
    Conversion c = Run(QtPicture(raw, k.place));
    ASSERT_EQ(c.result, 0);
    Dib dib = OnlyDib(c);
    EXPECT_EQ((std::vector<int>{dib.Param(3), dib.Param(4), dib.Param(5), dib.Param(6)}), k.source);
    EXPECT_EQ((std::vector<int>{dib.Param(7), dib.Param(8), dib.Param(9), dib.Param(10)}), k.destination);
  }
}

// Without a decoder the opcode is read past as before and the sentence,
// then true, is drawn; the host hears which codec it was.
TEST_F(PictMetaTest, QuickTimeCodecWithoutDecoderLeavesTheSentence) {
  QtPayload unknown{"indeo", FourCC("iv32"), 24, std::vector<uint8_t>(40, 0x55), {}, true};
  KernelTakeNotes();
  Conversion c = Run(QtPicture(unknown));
  ASSERT_EQ(c.result, 0);
  EXPECT_TRUE(c.wmf.All(metarecord::kStretchDib).empty());
  EXPECT_EQ(TextRecords(c), 3);
  EXPECT_NE(std::string(KernelTakeNotes()).find("'iv32'"), std::string::npos);

  // Text after an image that is not QuickTime's sentence stays.
  Conversion captioned = Run(QtPicture(QtPayloads()[1], {}, QtText::kCaption));
  ASSERT_EQ(captioned.result, 0);
  EXPECT_EQ(captioned.wmf.All(metarecord::kStretchDib).size(), 1u);
  EXPECT_EQ(TextRecords(captioned), 1);
}

// 8201 carries only a matte for the bitmap opcode after it, which draws
// the image.
TEST_F(PictMetaTest, UncompressedQuickTimeLeavesTheImageToTheNextOpcode) {
  PictBuilder p;
  p.SetFrame(0, 0, 2, 16);
  p.ExtendedHeader(72, 0, 0, 2, 16);
  p.Op(0x8201).Long(50).Word(0).Long(0x10000).Long(0).Long(0).Long(0).Long(0x10000).Long(0).Long(0).Long(0);
  p.Long(0x40000000).Long(0).Rect(0, 0, 0, 0);
  p.Op(0x90).Word(2).Rect(0, 0, 2, 16).Rect(0, 0, 2, 16).Rect(0, 0, 2, 16).Word(0);
  p.Bytes({0xF0, 0x0F, 0x0F, 0xF0});
  Conversion c = Run(p.End());
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(OnlyDib(c).HeaderLong(1), 16u);
}

QtPayload PayloadNamed(const std::string &name) {
  for (const QtPayload &p : QtPayloads())
    if (p.name == name) return p;
  ADD_FAILURE() << "no payload " << name;
  return {};
}

// A damaged image ends the conversion with no output: data cut short by
// the file's end or by the opcode's own sizes, a stream its decoder
// refuses, an image whose pixels would pass the memory limit.
TEST_F(PictMetaTest, QuickTimeDamageEndsTheConversion) {
  struct Case {
    std::string what;
    Bytes file;
    int16_t result;
  };
  std::vector<Case> cases;
  const QtPayload png = PayloadNamed("png");
  Bytes cut = QtPicture(png, {}, QtText::kNone).Build();
  cut.resize(cut.size() - 20);
  cases.push_back({"file cut inside the data", cut, kEndOfFile});
  cases.push_back({"data size beyond the opcode",
                   QtPicture(png, {}, QtText::kNone, static_cast<long>(png.data.size()) + 100).Build(), kEndOfFile});
  for (const char *name : {"png", "jpeg", "tiff", "raw24", "bmp", "rpza", "cinepak", "smc", "animation"}) {
    QtPayload damaged = PayloadNamed(name);
    damaged.data.resize(damaged.data.size() / 2);
    cases.push_back({std::string(name) + " stream cut", QtPicture(damaged).Build(), kEndOfFile});
  }
  QtPayload garbled = png;
  for (size_t i = 40; i < garbled.data.size(); i += 3) garbled.data[i] ^= 0x5A;
  cases.push_back({"png stream garbled", QtPicture(garbled).Build(), kEndOfFile});
  QtPayload huge = PayloadNamed("rpza");
  huge.width = huge.height = 20000;
  cases.push_back({"image beyond the memory limit", QtPicture(huge).Build(), kNoMemory});

  const std::string in = PathOf("in.pct"), out = PathOf("out.wmf");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(out);
    WriteFile(in, k.file);
    Conversion c = ConvertFile(in, out);
    EXPECT_EQ(c.result, k.result);
    EXPECT_FALSE(c.outputExists);
  }
}

}  // namespace
