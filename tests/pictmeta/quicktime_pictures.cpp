#include "quicktime_pictures.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

extern "C" {
#include <jpeglib.h>
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <png.h>
#include <tiffio.h>
}

#include "image_codec.h"
#include "test_support.h"

namespace {

using imagecodec::FourCC;

std::vector<uint8_t> Jpeg(const std::vector<uint8_t> &rgb) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kQtWidth;
  c.image_height = kQtHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t *>(rgb.data()) + c.next_scanline * kQtWidth * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// PNG with an alpha channel: the right half of the image half covered.
std::vector<uint8_t> Png(const std::vector<uint8_t> &rgb, bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kQtWidth;
  image.height = kQtHeight;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    pixels.insert(pixels.end(), rgb.begin() + static_cast<long>(3 * i), rgb.begin() + static_cast<long>(3 * i + 3));
    if (alpha) pixels.push_back(i % kQtWidth >= kQtWidth / 2 ? 128 : 255);
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> bytes(size);
  png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> Tiff(const std::vector<uint8_t> &rgb) {
  TempDir dir;
  const std::string path = dir / "image.tif";
  TIFF *t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kQtWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kQtHeight);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
  for (int y = 0; y < kQtHeight; ++y)
    TIFFWriteScanline(t, const_cast<uint8_t *>(rgb.data()) + y * kQtWidth * 3, static_cast<uint32_t>(y), 0);
  TIFFClose(t);
  return ReadFile(path);
}

// The test image's colour as an index into the table below.
int ColourIndex(const uint8_t *p) { return (p[0] ? 4 : 0) | (p[1] ? 2 : 0) | (p[2] ? 1 : 0); }

std::vector<uint8_t> EightColourTable() {
  std::vector<uint8_t> table;
  for (int i = 0; i < 8; ++i) {
    auto c = [&](int bit) { return static_cast<uint8_t>((i & bit) ? 0xFF : 0); };
    table.insert(table.end(), {0, static_cast<uint8_t>(i), c(4), c(4), c(2), c(2), c(1), c(1)});
  }
  return table;
}

// One frame through a libavcodec encoder; empty when it has none.
std::vector<uint8_t> Encode(AVCodecID id, AVPixelFormat format, const std::vector<uint8_t> &rgb) {
  const AVCodec *codec = avcodec_find_encoder(id);
  if (codec == nullptr) return {};
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  ctx->width = kQtWidth;
  ctx->height = kQtHeight;
  ctx->pix_fmt = format;
  ctx->time_base = AVRational{1, 25};
  std::vector<uint8_t> out;
  AVFrame *frame = av_frame_alloc();
  AVPacket *packet = av_packet_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    frame->width = kQtWidth;
    frame->height = kQtHeight;
    frame->format = format;
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < kQtHeight; ++y)
      for (int x = 0; x < kQtWidth; ++x) {
        const uint8_t *p = rgb.data() + 3 * (y * kQtWidth + x);
        uint8_t *row = frame->data[0] + y * frame->linesize[0];
        if (format == AV_PIX_FMT_RGB24) {
          std::memcpy(row + 3 * x, p, 3);
        } else if (format == AV_PIX_FMT_RGB555) {
          uint16_t v = static_cast<uint16_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
          std::memcpy(row + 2 * x, &v, 2);
        } else {  // PAL8
          row[x] = static_cast<uint8_t>(ColourIndex(p));
        }
      }
    if (format == AV_PIX_FMT_PAL8) {
      auto *palette = reinterpret_cast<uint32_t *>(frame->data[1]);
      for (int i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | ((i & 4) ? 0xFF0000u : 0) | ((i & 2) ? 0xFF00u : 0) | ((i & 1) ? 0xFFu : 0);
    }
    frame->pts = 0;
    avcodec_send_frame(ctx, frame);
    avcodec_send_frame(ctx, nullptr);
    if (avcodec_receive_packet(ctx, packet) == 0) out.assign(packet->data, packet->data + packet->size);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

void PutBE(std::vector<uint8_t> &b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Description(const QtPayload &p, long dataSize) {
  std::vector<uint8_t> d;
  const bool table = !p.colourTable.empty();
  PutBE(d, static_cast<uint32_t>(86 + (table ? 8 + p.colourTable.size() : 0)), 4);
  PutBE(d, p.codec, 4);
  PutBE(d, 0, 4);
  PutBE(d, 0, 2);
  PutBE(d, 1, 2);            // data reference
  PutBE(d, 0, 4);            // version, revision
  PutBE(d, FourCC("appl"), 4);
  PutBE(d, 0, 4);
  PutBE(d, 0x200, 4);        // spatial quality
  PutBE(d, static_cast<uint32_t>(p.width), 2);
  PutBE(d, static_cast<uint32_t>(p.height), 2);
  PutBE(d, 72u << 16, 4);
  PutBE(d, 72u << 16, 4);
  PutBE(d, static_cast<uint32_t>(dataSize >= 0 ? dataSize : static_cast<long>(p.data.size())), 4);
  PutBE(d, 1, 2);            // frame count
  d.push_back(static_cast<uint8_t>(p.name.size() < 31 ? p.name.size() : 31));
  for (size_t i = 0; i < 31; ++i) d.push_back(i < p.name.size() ? static_cast<uint8_t>(p.name[i]) : 0);
  PutBE(d, static_cast<uint32_t>(p.depth), 2);
  PutBE(d, table ? 0 : 0xFFFF, 2);
  if (table) {
    PutBE(d, 0, 4);
    PutBE(d, 0, 2);
    PutBE(d, static_cast<uint32_t>(p.colourTable.size() / 8 - 1), 2);
    d.insert(d.end(), p.colourTable.begin(), p.colourTable.end());
  }
  return d;
}

}  // namespace

std::vector<uint8_t> QtTestRgb() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kQtHeight; ++y)
    for (int x = 0; x < kQtWidth; ++x) {
      // The blocks' colours in an order where no two neighbours agree.
      static const int kOrder[8] = {1, 6, 3, 4, 7, 0, 5, 2};
      int i = kOrder[(y / 4) * 4 + x / 4];
      rgb.insert(rgb.end(), {static_cast<uint8_t>((i & 4) ? 255 : 0), static_cast<uint8_t>((i & 2) ? 255 : 0),
                             static_cast<uint8_t>((i & 1) ? 255 : 0)});
    }
  return rgb;
}

std::vector<QtPayload> QtPayloads() {
  const std::vector<uint8_t> rgb = QtTestRgb();
  std::vector<QtPayload> all;
  all.push_back({"jpeg", FourCC("jpeg"), 24, Jpeg(rgb), {}, false});
  all.push_back({"png", FourCC("png "), 24, Png(rgb, false), {}, true});
  all.push_back({"png_alpha", FourCC("png "), 32, Png(rgb, true), {}, true});
  all.push_back({"tiff", FourCC("tiff"), 24, Tiff(rgb), {}, true});
  all.push_back({"raw24", FourCC("raw "), 24, rgb, {}, true});
  // Eight-bit rows with the colours in the description.
  QtPayload raw8{"raw8", FourCC("raw "), 8, {}, EightColourTable(), true};
  for (size_t i = 0; i < rgb.size(); i += 3) raw8.data.push_back(static_cast<uint8_t>(ColourIndex(&rgb[i])));
  all.push_back(raw8);
  // The BMP codec: a Windows bitmap's rows, bottom row first, blue first.
  QtPayload bmp{"bmp", FourCC("WRLE"), 24, {}, {}, true};
  for (int y = kQtHeight - 1; y >= 0; --y)
    for (int x = 0; x < kQtWidth; ++x) {
      const uint8_t *p = &rgb[static_cast<size_t>(3 * (y * kQtWidth + x))];
      bmp.data.insert(bmp.data.end(), {p[2], p[1], p[0]});
    }
  all.push_back(bmp);
  // Planar RGB, which no libavcodec encoder writes: a table of the packed
  // rows' lengths, then each component's rows in PackBits, red first.
  QtPayload planar{"planar", FourCC("8BPS"), 24, {}, {}, true};
  std::vector<uint8_t> rows;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kQtHeight; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < kQtWidth; ++x) row.push_back(rgb[static_cast<size_t>(3 * (y * kQtWidth + x) + c)]);
      std::vector<uint8_t> packed = PackBitsRow(row);
      PutBE(planar.data, static_cast<uint32_t>(packed.size()), 2);
      rows.insert(rows.end(), packed.begin(), packed.end());
    }
  planar.data.insert(planar.data.end(), rows.begin(), rows.end());
  all.push_back(planar);
  struct Video {
    const char *name, *type;
    AVCodecID id;
    AVPixelFormat format;
    int depth;
    bool lossless;
  };
  for (const Video &v : {Video{"rpza", "rpza", AV_CODEC_ID_RPZA, AV_PIX_FMT_RGB555, 16, true},
                         Video{"cinepak", "cvid", AV_CODEC_ID_CINEPAK, AV_PIX_FMT_RGB24, 24, false},
                         Video{"smc", "smc ", AV_CODEC_ID_SMC, AV_PIX_FMT_PAL8, 8, true},
                         Video{"animation", "rle ", AV_CODEC_ID_QTRLE, AV_PIX_FMT_RGB24, 24, true}}) {
    std::vector<uint8_t> data = Encode(v.id, v.format, rgb);
    if (data.empty()) continue;
    char type[5];
    std::memcpy(type, v.type, 5);
    QtPayload p{v.name, FourCC(type), v.depth, data, {}, v.lossless};
    if (v.format == AV_PIX_FMT_PAL8) p.colourTable = EightColourTable();
    all.push_back(p);
  }
  return all;
}

PictBuilder QtPicture(const QtPayload &payload, const QtPlacement &place, QtText text, long dataSize) {
  PictBuilder p;
  p.SetFrame(0, 0, 40, 60);
  p.ExtendedHeader(72, 0, 0, 40, 60);
  std::vector<uint8_t> description = Description(payload, dataSize);
  const uint32_t length = 68 + static_cast<uint32_t>(description.size() + payload.data.size());
  p.Op(0x8200).Long(length).Word(0);
  const auto fixed = [](double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536)); };
  p.Long(fixed(place.scale)).Long(0).Long(0);
  p.Long(0).Long(fixed(place.scale)).Long(0);
  p.Long(fixed(place.tx)).Long(fixed(place.ty)).Long(0x40000000);
  p.Long(0).Rect(0, 0, 0, 0).Word(0x40);
  p.Rect(place.srcTop, place.srcLeft, place.srcBottom, place.srcRight);
  p.Long(0x300).Long(0);
  p.Bytes(description).Bytes(payload.data);
  if (text == QtText::kCaption) p.Op(0x0D).Word(10).Op(0x28).Words({38, 2}).Str("Lake Zurich, 1994");
  if (text == QtText::kSentence) {
    p.Op(0x07).Words({1, 1}).Op(0x03).Word(3).Op(0x0D).Word(12);
    p.Op(0x28).Words({15, 2}).Str("QuickTime\xAA and a");
    p.Op(0x28).Words({27, 2}).Str(payload.name + " decompressor");
    p.Op(0x28).Words({39, 2}).Str("are needed to see this picture.");
  }
  return p.End(), p;
}

namespace {

std::vector<uint8_t> Box(const char *type, const std::vector<uint8_t> &payload, int version = -1, uint32_t flags = 0) {
  std::vector<uint8_t> b;
  PutBE(b, static_cast<uint32_t>(8 + (version >= 0 ? 4 : 0) + payload.size()), 4);
  b.insert(b.end(), type, type + 4);
  if (version >= 0) PutBE(b, static_cast<uint32_t>(version) << 24 | flags, 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> longs) {
  std::vector<uint8_t> b;
  for (uint32_t v : longs) PutBE(b, v, 4);
  return b;
}

}  // namespace

std::vector<uint8_t> QtMovie(const std::vector<uint8_t> &description, const std::vector<uint8_t> &data, int width,
                             int height) {
  std::vector<uint8_t> entry = description;
  entry[14] = 0;  // data reference 1
  entry[15] = 1;
  const std::vector<uint8_t> identity = Words({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
  auto moov = [&](uint32_t offset) {
    std::vector<uint8_t> stbl = Box("stbl", Join({Box("stsd", Join({Words({1}), entry}), 0),
                                                   Box("stts", Words({1, 1, 1}), 0), Box("stsc", Words({1, 1, 1, 1}), 0),
                                                   Box("stsz", Words({0, 1, static_cast<uint32_t>(data.size())}), 0),
                                                   Box("stco", Words({1, offset}), 0)}));
    std::vector<uint8_t> dref = Box("dref", Join({Words({1}), Box("alis", {}, 0, 1)}), 0);
    std::vector<uint8_t> minf = Box("minf", Join({Box("vmhd", std::vector<uint8_t>(8), 0, 1), Box("dinf", dref), stbl}));
    std::vector<uint8_t> hdlr = Box("hdlr", Join({{'m', 'h', 'l', 'r', 'v', 'i', 'd', 'e'}, std::vector<uint8_t>(13)}), 0);
    std::vector<uint8_t> mdia = Box("mdia", Join({Box("mdhd", Join({Words({0, 0, 1, 1}), std::vector<uint8_t>(4)}), 0), hdlr, minf}));
    std::vector<uint8_t> tkhd = Box("tkhd", Join({Words({0, 0, 1, 0, 1}), std::vector<uint8_t>(16), identity,
                                                  Words({static_cast<uint32_t>(width) << 16, static_cast<uint32_t>(height) << 16})}),
                                    0, 3);
    std::vector<uint8_t> mvhd = Box("mvhd", Join({Words({0, 0, 1, 1, 0x10000}), {1, 0}, std::vector<uint8_t>(10), identity,
                                                  std::vector<uint8_t>(24), Words({2})}),
                                    0);
    return Box("moov", Join({mvhd, Box("trak", Join({tkhd, mdia}))}));
  };
  const auto size = static_cast<uint32_t>(moov(0).size());
  return Join({moov(size + 8), Box("mdat", data)});
}

bool QtExtract(const std::vector<uint8_t> &pict, std::vector<uint8_t> *description, std::vector<uint8_t> *data,
               int *width, int *height, uint32_t *codec) {
  auto be = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | pict.at(at + static_cast<size_t>(i));
    return v;
  };
  for (size_t i = 512; i + 6 + 68 + 86 <= pict.size(); i += 2) {
    if (be(i, 2) != 0x8200) continue;
    const size_t start = i + 6, end = start + be(i + 2, 4);
    const size_t q = start + 68 + be(start + 38, 4) + be(start + 64, 4);
    if (end > pict.size() || q + 86 > end) continue;
    const size_t idSize = be(q, 4), dataSize = be(q + 44, 4);
    if (q + idSize + dataSize > end) continue;
    description->assign(pict.begin() + static_cast<long>(q), pict.begin() + static_cast<long>(q + idSize));
    data->assign(pict.begin() + static_cast<long>(q + idSize), pict.begin() + static_cast<long>(q + idSize + dataSize));
    *codec = be(q + 4, 4);
    *width = static_cast<int>(be(q + 32, 2));
    *height = static_cast<int>(be(q + 34, 2));
    return true;
  }
  return false;
}
