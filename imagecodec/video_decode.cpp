// The QuickTime video codecs of the early 1990s through libavcodec: one
// frame, sized by the container, decoded and converted to RGBA by
// libswscale.  The libraries are loaded the first time such a frame comes:
// with everything they bring along they would take longer to load than
// most pictures take to convert, and few pictures need them.  Once loaded
// they stay, and the one process-wide log callback is silenced.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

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

// The functions used, from the libraries of the major versions the kit was
// built against.
struct Libraries {
  bool loaded = false;
  decltype(&::av_log_set_callback) av_log_set_callback;
  decltype(&::av_frame_alloc) av_frame_alloc;
  decltype(&::av_frame_free) av_frame_free;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_new_packet) av_new_packet;
  decltype(&::av_packet_new_side_data) av_packet_new_side_data;
  decltype(&::avcodec_find_decoder) avcodec_find_decoder;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
  decltype(&::avcodec_free_context) avcodec_free_context;
  decltype(&::avcodec_open2) avcodec_open2;
  decltype(&::avcodec_send_packet) avcodec_send_packet;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame;
  decltype(&::sws_getContext) sws_getContext;
  decltype(&::sws_scale) sws_scale;
  decltype(&::sws_freeContext) sws_freeContext;
};

template <typename F>
bool Resolve(void *library, const char *name, F *function) {
  *function = library == nullptr ? nullptr : reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

// Never unloaded (RTLD_NODELETE): what the libraries set up for themselves
// lives as long as the process.
const Libraries &Load() {
  static Libraries lib;
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kMode = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
    void *util = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), kMode);
    void *codec = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), kMode);
    void *scale = dlopen("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), kMode);
    Libraries l;
    l.loaded = Resolve(util, "av_log_set_callback", &l.av_log_set_callback) &&
               Resolve(util, "av_frame_alloc", &l.av_frame_alloc) && Resolve(util, "av_frame_free", &l.av_frame_free) &&
               Resolve(codec, "av_packet_alloc", &l.av_packet_alloc) &&
               Resolve(codec, "av_packet_free", &l.av_packet_free) && Resolve(codec, "av_new_packet", &l.av_new_packet) &&
               Resolve(codec, "av_packet_new_side_data", &l.av_packet_new_side_data) &&
               Resolve(codec, "avcodec_find_decoder", &l.avcodec_find_decoder) &&
               Resolve(codec, "avcodec_alloc_context3", &l.avcodec_alloc_context3) &&
               Resolve(codec, "avcodec_free_context", &l.avcodec_free_context) &&
               Resolve(codec, "avcodec_open2", &l.avcodec_open2) &&
               Resolve(codec, "avcodec_send_packet", &l.avcodec_send_packet) &&
               Resolve(codec, "avcodec_receive_frame", &l.avcodec_receive_frame) &&
               Resolve(scale, "sws_getContext", &l.sws_getContext) && Resolve(scale, "sws_scale", &l.sws_scale) &&
               Resolve(scale, "sws_freeContext", &l.sws_freeContext);
    if (l.loaded) l.av_log_set_callback(Quiet);
    lib = l;
  });
  return lib;
}

// Everything one decoding holds, given back however it ends.
struct Decoding {
  AVCodecContext *context = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  SwsContext *scale = nullptr;
  const Libraries &lib;
  explicit Decoding(const Libraries &l) : lib(l) {}
  ~Decoding() {
    lib.sws_freeContext(scale);
    lib.av_frame_free(&frame);
    lib.av_packet_free(&packet);
    lib.avcodec_free_context(&context);
  }
  Decoding(const Decoding &) = delete;
  Decoding &operator=(const Decoding &) = delete;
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
  const AVCodec *decoder = d.lib.avcodec_find_decoder(codec.id);
  if (decoder == nullptr) return Status::kUnsupported;
  d.context = d.lib.avcodec_alloc_context3(decoder);
  d.packet = d.lib.av_packet_alloc();
  d.frame = d.lib.av_frame_alloc();
  if (d.context == nullptr || d.packet == nullptr || d.frame == nullptr) return Status::kNoMemory;
  d.context->width = shape.width;
  d.context->height = shape.height;
  d.context->bits_per_coded_sample = e.depth;
  d.context->codec_tag = static_cast<unsigned>(__builtin_bswap32(e.codec));
  d.context->thread_count = 1;
  if (d.lib.avcodec_open2(d.context, decoder, nullptr) < 0) return Status::kUnsupported;

  // The decoders may read a little past the data, which must be there.
  if (e.size > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return Status::kTooLarge;
  if (d.lib.av_new_packet(d.packet, static_cast<int>(e.size)) < 0) return Status::kNoMemory;
  std::memcpy(d.packet->data, e.data, e.size);
  d.packet->flags |= AV_PKT_FLAG_KEY;
  if (Indexed(e)) {
    uint8_t table[256 * 4];
    IndexedColours(e, table);
    uint8_t *side = d.lib.av_packet_new_side_data(d.packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (side == nullptr) return Status::kNoMemory;
    for (int i = 0; i < 256; ++i) {
      uint32_t argb = 0xFF000000u | uint32_t{table[4 * i]} << 16 | uint32_t{table[4 * i + 1]} << 8 | table[4 * i + 2];
      std::memcpy(side + 4 * i, &argb, 4);
    }
  }
  if (d.lib.avcodec_send_packet(d.context, d.packet) < 0) return Status::kCorrupt;
  int got = d.lib.avcodec_receive_frame(d.context, d.frame);
  if (got == AVERROR(EAGAIN)) {
    d.lib.avcodec_send_packet(d.context, nullptr);
    got = d.lib.avcodec_receive_frame(d.context, d.frame);
  }
  if (got < 0) return Status::kCorrupt;
  if (d.frame->width != shape.width || d.frame->height != shape.height) return Status::kCorrupt;
  d.scale = d.lib.sws_getContext(d.frame->width, d.frame->height, static_cast<AVPixelFormat>(d.frame->format), shape.width,
                           shape.height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
  if (d.scale == nullptr) return Status::kUnsupported;
  uint8_t *planes[4] = {rgba, nullptr, nullptr, nullptr};
  int strides[4] = {shape.width * 4, 0, 0, 0};
  if (d.lib.sws_scale(d.scale, d.frame->data, d.frame->linesize, 0, shape.height, planes, strides) != shape.height)
    return Status::kCorrupt;
  return Status::kOk;
}

}  // namespace

bool VideoDecodes(uint32_t codec) {
  const VideoCodec *c = Find(codec);
  if (c == nullptr) return false;
  const Libraries &lib = Load();
  return lib.loaded && lib.avcodec_find_decoder(c->id) != nullptr;
}

Status VideoDecode(const Encoded &e, const Shape &shape, uint8_t *rgba) {
  const VideoCodec *codec = Find(e.codec);
  if (codec == nullptr) return Status::kUnsupported;
  if (CutShort(e)) return Status::kCorrupt;
  const Libraries &lib = Load();
  if (!lib.loaded) return Status::kUnsupported;
  Decoding d(lib);
  return Run(d, e, *codec, shape, rgba);
}

}  // namespace imagecodec::detail
