#include "host/live_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/interrupt.h"
#include "host/picture.h"

namespace host {

namespace {

// How far the audio device's queue may run ahead of what it plays, at the
// least. The machine adds a frame's sound (14.3 ms) after each check, so the
// queue holds 15..29 ms, and the device's own buffer 11.6 ms more: 27..41 ms
// from a note to the ear. The lead rises above this where drawing is slow or
// the device ran dry (see audio_lead), up to kMaxAudioLead.
constexpr pc::Nanos kAudioLead = 15'000'000;
constexpr int kDeviceBufferFrames = 512;  // 11.6 ms
// A silent run further behind the wall clock than this (after a wait for the
// terminal, say) starts its clock afresh rather than racing to catch up.
constexpr pc::Nanos kMaxBehind = 100'000'000;
// If the machine hands over less sound than virtual time has passed, the
// device gets silence up to now so that its clock keeps running.
constexpr pc::Nanos kMaxAudioLag = 100'000'000;
constexpr std::size_t kMaxPending = 16;
constexpr pc::Nanos kMaxAudioLead = 120'000'000;
constexpr pc::Nanos kDrawMargin = 3'000'000;  // sound beyond a present's cost
constexpr pc::Nanos kDryQueue = 2'000'000;    // a queue this low has run dry
constexpr pc::Nanos kBoostStep = 20'000'000;  // extra lead after running dry
// The start is the busiest time (the window opens, the renderer warms up),
// so the lead starts raised and settles from there.
constexpr pc::Nanos kInitialBoost = 40'000'000;

pc::Nanos frames_to_ns(std::uint64_t frames) {
  return static_cast<pc::Nanos>(frames * 1'000'000'000ull / pc::kAudioRate);
}

std::uint64_t wall_ns() {
  return SDL_GetTicks64() * 1'000'000ull;
}

void sleep_ns(pc::Nanos ns) {
  SDL_Delay(static_cast<Uint32>(std::clamp<pc::Nanos>(ns / 1'000'000, 1, 10)));
}

// The BIOS code of a key of the window, if the demo should get it.
std::optional<BiosKey> bios_key(const SDL_Keysym& k) {
  SDL_Keycode sym = k.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    std::optional<BiosKey> key = key_by_name(std::string(1, static_cast<char>(sym)));
    bool upper = ((k.mod & KMOD_SHIFT) != 0) != ((k.mod & KMOD_CAPS) != 0);
    if (key && upper) key->ascii = static_cast<std::uint8_t>(key->ascii - 'a' + 'A');
    if (key && (k.mod & KMOD_CTRL)) key->ascii = static_cast<std::uint8_t>((sym - SDLK_a) + 1);
    return key;
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return key_by_name(std::string(1, static_cast<char>(sym)));
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", static_cast<int>(sym - SDLK_F1 + 1));
    return key_by_name(name);
  }
  switch (sym) {
    case SDLK_SPACE:
      return key_by_name("space");
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return key_by_name("enter");
    case SDLK_ESCAPE:
      return key_by_name("esc");
    case SDLK_TAB:
      return key_by_name("tab");
    case SDLK_BACKSPACE:
      return key_by_name("backspace");
    case SDLK_UP:
      return key_by_name("up");
    case SDLK_DOWN:
      return key_by_name("down");
    case SDLK_LEFT:
      return key_by_name("left");
    case SDLK_RIGHT:
      return key_by_name("right");
    default:
      return std::nullopt;
  }
}

}  // namespace

LiveHost::~LiveHost() {
  close_sdl();
}

bool LiveHost::open_window(const Options& options, std::string* error) {
  // Ctrl-C is ours (exit code 130), not a window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("Cobaltrune", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pc::kFrameWidth * options.scale, 240 * options.scale, flags);
  if (window_)
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 pc::kFrameWidth, pc::kFrameHeight);
  if (!texture_) {
    *error = SDL_GetError();
    close_sdl();
    return false;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_SetWindowMinimumSize(window_, pc::kFrameWidth, 240);

  SDL_AudioSpec want = {};
  want.freq = pc::kAudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  SDL_AudioSpec have = {};
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    std::fprintf(stderr, "cobaltrune: no audio device (%s): running silent\n", SDL_GetError());
  } else {
    device_buffer_frames_ = have.samples;
    boost_ns_ = kInitialBoost;
    SDL_PauseAudioDevice(device_, 0);
  }
  return true;
}

void LiveHost::close_sdl() {
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  sharp_ = texture_ = nullptr;
  renderer_ = nullptr;
  bool had_window = window_ != nullptr;
  window_ = nullptr;
  if (had_window || SDL_WasInit(0)) SDL_Quit();
}

// ---------------------------------------------------------------- machine side

void LiveHost::audio(const std::int16_t* lr, std::size_t frames) {
  RecordingHost::audio(lr, frames);
  if (!device_ || frames == 0) return;
  SDL_QueueAudio(device_, lr, static_cast<Uint32>(frames * 4));
  queued_frames_ += frames;
}

void LiveHost::poll_input(pc::Nanos now) {
  RecordingHost::poll_input(now);
  while (!keys_.empty()) {
    pc::key_press(keys_.front().ascii, keys_.front().scan);
    keys_.pop_front();
  }
}

void LiveHost::frame(const pc::Frame& f, std::uint64_t number) {
  RecordingHost::frame(f, number);
  pc::Nanos t = pc::now();
  if (!shown_ && graphics_seen()) {
    SDL_ShowWindow(window_);
    shown_ = true;
  }
  if (pending_.size() >= kMaxPending) pending_.pop_front();
  auto p = std::make_unique<Pending>();
  p->t = t;
  p->frame = f;
  pending_.push_back(std::move(p));
  pace(t);
}

void LiveHost::finish(int exit_code) {
  RecordingHost::finish(exit_code);
  close_sdl();
}

// ---------------------------------------------------------------- pacing

pc::Nanos LiveHost::audio_queued_ns() const {
  return frames_to_ns(SDL_GetQueuedAudioSize(device_) / 4);
}

pc::Nanos LiveHost::audio_heard_ns() const {
  std::uint64_t queued = SDL_GetQueuedAudioSize(device_) / 4;
  std::uint64_t played = queued_frames_ - std::min<std::uint64_t>(queued, queued_frames_);
  played -= std::min<std::uint64_t>(played, static_cast<std::uint64_t>(device_buffer_frames_));
  return frames_to_ns(played);
}

void LiveHost::pace(pc::Nanos t) {
  if (!device_) return pace_to_wall_clock(t);
  // Keep the device's clock in step with virtual time even if the machine
  // hands over no sound for a while.
  pc::Nanos received = frames_to_ns(queued_frames_);
  if (t - received > kMaxAudioLag) {
    std::uint64_t missing =
        static_cast<std::uint64_t>((t - received) * pc::kAudioRate / 1'000'000'000);
    std::vector<std::int16_t> silence(2 * missing, 0);
    SDL_QueueAudio(device_, silence.data(), static_cast<Uint32>(missing * 4));
    queued_frames_ += missing;
  }
  // A queue found (nearly) empty means the device ran dry, or was about to:
  // the machine was late, from a busy computer or a sleep that overslept.
  // The lead grows at once and gives the time back slowly.
  if (audio_queued_ns() < kDryQueue)
    boost_ns_ = std::min(boost_ns_ + kBoostStep, kMaxAudioLead);
  else
    boost_ns_ -= boost_ns_ / 2000;  // about half in 20 s
  for (;;) {
    handle_events();
    // Drawing must never starve the device: draw only with enough sound
    // queued to cover it.
    if (audio_queued_ns() > draw_ns_ + kDrawMargin) show_due_frames(audio_heard_ns());
    pc::Nanos lead = audio_lead();
    pc::Nanos ahead = audio_queued_ns();
    if (ahead <= lead) break;
    sleep_ns(ahead - lead);
  }
}

// The queue's lead grows with the time a present takes (a software renderer
// on a busy machine can take longer than a frame) and after the device ran
// dry, so that the sound plays on without gaps; on a quick, idle computer
// it stays at its minimum.
pc::Nanos LiveHost::audio_lead() const {
  pc::Nanos lead = std::max(draw_ns_ * 3 / 2 + kDrawMargin, kAudioLead) + boost_ns_;
  return std::min(lead, kMaxAudioLead);
}

void LiveHost::pace_to_wall_clock(pc::Nanos t) {
  std::uint64_t now = wall_ns();
  if (!base_set_ || static_cast<pc::Nanos>(now - base_wall_ns_) - (t - base_t_) > kMaxBehind) {
    base_wall_ns_ = now;
    base_t_ = t;
    base_set_ = true;
  }
  for (;;) {
    handle_events();
    now = wall_ns();
    pc::Nanos wait = (t - base_t_) - static_cast<pc::Nanos>(now - base_wall_ns_);
    if (wait <= 0) break;
    sleep_ns(wait);
  }
  show_due_frames(t);
}

void LiveHost::show_due_frames(pc::Nanos heard) {
  std::unique_ptr<Pending> due;
  while (!pending_.empty() && pending_.front()->t <= heard) {
    due = std::move(pending_.front());
    pending_.pop_front();
  }
  // A picture that has not changed is not drawn again: software renderers
  // pay dearly for every present.
  if (due && (!current_ ||
              std::memcmp(current_->pixels, due->frame.pixels, sizeof current_->pixels) != 0 ||
              std::memcmp(current_->dac, due->frame.dac, sizeof current_->dac) != 0))
    present(due->frame);
}

// ---------------------------------------------------------------- events

void LiveHost::handle_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        pc::exit_program(0);
      case SDL_KEYDOWN:
        handle_key(e.key);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          redraw();
        break;
      default:
        break;
    }
  }
  end_run_if_asked();
}

void LiveHost::handle_key(const SDL_KeyboardEvent& key) {
  const SDL_Keysym& k = key.keysym;
  // The host's own keys never reach the demo.
  if (k.sym == SDLK_F11 ||
      ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT))) {
    if (!key.repeat) toggle_fullscreen();
    return;
  }
  if (k.sym == SDLK_F5 && (k.mod & KMOD_CTRL)) {
    if (!key.repeat) screenshot();
    return;
  }
  if (k.sym == SDLK_PAUSE) {
    if (!key.repeat) pause_loop();
    return;
  }
  if (k.mod & (KMOD_ALT | KMOD_GUI)) return;  // the desktop's shortcuts
  if (std::optional<BiosKey> b = bios_key(k)) keys_.push_back(*b);
}

void LiveHost::pause_loop() {
  if (paused_) return;
  paused_ = true;
  SDL_SetWindowTitle(window_, "Cobaltrune (paused)");
  if (device_) SDL_PauseAudioDevice(device_, 1);
  while (paused_) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) {
      end_run_if_asked();
      continue;
    }
    if (e.type == SDL_QUIT) pc::exit_program(0);
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
      SDL_Keycode sym = e.key.keysym.sym;
      if (sym == SDLK_PAUSE)
        paused_ = false;
      else if (sym == SDLK_F11 || (sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)))
        toggle_fullscreen();
      else if (sym == SDLK_F5 && (e.key.keysym.mod & KMOD_CTRL))
        screenshot();
    }
    if (e.type == SDL_WINDOWEVENT) redraw();
  }
  SDL_SetWindowTitle(window_, "Cobaltrune");
  if (device_) SDL_PauseAudioDevice(device_, 0);
  base_set_ = false;  // a silent run restarts its clock
}

void LiveHost::toggle_fullscreen() {
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw();
}

void LiveHost::screenshot() {
  if (!current_) return;
  std::string name;
  std::error_code ec;
  for (int n = 1; n < 100000; ++n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "cobaltrune-%04d.png", n);
    if (!std::filesystem::exists(buf, ec)) {
      name = buf;
      break;
    }
  }
  std::vector<std::uint8_t> rgb = frame_to_rgb_scaled(*current_, kShotWidth, kShotHeight);
  std::string error;
  if (write_png(name, rgb.data(), kShotWidth, kShotHeight, &error))
    std::fprintf(stderr, "cobaltrune: screenshot saved as %s\n", name.c_str());
  else
    std::fprintf(stderr, "cobaltrune: %s\n", error.c_str());
}

// ---------------------------------------------------------------- drawing

void LiveHost::present(const pc::Frame& f) {
  Uint64 start = SDL_GetPerformanceCounter();
  if (!current_) current_ = std::make_unique<pc::Frame>();
  *current_ = f;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = (std::uint32_t{dac_to_8bit(f.dac[3 * i])} << 16) |
                   (std::uint32_t{dac_to_8bit(f.dac[3 * i + 1])} << 8) |
                   dac_to_8bit(f.dac[3 * i + 2]);
    for (int y = 0; y < pc::kFrameHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* src = &f.pixels[y * pc::kFrameWidth];
      for (int x = 0; x < pc::kFrameWidth; ++x) row[x] = colours[src[x]];
    }
    SDL_UnlockTexture(texture_);
  }
  redraw();
  // How long a present takes, rising fast and falling slowly.
  pc::Nanos cost = static_cast<pc::Nanos>((SDL_GetPerformanceCounter() - start) * 1'000'000'000.0 /
                                          static_cast<double>(SDL_GetPerformanceFrequency()));
  draw_ns_ = cost > draw_ns_ ? (draw_ns_ + cost) / 2 : (15 * draw_ns_ + cost) / 16;
}

// Draws the frame at 4:3 in the largest centred box that fits the window.
// Sharp at any size: the frame is first enlarged by whole numbers of pixels
// (nearest neighbour), and only that is smoothed down to the box, so edges
// stay crisp and no row or column comes out wider than its neighbours.
void LiveHost::redraw() {
  if (!renderer_ || !current_ || !shown_) return;
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  int w = std::min(out_w, out_h * 4 / 3);
  int h = w * 3 / 4;
  SDL_Rect box = {(out_w - w) / 2, (out_h - h) / 2, w, h};
  int sx = std::max(1, (w + pc::kFrameWidth - 1) / pc::kFrameWidth);
  int sy = std::max(1, (h + pc::kFrameHeight - 1) / pc::kFrameHeight);
  if (SDL_RenderTargetSupported(renderer_) && (sx > 1 || sy > 1)) {
    if (!sharp_ || sharp_w_ != sx * pc::kFrameWidth || sharp_h_ != sy * pc::kFrameHeight) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_w_ = sx * pc::kFrameWidth;
      sharp_h_ = sy * pc::kFrameHeight;
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                 sharp_w_, sharp_h_);
      if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
  }
  bool enlarged = sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0;
  if (enlarged) {
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, enlarged ? sharp_ : texture_, nullptr, &box);
  SDL_RenderPresent(renderer_);
}

}  // namespace host
