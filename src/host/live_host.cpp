#include "host/live_host.h"

#include <SDL_opengl.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "host/interrupt.h"
#include "host/picture.h"

namespace host {

namespace {

// How far the audio device's queue may run ahead of what it plays, at the
// least. The machine adds a frame's sound (14.3 ms) after each check, so the
// queue holds 8..22 ms, and the device's own buffer 5.8 ms more: 14..28 ms
// from a note to the ear. The lead rises above this where drawing is slow or
// the device ran dry (see audio_lead), up to kMaxAudioLead.
constexpr pc::Nanos kAudioLead = 8'000'000;
constexpr int kDeviceBufferFrames = 256;  // 5.8 ms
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
// Extra lead after running dry, given back by 1/kBoostFall a frame (half in
// two seconds).
constexpr pc::Nanos kBoostStep = 5'000'000;
constexpr pc::Nanos kBoostFall = 200;
// With vsync a present waits for the display's refresh; the next one is
// tried this much before it is due, so that it waits little.
constexpr std::uint64_t kVsyncEarly = 2'000'000;
// The first picture waits for the GL question until this long after launch
// at most; without an answer by then the window draws in software, which
// costs little anywhere.
constexpr auto kProbeDeadline = std::chrono::milliseconds(250);

const auto kLaunched = std::chrono::steady_clock::now();

pc::Nanos frames_to_ns(std::uint64_t frames) {
  return static_cast<pc::Nanos>(frames * 1'000'000'000ull / pc::kAudioRate);
}

std::uint64_t wall_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - kLaunched)
                                        .count());
}

// Seconds since the process started (exec, before its libraries loaded),
// to 1/100 s; or since this file's static start, where /proc cannot say.
double seconds_since_start() {
  double fallback = static_cast<double>(wall_ns()) / 1e9;
  std::FILE* f = std::fopen("/proc/self/stat", "r");
  if (!f) return fallback;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // Field 22, counted after the command name's closing parenthesis (field 2).
  const char* p = std::strrchr(buf, ')');
  unsigned long long start_ticks = 0;
  for (int field = 2; p && *p && field < 22; ++p)
    if (*p == ' ') ++field;
  timespec now = {};
  if (!p || std::sscanf(p, "%llu", &start_ticks) != 1 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
    return fallback;
  double since = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 -
                 static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return since >= 0 ? since : fallback;
}

void sleep_ns(pc::Nanos ns) {
  SDL_Delay(static_cast<Uint32>(std::clamp<pc::Nanos>(ns / 1'000'000, 1, 10)));
}

// Mesa's and others' rasterisers that run on the CPU: drawing through them
// costs far more than drawing into the window ourselves.
bool software_rasteriser(const std::string& gl_renderer) {
  std::string name = gl_renderer;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software", "lavapipe"})
    if (name.find(soft) != std::string::npos) return true;
  return false;
}

// Why OpenGL here can only be a rasteriser on the CPU, where that is known
// without making a GL context: Mesa is told to draw in software, or the X
// server renders nothing directly (Xvfb, VNC, a forwarded display), so GL
// through it is drawn by the CPU. Empty when only GL itself can tell.
std::string software_gl_known() {
  const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (soft && *soft && std::strcmp(soft, "0") != 0) return "LIBGL_ALWAYS_SOFTWARE is set";
  const char* x = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!x || !*x || (driver && std::strcmp(driver, "x11") != 0)) return {};
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  bool direct = false;
  for (const char* ext : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, event = 0, error = 0;
    direct = direct || XQueryExtension(d, ext, &opcode, &event, &error);
  }
  XCloseDisplay(d);
  return direct ? std::string() : "the X server has no direct rendering";
}

// The name of the OpenGL (or OpenGL ES) renderer that a window here would
// get, or "" without one. Runs in the probe's child process.
std::string ask_gl_renderer() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return {};
  std::string name;
  for (int es = 0; es < 2 && name.empty(); ++es) {
    if (es) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    }
    SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!w) continue;
    if (SDL_GLContext c = SDL_GL_CreateContext(w)) {
      using GetString = const GLubyte*(APIENTRY*)(GLenum);
      auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
      if (const GLubyte* s = get ? get(GL_RENDERER) : nullptr)
        name = reinterpret_cast<const char*>(s);
      SDL_GL_DeleteContext(c);
    }
    SDL_DestroyWindow(w);
  }
  return name;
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

namespace {

constexpr const char* kTitle = "Cobaltrune";
constexpr const char* kTitleWithHotkeys =
    "Cobaltrune - F11 full screen, Pause, Ctrl+F5 screenshot, Ctrl+F9 quit";
constexpr std::uint64_t kHotkeyHintMs = 6000;

// SDL's stand-ins for a display: they open "windows" that nobody sees.
bool invisible_driver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

bool LiveHost::open_window(const Options& options, std::string* error, bool* no_display) {
  choice_ = options.renderer;
  verbose_ = options.verbose;
  text_window_ = !options.terminal;
  // Asked first, before this process has a thread or a display connection
  // that a child would share.
  if (choice_ == RendererChoice::Auto) start_gl_probe();
  // Ctrl-C is ours (exit code 130), not a window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface is drawn by us and sent as it is, never through a
  // renderer of SDL's own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *error = SDL_GetError();
    close_sdl();
    return false;
  }
  // Where the display named cannot be reached SDL falls back to a driver
  // that shows nothing; a window there is no window, unless asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (invisible_driver(driver) && !(asked && std::strcmp(asked, driver) == 0)) {
    const char* x = std::getenv("DISPLAY");
    *error = std::string("the display ") + (x && *x ? x : "named") + " cannot be reached";
    if (no_display) *no_display = true;
    close_sdl();
    return false;
  }
  if (verbose_)
    std::fputs(
        "cobaltrune: in the window: F11 or Alt+Enter full screen, Pause pauses, Ctrl+F5 "
        "saves a screenshot, Ctrl+F9 quits at once\n",
        stderr);
  int scale = options.scale;
  fit_scale(&scale);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pc::kFrameWidth * scale, 240 * scale, flags);
  if (!window_) {
    *error = SDL_GetError();
    close_sdl();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, pc::kFrameWidth, 240);
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    refresh_ns_ = std::uint64_t{1'000'000'000} / static_cast<std::uint64_t>(mode.refresh_rate);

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
    SDL_PauseAudioDevice(device_, 0);
  }
  return true;
}

// A window larger than the screen cannot be shown whole: the scale comes
// down to the largest that fits, and the user is told.
void LiveHost::fit_scale(int* scale) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  int fit = *scale;
  while (fit > 1 && (pc::kFrameWidth * fit > usable.w || 240 * fit > usable.h)) --fit;
  if (fit == *scale) return;
  std::fprintf(stderr,
               "cobaltrune: a window of %dx%d (--scale %d) does not fit the screen (%dx%d): "
               "using --scale %d\n",
               pc::kFrameWidth * *scale, 240 * *scale, *scale, usable.w, usable.h, fit);
  *scale = fit;
}

void LiveHost::close_sdl() {
  if (probe_pid_ > 0) {
    kill(probe_pid_, SIGKILL);
    waitpid(probe_pid_, nullptr, 0);
  }
  probe_pid_ = -1;
  if (probe_fd_ >= 0) close(probe_fd_);
  probe_fd_ = -1;
  if (device_) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (shadow_) SDL_FreeSurface(shadow_);
  shadow_ = nullptr;
  if (sharp_) SDL_DestroyTexture(sharp_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (text_texture_) SDL_DestroyTexture(text_texture_);
  text_texture_ = shown_texture_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  sharp_ = texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (SDL_WasInit(0)) SDL_Quit();
}

// ---------------------------------------------------------------- choosing how to draw

// Whether OpenGL here is a GPU or a rasteriser on the CPU is known only from
// a GL context, and making one loads the driver (for a software rasteriser,
// tens of megabytes and a thread per core). A child process makes it and
// answers with the renderer's name, so this process loads GL only when it
// will draw with it.
void LiveHost::start_gl_probe() {
  software_gl_ = software_gl_known();
  if (!software_gl_.empty()) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string name = ask_gl_renderer() + "\n";
    ssize_t written = write(fds[1], name.data(), name.size());
    _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  probe_pid_ = pid;
  probe_fd_ = fds[0];
}

// The probe's answer: false without one in time; else `name` is the GL
// renderer's name, or "" without GL.
bool LiveHost::gl_probe_result(std::string* name) {
  name->clear();
  bool answered = false;
  auto deadline = kLaunched + kProbeDeadline;
  while (probe_fd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p = {probe_fd_, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    char buf[256];
    ssize_t n = ready > 0 ? read(probe_fd_, buf, sizeof buf) : -1;
    if (n > 0) {
      name->append(buf, static_cast<std::size_t>(n));
      if (name->back() != '\n') continue;
      name->pop_back();
      answered = true;
    } else if (n == 0) {
      answered = true;  // the child ended without a word: no GL
      name->clear();
    } else {
      name->clear();
    }
    close(probe_fd_);
    probe_fd_ = -1;
  }
  if (probe_pid_ > 0) {
    kill(probe_pid_, SIGKILL);
    waitpid(probe_pid_, nullptr, 0);
    probe_pid_ = -1;
  }
  return answered;
}

void LiveHost::choose_drawing() {
  std::string why;
  switch (choice_) {
    case RendererChoice::Software:
      why = "as --renderer software asks";
      break;
    case RendererChoice::Gpu:
      if (open_gpu(&why)) break;
      std::fprintf(stderr, "cobaltrune: no GPU renderer (%s): drawing in software\n", why.c_str());
      why = "without a GPU renderer";
      break;
    case RendererChoice::Auto: {
      std::string gl;
      if (!software_gl_.empty())
        why = "as " + software_gl_;
      else if (!gl_probe_result(&gl))
        why = "as OpenGL gave no answer in time";
      else if (gl.empty())
        why = "without OpenGL";
      else if (software_rasteriser(gl))
        why = "as OpenGL is " + gl + ", a software rasteriser";
      else if (!open_gpu(&why))
        why = "as OpenGL (" + gl + ") gave no renderer: " + why;
      else
        why = "OpenGL: " + gl;
      break;
    }
  }
  if (!renderer_) drawing_ = Drawing::Surface;
  if (!verbose_) return;
  if (drawing_ == Drawing::Gpu) {
    SDL_RendererInfo info = {};
    SDL_GetRendererInfo(renderer_, &info);
    std::fprintf(stderr, "cobaltrune: drawing on the GPU with SDL's %s renderer (%s%s)\n",
                 info.name ? info.name : "?", why.empty() ? "" : (why + ", ").c_str(),
                 vsync_ ? "vsync" : "no vsync");
  } else {
    std::fprintf(stderr, "cobaltrune: drawing in software into the window, %s\n", why.c_str());
  }
}

bool LiveHost::open_gpu(std::string* why) {
  renderer_ = SDL_CreateRenderer(
      window_, -1,
      SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 pc::kFrameWidth, pc::kFrameHeight);
  if (!texture_) {
    *why = SDL_GetError();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_RendererInfo info = {};
  SDL_GetRendererInfo(renderer_, &info);
  vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  drawing_ = Drawing::Gpu;
  return true;
}

// ---------------------------------------------------------------- machine side

void LiveHost::audio(const std::int16_t* lr, std::size_t frames) {
  RecordingHost::audio(lr, frames);
  if (!device_ || frames == 0) return;
  // Before the first picture the run goes as fast as it can (nothing is to
  // be seen yet), and its sound (the card being set up) counts as heard.
  if (!shown_) {
    queued_frames_ += frames;
    return;
  }
  pc::Nanos before = audio_queued_ns();
  SDL_QueueAudio(device_, lr, static_cast<Uint32>(frames * 4));
  queued_frames_ += frames;
  note_latency(before, before + frames_to_ns(frames));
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
  if (!shown_ && (text_window_ || graphics_seen())) show_window();
  if (shown_) {
    std::unique_ptr<Pending> p;
    if (pending_.size() >= kMaxPending) {
      p = std::move(pending_.front());
      pending_.pop_front();
    } else if (!spare_.empty()) {
      p = std::move(spare_.back());
      spare_.pop_back();
    } else {
      p = std::make_unique<Pending>();
    }
    p->t = t;
    p->frame = f;
    pending_.push_back(std::move(p));
  }
  pace(t);
}

void LiveHost::show_window() {
  choose_drawing();
  // The title tells the hotkeys for the first few seconds.
  SDL_SetWindowTitle(window_, kTitleWithHotkeys);
  hint_until_ = SDL_GetTicks64() + kHotkeyHintMs;
  SDL_ShowWindow(window_);
  shown_ = true;
}

// The menus' answers, as DOS's console reads a line: from the terminal (a
// line typed there), or from keys typed in the window, which go through the
// BIOS keyboard buffer and are echoed on the screen and on standard output
// as they are typed; Backspace takes back the last one, Enter ends the line.
// The machine runs on meanwhile, so the window shows the echo and the cursor.
int LiveHost::console_in() {
  typed_shown_ = false;
  if (!text_window_) return RecordingHost::console_in();
  if (!shown_) show_window();
  for (;;) {
    if (int c = typed_line_char(); c >= 0) return c;
    if (stdin_open_) {
      pollfd p = {STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        unsigned char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) stdin_open_ = false;
      }
    }
    while (pc::kbhit()) {
      int k = pc::getch();
      if (k == 0) {
        pc::getch();  // an extended key: no part of a number
      } else if (k == '\r') {
        pc::con_write("\n");
        typed_line_ = typed_ + '\n';
        typed_pos_ = 0;
        typed_.clear();
        break;
      } else if (k == '\b') {
        if (!typed_.empty()) {
          typed_.pop_back();
          pc::con_write("\b \b");
        }
      } else if (k >= ' ' && k < 0x7F) {
        typed_ += static_cast<char>(k);
        pc::con_write(std::string(1, static_cast<char>(k)));
      }
    }
    if (typed_pos_ < typed_line_.size()) continue;
    // Ctrl-C or a closed window (seen by frame()'s events) end the wait.
    pc::idle();
    if (int code = interrupt_exit_code()) pc::request_stop(code);
    if (pc::stop_requested()) return -1;
  }
}

// The next byte of a line finished in the window, or -1.
int LiveHost::typed_line_char() {
  if (typed_pos_ >= typed_line_.size()) return -1;
  typed_shown_ = true;
  return static_cast<unsigned char>(typed_line_[typed_pos_++]);
}

// The program has ended on the text screen (its end screen): it stays in the
// window until a key, the window's close or 20 seconds.
void LiveHost::hold_end_screen() {
  constexpr std::uint64_t kHoldNs = 20'000'000'000;
  pc::Frame f = pc::display_now();
  if (f.text.empty()) return;
  present(f);
  std::uint64_t end = wall_ns() + kHoldNs;
  while (wall_ns() < end && !interrupt_exit_code()) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) continue;
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
      SDL_Keycode sym = e.key.keysym.sym;
      if (sym == SDLK_F11 ||
          ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (e.key.keysym.mod & KMOD_ALT)))
        toggle_fullscreen();
      else if (sym == SDLK_F5 && (e.key.keysym.mod & KMOD_CTRL))
        screenshot();
      else if (bios_key(e.key.keysym))
        break;
    }
    if (e.type == SDL_WINDOWEVENT) handle_window_event(e.window);
  }
}

void LiveHost::finish(int exit_code) {
  RecordingHost::finish(exit_code);
  if (verbose_) print_summary();
  // The sound still queued (the lead, up to kMaxAudioLead) is heard out.
  if (device_ && shown_ && !closed_ && !interrupt_exit_code()) {
    std::uint64_t until = wall_ns() + 2 * static_cast<std::uint64_t>(kMaxAudioLead);
    while (SDL_GetQueuedAudioSize(device_) > 0 && wall_ns() < until) SDL_Delay(5);
  }
  if (text_window_ && shown_ && !closed_ && !interrupt_exit_code()) hold_end_screen();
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

// Virtual time being heard (or, silent, due by the wall clock) now.
pc::Nanos LiveHost::heard_ns(std::uint64_t wall) {
  if (device_) return audio_heard_ns();
  return base_t_ + static_cast<pc::Nanos>(wall - base_wall_ns_);
}

void LiveHost::pace(pc::Nanos t) {
  if (!shown_) {
    handle_events();
    return;
  }
  if (device_) {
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
    // A queue found (nearly) empty means the device ran dry, or was about
    // to: the machine was late, from a busy computer or a sleep that
    // overslept. The lead grows at once and gives the time back slowly.
    // (The queue starts empty at the first picture: that is no sign.)
    pc::Nanos queued = audio_queued_ns();
    if (queued >= audio_lead()) filled_ = true;
    if (queued < kDryQueue && filled_)
      boost_ns_ = std::min(boost_ns_ + kBoostStep, kMaxAudioLead);
    else
      boost_ns_ -= boost_ns_ / kBoostFall;
  } else {
    std::uint64_t now = wall_ns();
    if (!base_set_ || static_cast<pc::Nanos>(now - base_wall_ns_) - (t - base_t_) > kMaxBehind) {
      base_wall_ns_ = now;
      base_t_ = t;
      base_set_ = true;
    }
  }
  for (;;) {
    handle_events();
    if (pc::stop_requested()) return;
    std::uint64_t now = wall_ns();
    // Drawing must never starve the device: draw only with enough sound
    // queued to cover it.
    if (now >= next_refresh_ && (!device_ || audio_queued_ns() > draw_ns_ + kDrawMargin))
      show_due_frame(heard_ns(now), now);
    pc::Nanos wait = device_ ? audio_queued_ns() - audio_lead()
                             : (t - base_t_) - static_cast<pc::Nanos>(now - base_wall_ns_);
    if (wait <= 0) break;
    now = wall_ns();
    pc::Nanos to_refresh = next_refresh_ > now ? static_cast<pc::Nanos>(next_refresh_ - now) : 0;
    sleep_ns(std::min(wait, std::max<pc::Nanos>(to_refresh, 1'000'000)));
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

// At a refresh of the display: the latest frame whose time has come is shown
// if it differs from the one on screen; older ones are dropped.
void LiveHost::show_due_frame(pc::Nanos heard, std::uint64_t wall) {
  next_refresh_ =
      wall - next_refresh_ < refresh_ns_ ? next_refresh_ + refresh_ns_ : wall + refresh_ns_;
  std::unique_ptr<Pending> due;
  while (!pending_.empty() && pending_.front()->t <= heard) {
    if (due) spare_.push_back(std::move(due));
    due = std::move(pending_.front());
    pending_.pop_front();
  }
  if (!due) return;
  if (!current_ || *current_ != due->frame) {
    present(due->frame);
    // A present with vsync returned at the refresh: the next is one period on.
    if (vsync_) next_refresh_ = wall_ns() + refresh_ns_ - kVsyncEarly;
  }
  spare_.push_back(std::move(due));
}

void LiveHost::note_latency(pc::Nanos queued_before, pc::Nanos queued_after) {
  pc::Nanos buffer = frames_to_ns(static_cast<std::uint64_t>(device_buffer_frames_));
  for (pc::Nanos q : {queued_before, queued_after}) {
    std::size_t ms = static_cast<std::size_t>(std::max<pc::Nanos>(q + buffer, 0) / 1'000'000);
    ++latency_ms_[std::min(ms, latency_ms_.size() - 1)];
  }
}

void LiveHost::print_summary() const {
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

// ---------------------------------------------------------------- events

void LiveHost::handle_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        pc::request_stop(0);
        break;
      case SDL_KEYDOWN:
        handle_key(e.key);
        break;
      case SDL_WINDOWEVENT:
        handle_window_event(e.window);
        break;
      default:
        break;
    }
  }
  if (quit_now_) {
    closed_ = true;  // ended at once: no end screen held
    pc::request_stop(0);
  }
  if (hint_until_ && SDL_GetTicks64() >= hint_until_) {
    hint_until_ = 0;
    if (!paused_) SDL_SetWindowTitle(window_, kTitle);
  }
  end_run_if_asked();
}

void LiveHost::handle_window_event(const SDL_WindowEvent& e) {
  if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    surface_stale_ = true;
    redraw();
  } else if (e.event == SDL_WINDOWEVENT_EXPOSED) {
    // The window's surface still holds the picture: send it again as it is.
    if (drawing_ == Drawing::Surface && !surface_stale_ && shown_ && current_)
      SDL_UpdateWindowSurface(window_);
    else
      redraw();
  }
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
  // Quit now, as DOS emulators have it: the run ends at once, files finished.
  if (k.sym == SDLK_F9 && (k.mod & KMOD_CTRL)) {
    quit_now_ = true;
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
  while (paused_ && !pc::stop_requested()) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) {
      end_run_if_asked();
      continue;
    }
    if (e.type == SDL_QUIT) {
      closed_ = true;
      pc::request_stop(0);
    }
    if (e.type == SDL_KEYDOWN && !e.key.repeat) {
      SDL_Keycode sym = e.key.keysym.sym;
      if (sym == SDLK_PAUSE)
        paused_ = false;
      else if (sym == SDLK_F11 || (sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)))
        toggle_fullscreen();
      else if (sym == SDLK_F5 && (e.key.keysym.mod & KMOD_CTRL))
        screenshot();
      else if (sym == SDLK_F9 && (e.key.keysym.mod & KMOD_CTRL))
        pc::request_stop(0);
    }
    if (e.type == SDL_WINDOWEVENT) handle_window_event(e.window);
  }
  SDL_SetWindowTitle(window_, hint_until_ ? kTitleWithHotkeys : kTitle);
  if (device_) SDL_PauseAudioDevice(device_, 0);
  base_set_ = false;  // a silent run restarts its clock
}

void LiveHost::toggle_fullscreen() {
  bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  surface_stale_ = true;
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
  std::uint64_t start = wall_ns();
  if (drawing_ == Drawing::Surface) {
    draw_surface(f, false);
  } else if (drawing_ == Drawing::Gpu) {
    upload(f);
  }
  if (!current_) current_ = std::make_unique<pc::Frame>();
  *current_ = f;
  if (drawing_ == Drawing::Gpu) redraw_gpu();
  if (verbose_ && !first_picture_said_) {
    first_picture_said_ = true;
    std::fprintf(stderr, "cobaltrune: first picture %.2f s after launch\n", seconds_since_start());
  }
  // How long a present takes, rising fast and falling slowly. A present
  // that waited for vsync counts only its own work.
  pc::Nanos cost = static_cast<pc::Nanos>(wall_ns() - start);
  if (vsync_) cost = std::min(cost, kDrawMargin);
  draw_ns_ = cost > draw_ns_ ? (draw_ns_ + cost) / 2 : (15 * draw_ns_ + cost) / 16;
}

// The frame as it is into the texture of its size (320x200, or 720x400 in
// text mode), each row in the colours it was drawn with.
void LiveHost::upload(const pc::Frame& f) {
  FrameView src(f);
  SDL_Texture*& texture = src.text() ? text_texture_ : texture_;
  if (!texture) {
    texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                src.width(), src.height());
    if (!texture) return;
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  }
  shown_texture_ = texture;
  ColourTables<std::uint32_t> colours(src, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  });
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < src.height(); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
    const std::uint8_t* in = src.row(y);
    const std::uint32_t* table = colours.row(y);
    for (int x = 0; x < src.width(); ++x) row[x] = table[in[x]];
  }
  SDL_UnlockTexture(texture);
}

void LiveHost::redraw() {
  if (!shown_ || !current_) return;
  if (drawing_ == Drawing::Gpu)
    redraw_gpu();
  else if (drawing_ == Drawing::Surface)
    draw_surface(*current_, true);
}

// Draws the frame at 4:3 in the largest centred box that fits the window.
// Sharp at any size: the frame is first enlarged by whole numbers of pixels
// (nearest neighbour), and only that is smoothed down to the box, so edges
// stay crisp and no row or column comes out wider than its neighbours.
void LiveHost::redraw_gpu() {
  if (!shown_texture_) return;
  int src_w = 0, src_h = 0;
  SDL_QueryTexture(shown_texture_, nullptr, nullptr, &src_w, &src_h);
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  int w = std::min(out_w, out_h * 4 / 3);
  int h = w * 3 / 4;
  SDL_Rect box = {(out_w - w) / 2, (out_h - h) / 2, w, h};
  int sx = std::max(1, (w + src_w - 1) / src_w);
  int sy = std::max(1, (h + src_h - 1) / src_h);
  if (SDL_RenderTargetSupported(renderer_) && (sx > 1 || sy > 1)) {
    if (!sharp_ || sharp_w_ != sx * src_w || sharp_h_ != sy * src_h) {
      if (sharp_) SDL_DestroyTexture(sharp_);
      sharp_w_ = sx * src_w;
      sharp_h_ = sy * src_h;
      sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                 sharp_w_, sharp_h_);
      if (sharp_) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    }
  }
  bool enlarged = sx * sy > 1 && sharp_ && SDL_SetRenderTarget(renderer_, sharp_) == 0;
  if (enlarged) {
    SDL_RenderCopy(renderer_, shown_texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, enlarged ? sharp_ : shown_texture_, nullptr, &box);
  SDL_RenderPresent(renderer_);
}

// Draws frame `f` into the window's surface at 4:3 in the largest centred
// box, and sends the display only what changed since the frame on screen
// (`whole`: everything, bars included).
void LiveHost::draw_surface(const pc::Frame& f, bool whole) {
  SDL_Surface* window = SDL_GetWindowSurface(window_);
  if (!window) return;
  // The scaler writes 32-bit pixels; a window of another depth gets them
  // through a surface of our own.
  if (window->format->BytesPerPixel != 4) {
    if (!shadow_ || shadow_->w != window->w || shadow_->h != window->h) {
      if (shadow_) SDL_FreeSurface(shadow_);
      shadow_ =
          SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_XRGB8888);
      if (!shadow_) return;
      whole = true;
    }
  } else if (shadow_) {
    SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
    whole = true;
  }
  SDL_Surface* target = shadow_ ? shadow_ : window;
  int bw = std::min(target->w, target->h * 4 / 3);
  int bh = bw * 3 / 4;
  int bx = (target->w - bw) / 2, by = (target->h - bh) / 2;
  if (bw <= 0 || bh <= 0) return;
  FrameView src(f);
  // A new size of the box or of the picture (text mode and back) draws all.
  if (bw != scaler_.out_w() || bh != scaler_.out_h() || !current_ ||
      FrameView(*current_).width() != src.width())
    whole = true;
  scaler_.configure(src.width(), src.height(), bw, bh);

  const SDL_PixelFormat* format = target->format;
  ColourTables<std::uint32_t> colours(src,
                                      [format](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                                        return SDL_MapRGB(format, r, g, b);
                                      });
  whole = whole || surface_stale_;
  std::vector<PixelRect> changed;
  if (whole)
    changed.push_back({0, 0, src.width(), src.height()});
  else
    changed = changed_rects(FrameView(*current_).indices(), surface_colours_.rows(), src.indices(),
                            colours.rows(), src.width(), src.height());
  surface_colours_ = std::move(colours);
  surface_stale_ = false;
  if (changed.empty()) return;

  if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
  if (whole) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  auto* box = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target->pixels) +
                                               by * target->pitch) +
              bx;
  std::vector<SDL_Rect> rects;
  for (const PixelRect& r : changed) {
    PixelRect o = scaler_.draw(src.indices(), surface_colours_.rows(), r, box, target->pitch / 4);
    if (o.w > 0 && o.h > 0) rects.push_back({bx + o.x, by + o.y, o.w, o.h});
  }
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (shadow_) {
    if (whole) rects.assign(1, {0, 0, target->w, target->h});
    for (SDL_Rect r : rects) {
      SDL_Rect to = r;
      SDL_BlitSurface(shadow_, &r, window, &to);
    }
  }
  if (whole)
    SDL_UpdateWindowSurface(window_);
  else if (!rects.empty())
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

}  // namespace host
