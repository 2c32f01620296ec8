// The video's chunks encoded in this process: ffmpeg's libraries, loaded
// by name at the version they were built against.
#include "host/recorder/video_libav.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "host/shared/video_input.h"

#if COBALT_LIBAV
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}
#endif

namespace host {

#if COBALT_LIBAV

namespace {

// What a plan's video arguments ask of the encoder, as ffmpeg would read
// them: the encoder, its options, and the aspect of its pixels.
struct Settings {
  std::string codec;
  std::vector<std::pair<std::string, std::string>> options;
  int sar_num = 1, sar_den = 1;
};

// False when the arguments ask for more than that (a filter to scale).
bool settings_of(const VideoPlan& plan, Settings* s) {
  const std::vector<std::string>& a = plan.video_args;
  if (a.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < a.size(); i += 2) {
    const std::string& name = a[i];
    const std::string& value = a[i + 1];
    if (name.size() < 2 || name[0] != '-') return false;
    if (name == "-c:v") {
      s->codec = value;
    } else if (name == "-vf") {
      if (std::sscanf(value.c_str(), "setsar=%d/%d", &s->sar_num, &s->sar_den) != 2 ||
          value != "setsar=" + std::to_string(s->sar_num) + "/" + std::to_string(s->sar_den) ||
          s->sar_num <= 0 || s->sar_den <= 0)
        return false;
    } else if (name == "-b:v") {
      s->options.emplace_back("b", value);
    } else if (name.find(':') != std::string::npos) {
      return false;
    } else {
      s->options.emplace_back(name.substr(1), value);
    }
  }
  return !s->codec.empty();
}

// The functions used, looked up in the libraries once.
#define COBALT_LIBAV_FUNCTIONS(X)    \
  X(avcodec_find_encoder_by_name)    \
  X(avcodec_alloc_context3)          \
  X(avcodec_open2)                   \
  X(avcodec_free_context)            \
  X(avcodec_send_frame)              \
  X(avcodec_receive_packet)          \
  X(avcodec_parameters_from_context) \
  X(av_packet_alloc)                 \
  X(av_packet_free)                  \
  X(av_packet_rescale_ts)            \
  X(avformat_alloc_output_context2)  \
  X(avformat_new_stream)             \
  X(avformat_write_header)           \
  X(av_interleaved_write_frame)      \
  X(av_write_trailer)                \
  X(avformat_free_context)           \
  X(avio_open)                       \
  X(avio_closep)                     \
  X(av_frame_alloc)                  \
  X(av_frame_free)                   \
  X(av_buffer_alloc)                 \
  X(av_buffer_unref)                 \
  X(av_buffer_is_writable)           \
  X(av_image_fill_arrays)            \
  X(av_get_pix_fmt)                  \
  X(av_dict_set)                     \
  X(av_dict_get)                     \
  X(av_dict_free)                    \
  X(av_strerror)                     \
  X(av_log_set_level)

struct Libav {
#define COBALT_LIBAV_POINTER(name) decltype(&::name) name = nullptr;
  COBALT_LIBAV_FUNCTIONS(COBALT_LIBAV_POINTER)
#undef COBALT_LIBAV_POINTER
};

#define COBALT_STR2(x) #x
#define COBALT_STR(x) COBALT_STR2(x)

// The libraries of the version built against, or null when one is missing.
const Libav* load_libav() {
  static bool tried = false;
  static Libav lib;
  static bool loaded = false;
  if (tried) return loaded ? &lib : nullptr;
  tried = true;
  const char* names[] = {"libavutil.so." COBALT_STR(LIBAVUTIL_VERSION_MAJOR),
                         "libavcodec.so." COBALT_STR(LIBAVCODEC_VERSION_MAJOR),
                         "libavformat.so." COBALT_STR(LIBAVFORMAT_VERSION_MAJOR)};
  std::vector<void*> handles;
  for (const char* name : names) {
    void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    handles.push_back(h);
  }
  auto find = [&handles](const char* name) -> void* {
    for (void* h : handles)
      if (void* f = dlsym(h, name)) return f;
    return nullptr;
  };
#define COBALT_LIBAV_FIND(name)                                 \
  lib.name = reinterpret_cast<decltype(lib.name)>(find(#name)); \
  if (!lib.name) return nullptr;
  COBALT_LIBAV_FUNCTIONS(COBALT_LIBAV_FIND)
#undef COBALT_LIBAV_FIND
  // As ffmpeg -loglevel error: the encoders' own notes stay quiet.
  lib.av_log_set_level(AV_LOG_ERROR);
  loaded = true;
  return &lib;
}

}  // namespace

struct InProcessChunk::State {
  const Libav* av = nullptr;
  AVCodecContext* codec = nullptr;
  AVFormatContext* file = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::size_t bytes = 0;
  std::int64_t next_pts = 0;

  std::string said(const char* what, int code) const {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av->av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
  }
  // Every packet the encoder has ready, into the file.
  bool drain(std::string* error) {
    for (;;) {
      int rc = av->avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) {
        *error = said("cannot encode a frame", rc);
        return false;
      }
      av->av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      rc = av->av_interleaved_write_frame(file, packet);  // takes the packet
      if (rc < 0) {
        *error = said("cannot write the chunk", rc);
        return false;
      }
    }
  }
};

bool encodes_in_process(const VideoPlan& plan) {
  Settings s;
  if (!settings_of(plan, &s)) return false;
  const Libav* av = load_libav();
  // Libraries built without the encoder leave the chunks to ffmpeg.
  return av && av->avcodec_find_encoder_by_name(s.codec.c_str()) &&
         av->av_get_pix_fmt(video_pixel_format(plan.input)) != AV_PIX_FMT_NONE;
}

InProcessChunk::InProcessChunk() : s_(std::make_unique<State>()) {}

InProcessChunk::~InProcessChunk() {
  const Libav* av = s_->av;
  if (!av) return;
  if (s_->file) {
    if (s_->file->pb) av->avio_closep(&s_->file->pb);
    av->avformat_free_context(s_->file);
  }
  av->avcodec_free_context(&s_->codec);
  av->av_frame_free(&s_->frame);
  av->av_packet_free(&s_->packet);
}

bool InProcessChunk::open(const VideoPlan& plan, const std::string& path, std::string* error) {
  Settings settings;
  const Libav* av = load_libav();
  if (!settings_of(plan, &settings) || !av) {
    *error = "ffmpeg's libraries cannot encode this profile";
    return false;
  }
  State& s = *s_;
  s.av = av;
  const AVCodec* codec = av->avcodec_find_encoder_by_name(settings.codec.c_str());
  AVPixelFormat format = av->av_get_pix_fmt(video_pixel_format(plan.input));
  int num = 0, den = 0;
  if (std::sscanf(plan.rate.c_str(), "%d/%d", &num, &den) != 2) den = 1;
  if (!codec || format == AV_PIX_FMT_NONE || num <= 0 || den <= 0) {
    *error = "ffmpeg's libraries lack the encoder " + settings.codec;
    return false;
  }
  int rc = av->avformat_alloc_output_context2(&s.file, nullptr, "nut", path.c_str());
  if (rc < 0) {
    *error = s.said("cannot make the chunk", rc);
    return false;
  }
  s.codec = av->avcodec_alloc_context3(codec);
  s.frame = av->av_frame_alloc();
  s.packet = av->av_packet_alloc();
  if (!s.codec || !s.frame || !s.packet) {
    *error = "out of memory for the video's encoder";
    return false;
  }
  // What ffmpeg gives an encoder of these raw frames: their size, format
  // and aspect, the frame rate, a time base of one frame.
  AVCodecContext* c = s.codec;
  c->width = plan.input_width;
  c->height = plan.input_height;
  c->pix_fmt = format;
  c->sample_aspect_ratio = AVRational{settings.sar_num, settings.sar_den};
  c->framerate = AVRational{num, den};
  c->time_base = AVRational{den, num};
  if (s.file->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  for (const auto& [name, value] : settings.options)
    av->av_dict_set(&options, name.c_str(), value.c_str(), 0);
  // One thread an encoder: the chunks keep every core busy side by side.
  av->av_dict_set(&options, "threads", "1", 0);
  rc = av->avcodec_open2(c, codec, &options);
  const AVDictionaryEntry* unknown = av->av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  const std::string unknown_name = unknown ? unknown->key : "";
  av->av_dict_free(&options);
  if (rc < 0) {
    *error = s.said(("cannot open the encoder " + settings.codec).c_str(), rc);
    return false;
  }
  if (!unknown_name.empty()) {
    *error = "the encoder " + settings.codec + " has no option " + unknown_name;
    return false;
  }

  s.stream = av->avformat_new_stream(s.file, nullptr);
  if (!s.stream) {
    *error = "out of memory for the video's chunk";
    return false;
  }
  rc = av->avcodec_parameters_from_context(s.stream->codecpar, c);
  if (rc < 0) {
    *error = s.said("cannot describe the chunk's stream", rc);
    return false;
  }
  s.stream->time_base = c->time_base;
  s.stream->avg_frame_rate = c->framerate;
  s.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  // The tag ffmpeg gives the stream, which the joined file keeps.
  av->av_dict_set(&s.stream->metadata, "encoder", (LIBAVCODEC_IDENT " " + settings.codec).c_str(),
                  0);
  rc = av->avio_open(&s.file->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc >= 0) rc = av->avformat_write_header(s.file, nullptr);
  if (rc < 0) {
    *error = s.said(("cannot create '" + path + "'").c_str(), rc);
    return false;
  }

  // The picture is one block, the planes one after another, as the raw
  // frames piped to an ffmpeg are.
  s.bytes = video_input_bytes(plan.input);
  s.frame->format = format;
  s.frame->width = c->width;
  s.frame->height = c->height;
  s.frame->sample_aspect_ratio = c->sample_aspect_ratio;
  s.frame->buf[0] = av->av_buffer_alloc(s.bytes);
  if (!s.frame->buf[0]) {
    *error = "out of memory for the video's frames";
    return false;
  }
  av->av_image_fill_arrays(s.frame->data, s.frame->linesize, s.frame->buf[0]->data, format,
                           c->width, c->height, 1);
  return true;
}

std::uint8_t* InProcessChunk::picture() {
  State& s = *s_;
  // An encoder that still holds the last frame keeps it: the next one goes
  // into a buffer of its own, starting as a copy.
  if (!s.av->av_buffer_is_writable(s.frame->buf[0])) {
    AVBufferRef* fresh = s.av->av_buffer_alloc(s.bytes);
    if (!fresh) return nullptr;
    std::memcpy(fresh->data, s.frame->buf[0]->data, s.bytes);
    s.av->av_buffer_unref(&s.frame->buf[0]);
    s.frame->buf[0] = fresh;
    s.av->av_image_fill_arrays(s.frame->data, s.frame->linesize, fresh->data,
                               static_cast<AVPixelFormat>(s.frame->format), s.frame->width,
                               s.frame->height, 1);
  }
  return s.frame->buf[0]->data;
}

bool InProcessChunk::add(std::string* error) {
  State& s = *s_;
  s.frame->pts = s.next_pts++;
  int rc = s.av->avcodec_send_frame(s.codec, s.frame);
  if (rc < 0) {
    *error = s.said("cannot encode a frame", rc);
    return false;
  }
  return s.drain(error);
}

bool InProcessChunk::finish(std::string* error) {
  State& s = *s_;
  int rc = s.av->avcodec_send_frame(s.codec, nullptr);
  if (rc < 0) {
    *error = s.said("cannot encode the last frames", rc);
    return false;
  }
  if (!s.drain(error)) return false;
  rc = s.av->av_write_trailer(s.file);
  if (rc >= 0) rc = s.av->avio_closep(&s.file->pb);
  if (rc < 0) {
    *error = s.said("cannot write the chunk", rc);
    return false;
  }
  return true;
}

#else  // built without ffmpeg's headers: every chunk goes through ffmpeg

struct InProcessChunk::State {};

bool encodes_in_process(const VideoPlan&) {
  return false;
}
InProcessChunk::InProcessChunk() : s_(std::make_unique<State>()) {}
InProcessChunk::~InProcessChunk() = default;
bool InProcessChunk::open(const VideoPlan&, const std::string&, std::string* error) {
  *error = "built without ffmpeg's libraries";
  return false;
}
std::uint8_t* InProcessChunk::picture() {
  return nullptr;
}
bool InProcessChunk::add(std::string*) {
  return false;
}
bool InProcessChunk::finish(std::string*) {
  return false;
}

#endif

}  // namespace host
