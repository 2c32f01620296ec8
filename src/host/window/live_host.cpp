// The live window: set-up, the machine's side, the line editor, pacing and
// drawing (its events and keys are in live_events.cpp).
#include "host/window/live_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/recorder/interrupt.h"
#include "host/recorder/picture.h"
#include "host/shared/exit_codes.h"
#include "host/shared/program.h"
#include "host/window/sdl_keys.h"
#include "host/window/x11_window_watch.h"
#include "machine/control.h"

namespace host {

namespace {

constexpr std::size_t kMaxPending = 16;
constexpr pc::Nanos kDrawMargin = 3'000'000;  // sound beyond a present's cost
// With vsync a present waits for the display's refresh; the next one is
// tried this much before it is due, so that it waits little.
constexpr std::uint64_t kVsyncEarly = 2'000'000;
// The first picture waits for the GL question until this long after launch
// at most; without an answer by then the window draws in software, which
// costs little anywhere.
constexpr auto kProbeDeadline = std::chrono::milliseconds(250);

const auto kLaunched = std::chrono::steady_clock::now();

// Seconds since the process started (exec, before its libraries loaded),
// to 1/100 s; or since this file's static start, where /proc cannot say.
double seconds_since_start() {
  double fallback =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - kLaunched).count();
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

constexpr const char* kHotkeys =
    " - F11 full screen, Pause, Ctrl+F5 screenshot, Ctrl+F9 quit, "
    "Ctrl+Left/Right/PgUp/PgDn/Home seek";
constexpr std::uint64_t kHotkeyHintMs = 6000;

// SDL's stand-ins for a display: they open "windows" that nobody sees.
bool invisible_driver(const char* driver) {
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

LiveHost::~LiveHost() {
  close_sdl();
}

std::uint64_t LiveHost::wall_ns() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - kLaunched)
                                        .count());
}

bool LiveHost::open(const Options& options, std::string* error) {
  // With --seek the outputs are made at its target, in the one quiet run
  // up to it: a run that ends before it makes none.
  if (!recorder_.open(options, false, error, true)) return false;
  trace = recorder_.tracing();
  input_ = InputPlayer(options.keys, AutoEnterUse::Off);  // a user is there to press keys
  return true;
}

bool LiveHost::open_window(const Options& options, std::string* error, bool* no_display) {
  choice_ = options.renderer;
  verbose_ = options.verbose;
  if (options.seek > 0) {  // --seek: quiet up to there
    seek_.start(0, options.seek, wall_ns());
    option_seek_ = true;
  }
  text_window_ = !options.terminal;
  // Asked first, before this process has a thread or a display connection
  // that a child would share.
  if (choice_ == RendererChoice::Auto) probe_.start();
  // Ctrl-C is ours (exit code 130), not a window close.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface is drawn by us and sent as it is, never through a
  // renderer of SDL's own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  watch_x11_errors();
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
        "saves a screenshot (with Shift at 4:3), Ctrl+F9 quits at once; Ctrl+Left/Right seek 5 s, "
        "with Shift "
        "30 s, Ctrl+PageUp/PageDown to a part's start, Ctrl+Home to the start, Left/Right "
        "in a pause step a frame\n",
        stderr);
  int scale = options.scale;
  fit_scale(&scale);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // The title names the machine the demo runs on.
  title_ = std::string("Cobaltrune on the ") + options_machine(options).title;
  title_hotkeys_ = title_ + kHotkeys;
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             pc::kFrameWidth * scale, 240 * scale, flags);
  if (!window_) {
    *error = SDL_GetError();
    close_sdl();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, pc::kFrameWidth, 240);
  x11_window_open(true);
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    refresh_ns_ = std::uint64_t{1'000'000'000} / static_cast<std::uint64_t>(mode.refresh_rate);

  std::string why;
  if (!audio_.open(&why))
    std::fprintf(stderr, "cobaltrune: no audio device (%s): running silent\n", why.c_str());
  else if (verbose_ && !audio_.has_clock())
    std::fprintf(stderr,
                 "cobaltrune: the %s audio driver keeps no clock: paced by the wall clock\n",
                 audio_.driver());
  PacerSettings pacing;
  if (!audio_.is_open()) pacing.lead = 0;
  pacer_ = AudioPacer(pacing);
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
  scan_.stop();  // the window has no more use for it
  probe_.stop();
  audio_.close();
  presenter_.reset();
  x11_window_open(false);
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (SDL_WasInit(0)) SDL_Quit();
}

// ---------------------------------------------------------------- machine side

void LiveHost::audio(const std::int16_t* lr, std::size_t frames) {
  recorder_.audio(lr, frames);
  if (!audio_.is_open() || frames == 0 || recorder_.replay().pending()) return;
  // Sound before a seek's target counts as heard, unplayed.
  const std::size_t quiet = recorder_.replay().last_quiet();
  audio_.skip(quiet);
  lr += 2 * quiet;
  frames -= quiet;
  if (frames == 0) return;
  // Before the first picture the run goes as fast as it can (nothing is to
  // be seen yet), and its sound (the card being set up) counts as heard.
  if (!shown_)
    audio_.skip(frames);
  else
    audio_.queue(lr, frames);
}

void LiveHost::poll_input(pc::Nanos now) {
  input_.poll(now, &recorder_.replay());
  // Typed keys are kept, so that a seek replays them at the same moment.
  while (!keys_.empty()) {
    recorder_.replay().type(keys_.front());
    keys_.pop_front();
  }
}

pc::Nanos LiveHost::next_input_time() {
  return input_.next_time();
}

void LiveHost::console_out(std::string_view text) {
  recorder_.console_out(text);
}

void LiveHost::event(const pc::Event& e) {
  recorder_.event(e, input_.pressing_scripted());
  if (std::string_view(e.name) == "part_begin") timeline_.live_first_part(e.t);
}

void LiveHost::port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port, std::uint16_t value) {
  recorder_.port_access(t, op, port, value);
}

bool LiveHost::wants_picture(std::uint64_t number) {
  // Every frame is shown, but those a seek passes over.
  const Replay& replay = recorder_.replay();
  return !replay.quiet() || replay.near_target() ||
         recorder_.wants_picture(number, input_.wants_picture(number));
}

void LiveHost::frame(const pc::Frame& f, std::uint64_t number) {
  input_.frame(f, number, recorder_.picture_wanted());
  recorder_.frame(f, number);
  if (recorder_.replay().pending()) return;
  pc::Nanos t = pc::now();
  if (!shown_ && (text_window_ || recorder_.graphics_seen())) show_window();
  if (recorder_.replay().quiet()) {
    seek_going(t);
    return;
  }
  if (seek_.active() && seek_arrived(f, number, t)) return;
  if (key_wait_.frame(f, number, true, pc::frame_repeats_picture(), t, pc::key_tests(),
                      no_script_) &&
      !waiting_key_) {
    waiting_key_ = true;
    update_title();
    if (current_) present(*current_);
  }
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
    p->number = number;
    p->frame = f;
    pending_.push_back(std::move(p));
  }
  pace(t);
}

void LiveHost::show_window() {
  presenter_ = choose_presenter(window_, choice_, &probe_, kLaunched + kProbeDeadline, verbose_);
  // The title tells the hotkeys for the first few seconds.
  hint_until_ = SDL_GetTicks64() + kHotkeyHintMs;
  update_title();
  SDL_ShowWindow(window_);
  shown_ = true;
}

// The menus' answers, as DOS's console reads a line: from the terminal (a
// line typed there), or from keys typed in the window, which go through the
// BIOS keyboard buffer and are echoed on the screen and on standard output
// as they are typed; Backspace takes back the last one, Enter ends the line.
// The machine runs on meanwhile, so the window shows the echo and the cursor.
int LiveHost::console_in() {
  typed_.begin_read();
  if (!text_window_) return recorder_.console_in();
  Replay& replay = recorder_.replay();
  if (!shown_) show_window();
  for (;;) {
    if (int c = typed_.next(); c >= 0) return c;
    // A line the terminal gave in the run before comes again at its moment.
    if (int c = replay.replayed_console_byte(); c >= 0) return c;
    if (stdin_open_ && !replay.replaying_console()) {
      pollfd p = {STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        unsigned char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) {
          replay.note_console_byte(c);
          return c;
        }
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) stdin_open_ = false;
      }
    }
    typed_.take_keys();
    if (int c = typed_.next(); c >= 0) return c;
    // Ctrl-C or a closed window (seen by frame()'s events) end the wait.
    pc::idle();
    if (int code = interrupt_exit_code()) pc::request_stop(code);
    if (pc::stop_requested()) return -1;
  }
}

// The program has ended on the text screen (its end screen): it stays in the
// window until a key, the window's close or 20 seconds.
void LiveHost::hold_end_screen() {
  constexpr std::uint64_t kHoldNs = 20'000'000'000;
  pc::Frame f = pc::display_now();
  if (f.text.empty()) return;
  waiting_key_ = false;
  present(f);
  shown_title_ = title_ + " - the end screen: any key closes the window";
  SDL_SetWindowTitle(window_, shown_title_.c_str());
  std::uint64_t end = wall_ns() + kHoldNs;
  while (wall_ns() < end && !interrupt_exit_code()) {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, 50)) continue;
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_KEYDOWN) {
      HostKey h = host_key(e.key);
      if (h == HostKey::Fullscreen)
        toggle_fullscreen();
      else if (h == HostKey::Screenshot || h == HostKey::Screenshot43)
        screenshot(h == HostKey::Screenshot43);
      else if (h == HostKey::Quit ||
               (h == HostKey::None && !e.key.repeat && bios_key(e.key.keysym)))
        break;
    }
    if (e.type == SDL_WINDOWEVENT) handle_window_event(e.window);
  }
}

void LiveHost::finish(int exit_code) {
  if (recorder_.replay().pending()) return;  // the run starts again for a seek
  recorder_.finish(exit_code);
  // A --seek past the run's end has said so, and the window closes.
  if (recorder_.exit_code() == kExitSeekPastEnd) {
    close_sdl();
    return;
  }
  if (verbose_ && audio_.is_open()) audio_.print_latency();
  // The sound still queued (the lead, up to its most) is heard out.
  if (audio_.is_open() && shown_ && !closed_ && !interrupt_exit_code())
    audio_.drain(2 * static_cast<std::uint64_t>(PacerSettings().max_lead));
  if (text_window_ && shown_ && !closed_ && !interrupt_exit_code()) hold_end_screen();
  close_sdl();
}

// ---------------------------------------------------------------- pacing

void LiveHost::pace(pc::Nanos t) {
  if (!shown_) {
    handle_events();
    return;
  }
  // The device's clock keeps in step with virtual time even if the machine
  // hands over no sound for a while.
  if (audio_.is_open()) audio_.fill_to(t);
  // The lead grows with the time a present takes (a software renderer on a
  // busy machine can take longer than a frame), so that the sound plays on
  // without gaps; on a quick, idle computer it stays at its minimum.
  if (audio_.is_open()) pacer_.set_least_lead(draw_ns_ * 3 / 2 + kDrawMargin);
  pacer_.step(t, static_cast<pc::Nanos>(wall_ns()), audio_.reading());
  for (;;) {
    handle_events();
    if (pc::stop_requested()) return;
    std::uint64_t now = wall_ns();
    DeviceReading device = audio_.reading();
    // Drawing must never starve a device that is heard: draw only with
    // enough sound queued to cover it.
    if (now >= next_refresh_ && (!device.clock || device.queued > draw_ns_ + kDrawMargin))
      show_due_frame(pacer_.heard(static_cast<pc::Nanos>(now), device), now);
    now = wall_ns();
    pc::Nanos wait = pacer_.wait(t, static_cast<pc::Nanos>(now));
    if (wait <= 0) break;
    pc::Nanos to_refresh = next_refresh_ > now ? static_cast<pc::Nanos>(next_refresh_ - now) : 0;
    sleep_ns(std::min(wait, std::max<pc::Nanos>(to_refresh, 1'000'000)));
  }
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
  shown_at(due->t, due->number);
  if (!current_ || *current_ != due->frame) {
    present(due->frame);
    // A present with vsync returned at the refresh: the next is one period on.
    if (presenter_ && presenter_->vsync()) next_refresh_ = wall_ns() + refresh_ns_ - kVsyncEarly;
  }
  spare_.push_back(std::move(due));
}

// ---------------------------------------------------------------- drawing

void LiveHost::present(const pc::Frame& f) {
  if (!presenter_) return;
  std::uint64_t start = wall_ns();
  // The frame goes on screen with the clock's box while it is on; the
  // presenter compares with what is on screen, box and all.
  const pc::Frame* before = boxed_on_screen_ >= 0 ? boxed_[boxed_on_screen_].get() : current_.get();
  if (box_.on(start, waiting_key_)) {
    const int next = boxed_on_screen_ == 0 ? 1 : 0;
    if (!boxed_[next]) boxed_[next] = std::make_unique<pc::Frame>();
    *boxed_[next] = f;
    box_text_ = clock_text(reading());
    draw_clock_box(boxed_[next].get(), box_text_, waiting_key_ ? kKeyWaitHint : std::string_view());
    presenter_->present(*boxed_[next], before);
    boxed_on_screen_ = next;
  } else {
    presenter_->present(f, before);
    boxed_on_screen_ = -1;
  }
  if (!current_) current_ = std::make_unique<pc::Frame>();
  if (current_.get() != &f) *current_ = f;
  if (verbose_ && !first_picture_said_) {
    first_picture_said_ = true;
    std::fprintf(stderr, "cobaltrune: first picture %.2f s after launch\n", seconds_since_start());
  }
  // How long a present takes, rising fast and falling slowly. A present
  // that waited for vsync counts only its own work.
  pc::Nanos cost = static_cast<pc::Nanos>(wall_ns() - start);
  if (presenter_->vsync()) cost = std::min(cost, kDrawMargin);
  draw_ns_ = cost > draw_ns_ ? (draw_ns_ + cost) / 2 : (15 * draw_ns_ + cost) / 16;
}

void LiveHost::redraw() {
  if (!shown_ || !current_ || !presenter_) return;
  presenter_->redraw(boxed_on_screen_ >= 0 ? *boxed_[boxed_on_screen_] : *current_);
}

void LiveHost::shown_at(pc::Nanos t, std::uint64_t number) {
  shown_t_ = t;
  shown_frame_ = number;
  update_title();
}

ClockReading LiveHost::reading() const {
  ClockReading r;
  r.shown = std::max<pc::Nanos>(shown_t_, 0);
  r.frame = shown_frame_;
  // The length is the run's with the automatic Enter at its end, as the
  // scan beside the run found it (until then the program's own for its
  // start, or the time limit); a person may keep the end waiting longer.
  r.length = timeline_.end();
  if (r.length <= 0) r.length = recorder_.run_length();
  if (r.length > 0) r.length = std::max(r.length, r.shown);
  r.length_estimate = !scan_told_all_ || timeline_.end_estimated();
  known_ = known_parts();  // kept: the reading's part name may point into it
  for (const PartStart& p : known_)
    if (p.t <= r.shown) r.part = part_title(p.name);
  r.paused = paused_;
  r.waiting_key = waiting_key_;
  r.name = title_;
  return r;
}

void LiveHost::update_title() {
  if (!window_) return;
  std::string title = hint_until_ ? title_hotkeys_ : clock_title(reading());
  if (title == shown_title_) return;
  shown_title_ = std::move(title);
  SDL_SetWindowTitle(window_, shown_title_.c_str());
}

void LiveHost::update_box() {
  if (!current_ || !shown_) return;
  const bool on = box_.on(wall_ns(), waiting_key_);
  // It comes, goes, or tells another second on a still picture.
  if (on != (boxed_on_screen_ >= 0) || (on && clock_text(reading()) != box_text_))
    present(*current_);
}

}  // namespace host
