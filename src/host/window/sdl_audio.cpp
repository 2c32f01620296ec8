// The live window's audio device.
#include "host/window/sdl_audio.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

constexpr int kDeviceBufferFrames = 256;  // 5.8 ms

pc::Nanos frames_to_ns(std::uint64_t frames) {
  return static_cast<pc::Nanos>(frames * 1'000'000'000ull / pc::kAudioRate);
}

// ALSA tells on stderr all it could not find (no card, no such PCM) when
// SDL tries it without a sound device, before the one line in which the
// program says it runs silent. Its messages go to a handler that drops them,
// set in the library SDL then loads (the same one: a library loads once).
void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(drop_alsa_message);
    return set != nullptr;
  }();
  (void)done;
}

}  // namespace

bool SdlAudio::open(std::string* why) {
  quiet_alsa();
  SDL_AudioSpec want = {};
  want.freq = pc::kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  SDL_AudioSpec have = {};
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    *why = SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  clock_ = driver_ != "dummy" && driver_ != "disk";
  buffer_frames_ = have.samples;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudio::close() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlAudio::queue(const std::int16_t* lr, std::size_t frames) {
  pc::Nanos before = queued_ns();
  SDL_QueueAudio(device_, lr, static_cast<Uint32>(frames * 4));
  sent_frames_ += frames;
  note_latency(before, before + frames_to_ns(frames));
}

void SdlAudio::drop(bool from_start) {
  if (device_) SDL_ClearQueuedAudio(device_);
  if (from_start) sent_frames_ = 0;
}

void SdlAudio::fill_to(pc::Nanos t) {
  std::uint64_t missing = silence_frames(t, frames_to_ns(sent_frames_));
  if (missing == 0) return;
  std::vector<std::int16_t> silence(2 * missing, 0);
  SDL_QueueAudio(device_, silence.data(), static_cast<Uint32>(missing * 4));
  sent_frames_ += missing;
}

void SdlAudio::drain(std::uint64_t most_ns) {
  Uint64 until = SDL_GetTicks64() + most_ns / 1'000'000;
  while (SDL_GetQueuedAudioSize(device_) > 0 && SDL_GetTicks64() < until) SDL_Delay(5);
}

pc::Nanos SdlAudio::queued_ns() const {
  return frames_to_ns(SDL_GetQueuedAudioSize(device_) / 4);
}

pc::Nanos SdlAudio::heard_ns() const {
  std::uint64_t queued = SDL_GetQueuedAudioSize(device_) / 4;
  std::uint64_t played = sent_frames_ - std::min<std::uint64_t>(queued, sent_frames_);
  played -= std::min<std::uint64_t>(played, static_cast<std::uint64_t>(buffer_frames_));
  return frames_to_ns(played);
}

DeviceReading SdlAudio::reading() const {
  DeviceReading d;
  if (!device_) return d;
  d.clock = clock_;
  d.sent = frames_to_ns(sent_frames_);
  d.queued = queued_ns();
  d.heard = heard_ns();
  return d;
}

void SdlAudio::note_latency(pc::Nanos queued_before, pc::Nanos queued_after) {
  pc::Nanos buffer = frames_to_ns(static_cast<std::uint64_t>(buffer_frames_));
  for (pc::Nanos q : {queued_before, queued_after}) {
    std::size_t ms = static_cast<std::size_t>(std::max<pc::Nanos>(q + buffer, 0) / 1'000'000);
    ++latency_ms_[std::min(ms, latency_ms_.size() - 1)];
  }
}

void SdlAudio::print_latency() const {
  std::uint64_t total = 0;
  for (std::uint64_t n : latency_ms_) total += n;
  if (total == 0) return;
  std::size_t lo = 0, hi = latency_ms_.size() - 1, median = 0;
  while (latency_ms_[lo] == 0) ++lo;
  while (latency_ms_[hi] == 0) --hi;
  // The 1st and 99th percentiles too: a stall of the computer shows only once.
  std::size_t p1 = 0, p99 = 0;
  std::uint64_t seen = 0;
  for (std::size_t ms = 0; ms < latency_ms_.size(); ++ms) {
    std::uint64_t before = seen;
    seen += latency_ms_[ms];
    if (before < total / 100 + 1 && seen >= total / 100 + 1) p1 = ms;
    if (before < total / 2 + 1 && seen >= total / 2 + 1) median = ms;
    if (before < total * 99 / 100 + 1 && seen >= total * 99 / 100 + 1) p99 = ms;
  }
  std::fprintf(stderr,
               "cobaltrune: note to ear: median %zu ms, 98%% within %zu..%zu ms, all within "
               "%zu..%zu ms\n",
               median, p1, p99 + 1, lo, hi + 1);
}

}  // namespace host
