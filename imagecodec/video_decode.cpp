// The QuickTime video codecs of the early 1990s through libavcodec: one
// frame, sized by the container, decoded and converted to RGBA by
// libswscale.  The libraries log through one process-wide callback, which
// is silenced the first time a frame is decoded.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>

#include "codec_internal.h"

namespace imagecodec::detail {

namespace {

struct VideoCodec {
  uint32_t type;
  AVCodecID id;
};

constexpr VideoCodec kVideoCodecs[] = {
    {FourCC("rpza"), AV_CODEC_ID_RPZA},  {FourCC("cvid"), AV_CODEC_ID_CINEPAK},
    {FourCC("smc "), AV_CODEC_ID_SMC},   {FourCC("rle "), AV_CODEC_ID_QTRLE},
    {FourCC("8BPS"), AV_CODEC_ID_8BPS},
};

const VideoCodec *Find(uint32_t type) {
  for (const VideoCodec &c : kVideoCodecs)
    if (c.type == type) return &c;
  return nullptr;
}

void Quiet(void *, int, const char *, va_list) {}

void SilenceLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(Quiet); });
}

// Everything one decoding holds, given back however it ends.
struct Decoding {
  AVCodecContext *context = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  SwsContext *scale = nullptr;
  ~Decoding() {
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

// The codecs that draw indexed pixels take their colours from the packet,
// as a demuxer hands them the container's table.
bool Indexed(const Encoded &e) { return e.depth <= 8 || e.depth > 32; }

// Apple Video and Animation frames open with their own length (after a
// flag byte for Apple Video); their decoders draw what they get of a frame
// that ends early, so a cut frame is told by that length.
bool CutShort(const Encoded &e) {
  if (e.codec != FourCC("rpza") && e.codec != FourCC("rle ")) return false;
  if (e.size < 4) return true;
  uint32_t length = uint32_t{e.data[0]} << 24 | uint32_t{e.data[1]} << 16 | uint32_t{e.data[2]} << 8 | e.data[3];
  if (e.codec == FourCC("rpza")) length &= 0x00FFFFFF;
  return length > e.size;
}

Status Run(Decoding &d, const Encoded &e, const VideoCodec &codec, const Shape &shape, uint8_t *rgba) {
  const AVCodec *decoder = avcodec_find_decoder(codec.id);
  if (decoder == nullptr) return Status::kUnsupported;
  d.context = avcodec_alloc_context3(decoder);
  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (d.context == nullptr || d.packet == nullptr || d.frame == nullptr) return Status::kNoMemory;
  d.context->width = shape.width;
  d.context->height = shape.height;
  d.context->bits_per_coded_sample = e.depth;
  d.context->codec_tag = static_cast<unsigned>(__builtin_bswap32(e.codec));
  d.context->thread_count = 1;
  if (avcodec_open2(d.context, decoder, nullptr) < 0) return Status::kUnsupported;

  // The decoders may read a little past the data, which must be there.
  if (e.size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return Status::kTooLarge;
  if (av_new_packet(d.packet, static_cast<int>(e.size)) < 0) return Status::kNoMemory;
  std::memcpy(d.packet->data, e.data, e.size);
  d.packet->flags |= AV_PKT_FLAG_KEY;
  if (Indexed(e)) {
    uint8_t table[256 * 4];
    IndexedColours(e, table);
    uint8_t *side = av_packet_new_side_data(d.packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (side == nullptr) return Status::kNoMemory;
    for (int i = 0; i < 256; ++i) {
      uint32_t argb = 0xFF000000u | uint32_t{table[4 * i]} << 16 | uint32_t{table[4 * i + 1]} << 8 | table[4 * i + 2];
      std::memcpy(side + 4 * i, &argb, 4);
    }
  }
  if (avcodec_send_packet(d.context, d.packet) < 0) return Status::kCorrupt;
  int got = avcodec_receive_frame(d.context, d.frame);
  if (got == AVERROR(EAGAIN)) {
    avcodec_send_packet(d.context, nullptr);
    got = avcodec_receive_frame(d.context, d.frame);
  }
  if (got < 0) return Status::kCorrupt;
  if (d.frame->width != shape.width || d.frame->height != shape.height) return Status::kCorrupt;
  d.scale = sws_getContext(d.frame->width, d.frame->height, static_cast<AVPixelFormat>(d.frame->format), shape.width,
                           shape.height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  if (d.scale == nullptr) return Status::kUnsupported;
  uint8_t *planes[4] = {rgba, nullptr, nullptr, nullptr};
  int strides[4] = {shape.width * 4, 0, 0, 0};
  if (sws_scale(d.scale, d.frame->data, d.frame->linesize, 0, shape.height, planes, strides) != shape.height)
    return Status::kCorrupt;
  return Status::kOk;
}

}  // namespace

bool VideoDecodes(uint32_t codec) {
  const VideoCodec *c = Find(codec);
  return c != nullptr && avcodec_find_decoder(c->id) != nullptr;
}

Status VideoDecode(const Encoded &e, const Shape &shape, uint8_t *rgba) {
  const VideoCodec *codec = Find(e.codec);
  if (codec == nullptr) return Status::kUnsupported;
  if (CutShort(e)) return Status::kCorrupt;
  SilenceLibraries();
  Decoding d;
  return Run(d, e, *codec, shape, rgba);
}

}  // namespace imagecodec::detail
