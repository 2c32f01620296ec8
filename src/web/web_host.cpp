#include "web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/shared/audio_pacer.h"
#include "host/shared/frame_view.h"
#include "host/shared/key_script.h"
#include "host/shared/program.h"
#include "machine/control.h"
#include "web/page_api.h"

namespace web {

namespace {

// How far behind its lead the machine's clock falls in a sleep, to make
// that time's frames in one go.
constexpr pc::Nanos kBatch = 40'000'000;

// The pace: the wall clock, steered by what the page's audio has played.
// The browser's timers are coarse (a few milliseconds, more in a busy tab)
// and each chunk of sound crosses to the audio thread by message, so the
// lead is larger than the live window's. It grows when the output runs dry
// (a busy computer) and gives the time back slowly (about half in 20 s); it
// starts raised, as the start is the busiest time.
host::PacerSettings audio_pacing() {
  host::PacerSettings s;
  s.lead = 60'000'000 + kBatch;
  s.boost_step = 40'000'000;
  s.max_lead = 300'000'000;
  s.initial_boost = 60'000'000;
  s.boost_fall = 2000;
  s.dry_queue = 0;  // the output's own count of silence tells
  return s;
}
// Without sound, by the wall clock alone; a run further behind it than the
// pacer's limit (a hidden tab, a wait at the menu) starts its clock afresh
// rather than racing to catch up.
host::PacerSettings silent_pacing() {
  host::PacerSettings s;
  s.lead = kBatch + 10'000'000;
  return s;
}
// A run flat out (still mode, a seek's replay, the scan of the parts) lets
// the page breathe this often.
constexpr double kBreatheMs = 50;
constexpr unsigned kPausePollMs = 20;
constexpr pc::Nanos kDisplayFrame = 16'000'000;

pc::Nanos frames_to_ns(double frames) {
  return static_cast<pc::Nanos>(frames * 1e9 / pc::kAudioRate);
}

pc::Nanos wall_now() {
  return static_cast<pc::Nanos>(emscripten_get_now() * 1e6);
}

// A colour as the canvas's RGBA bytes in memory (little-endian words).
std::uint32_t canvas_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return 0xFF000000u | (std::uint32_t{b} << 16) | (std::uint32_t{g} << 8) | r;
}

void sleep_ms(double ms) {
  emscripten_sleep(static_cast<unsigned>(std::clamp(ms, 1.0, 60.0)));
}

WebHost* the_host = nullptr;  // for the page's calls

}  // namespace

void breathe() {
  static double last = 0;
  if (emscripten_get_now() - last < kBreatheMs) return;
  emscripten_sleep(0);
  last = emscripten_get_now();
}

WebHost::WebHost(const host::Options& options, std::int64_t still_frame)
    : options_(options),
      still_frame_(still_frame),
      input_(options.keys, host::AutoEnterUse::Off),
      pacer_(silent_pacing()) {
  the_host = this;
}

// ---------------------------------------------------------------- seeking

void WebHost::ask_seek(pc::Nanos t) {
  if (still_frame_ < 0) seek_asked_ = std::max<pc::Nanos>(t, 0);
}

void WebHost::seek_if_asked() {
  if (seek_asked_ < 0) return;
  if (seek_asked_ >= pc::now()) {
    // Forward: the run in hand goes on quiet to the target; what it made
    // ahead of the sound is dropped.
    replay_.skip_to(seek_asked_);
    pacer_.restart();
    rebase_audio_ = audio_on_;
  } else {
    replay_.request(seek_asked_);
  }
  seek_asked_ = -1;
}

void WebHost::restart() {
  replay_.restart();
  input_.restart();
  pacer_.restart();
  rebase_audio_ = audio_on_;
  shown_t_ = replay_.target();
  before_picture_ = replay_.target() <= 0;
  current_.reset();  // the page shows the first picture of the new run whatever it is
  key_wait_.restart();
  set_key_wait(false);
}

bool WebHost::await_seek_after_end() {
  while (seek_asked_ < 0) emscripten_sleep(kPausePollMs);
  const pc::Nanos t = seek_asked_;
  seek_asked_ = -1;
  restart();
  replay_.set_target(t);
  shown_t_ = t;
  before_picture_ = t <= 0;
  return true;
}

pc::Nanos WebHost::position() const {
  return replay_.quiet() || replay_.pending() ? replay_.target() : shown_t_;
}

bool WebHost::wants_picture(std::uint64_t) {
  return !replay_.quiet() || replay_.near_target();
}

// ---------------------------------------------------------------- machine side

void WebHost::frame(const pc::Frame& f, std::uint64_t number) {
  seek_if_asked();
  if (replay_.pending()) return;
  if (replay_.quiet()) {
    breathe();  // the page stays responsive during a long seek
    return;
  }
  if (still_frame_ >= 0) {
    if (static_cast<std::int64_t>(number) >= still_frame_) {
      present(f, pc::now());
      stopped_ = true;
      pc::request_stop(0);
      return;
    }
    breathe();
    return;
  }
  pc::Nanos t = pc::now();
  const bool changed = !current_ || !(*current_ == f);
  if (before_picture_ && f.mode != 3) {
    // The first picture: the clock starts here, and the sound with it.
    before_picture_ = false;
    pacer_.restart();
    rebase_audio_ = audio_on_;
  }
  bool paused = cobalt_paused();
  const bool flat_out = before_picture_ && !reading_ && !paused;
  if (!paused && !flat_out) step_pacer(t);
  // A picture that has not changed is not sent again, only its moment, so
  // that the page's clock and a frame step follow the run. Going flat out,
  // the page gets the first text screen and then one a display frame at most.
  bool shown_flat_out = false;
  if (flat_out && current_ && wall_now() - prelude_shown_ < kDisplayFrame) {
    // not shown
  } else if (changed) {
    present(f, t);
    shown_flat_out = flat_out;
  } else {
    hand_over(nullptr, 0, 0, t);
  }
  watch_key_wait(f, number, changed, t);
  if (shown_flat_out) {
    emscripten_sleep(0);  // the page draws it now
    prelude_shown_ = wall_now();
  } else if (flat_out) {
    breathe();
  } else if (paused)
    hold_while_paused();
  else
    wait_for(t);
  seek_if_asked();
}

// When the demo tests the keyboard while its picture stays still (it waits
// for a key, as at its end), the page says which key goes on.
// (The same watch as a headless run's automatic Enter, which tells nobody.)
void WebHost::watch_key_wait(const pc::Frame& f, std::uint64_t number, bool changed, pc::Nanos t) {
  static const host::ScriptedKeys kNoScript;
  if (changed) set_key_wait(false);
  if (key_wait_.frame(f, number, true, pc::frame_repeats_picture(), t, pc::key_tests(), kNoScript))
    set_key_wait(true);
}

void WebHost::set_key_wait(bool on) {
  if (on == waiting_for_key_) return;
  waiting_for_key_ = on;
  cobalt_key_wait(on ? 1 : 0);
}

void WebHost::audio(const std::int16_t* lr, std::size_t frames) {
  const std::size_t quiet = replay_.quiet_samples(frames);
  if (replay_.pending()) return;
  lr += 2 * quiet;
  frames -= quiet;
  if (still_frame_ >= 0 || frames == 0 || before_picture_) return;
  if (audio_on_ && rebase_audio_) {
    // After a seek: this chunk's first sample follows what was sent before.
    rebase_audio_ = false;
    audio_epoch_ = pc::now() - frames_to_ns(static_cast<double>(sent_frames_ + frames));
  }
  if (!audio_on_) {
    if (!cobalt_audio_running()) return;
    // The output starts now: what it plays from here maps to virtual time
    // from the start of this chunk.
    audio_on_ = true;
    audio_epoch_ = pc::now() - frames_to_ns(static_cast<double>(frames));
    sent_frames_ = 0;
    pacer_ = host::AudioPacer(audio_pacing());
    starved_ = cobalt_audio_starved();
  }
  cobalt_audio_push(lr, frames);
  sent_frames_ += frames;
}

void WebHost::poll_input(pc::Nanos now) {
  input_.poll(now, &replay_);
  take_page_keys();
}

pc::Nanos WebHost::next_input_time() {
  return input_.next_time();
}

void WebHost::take_page_keys() {
  char name[16];
  while (cobalt_take_key(name, sizeof name) > 0)
    if (std::optional<host::BiosKey> k = host::key_by_name(name)) {
      replay_.type(*k);
      set_key_wait(false);
    }
}

// A mode set to text (the end screen, a fatal error) clears the screen as
// the BIOS does, so the page shows only what was written after it.
void WebHost::console_out(std::string_view text) {
  if (replay_.quiet()) return;
  cobalt_console_write(text.data(), text.size(), text_mode_set_ ? 1 : 0);
  text_mode_set_ = false;
}

void WebHost::event(const pc::Event& e) {
  if (replay_.pending()) return;
  replay_.event(e);
  if (std::string_view(e.name) != "mode") return;
  const pc::EventField* mode = e.field("mode");
  if (mode && !mode->is_text() && mode->number == 3) text_mode_set_ = true;
}

// The menus' answers, as DOS's console reads a line: keys typed in the page
// go through the BIOS keyboard buffer (at the machine's input polls, where a
// seek replays them) and are echoed on the text screen as they are typed;
// Backspace takes back the last one, Enter ends the line. The machine runs on
// meanwhile, so the screen shows the echo and the cursor.
int WebHost::console_in() {
  typed_.begin_read();
  if (int c = typed_.next(); c >= 0) return c;
  cobalt_console_reading(1);
  reading_ = true;
  int c = -1;
  for (;;) {
    typed_.take_keys();
    if (c = typed_.next(); c >= 0) break;
    pc::idle();
    seek_if_asked();
    if (pc::stop_requested()) break;
  }
  reading_ = false;
  cobalt_console_reading(0);
  return c;
}

// The screen the run ended on is shown as it stands (the end text, or the
// last picture), after what was sent before it.
void WebHost::finish(int exit_code) {
  if (replay_.pending()) return;
  if (!stopped_ && still_frame_ < 0) {
    pc::Frame last = pc::display_now();
    if (!current_ || !(*current_ == last)) present(last, pc::now());
  }
  cobalt_finished(exit_code, stopped_ ? 1 : 0, static_cast<double>(pc::frame_count()));
}

// ---------------------------------------------------------------- pacing

host::DeviceReading WebHost::audio_reading() const {
  host::DeviceReading d;
  if (!audio_on_) return d;
  d.clock = true;
  d.sent = audio_epoch_ + frames_to_ns(static_cast<double>(sent_frames_));
  d.heard = audio_epoch_ + frames_to_ns(cobalt_audio_heard());
  d.queued = d.sent - d.heard;
  return d;
}

// Once a frame: the pacer's clock starts (afresh after a pause or a seek)
// and follows the output.
void WebHost::step_pacer(pc::Nanos t) {
  // An output that stopped (closed, suspended by the browser) paces no more.
  if (audio_on_ && !cobalt_audio_running()) {
    audio_on_ = false;
    pacer_ = host::AudioPacer(silent_pacing());
  }
  host::DeviceReading device = audio_reading();
  if (audio_on_) {
    // The output's clock keeps running even if the machine hands over no
    // sound for a while.
    if (auto missing = static_cast<std::size_t>(host::silence_frames(t, device.sent))) {
      std::vector<std::int16_t> silence(2 * missing, 0);
      cobalt_audio_push(silence.data(), missing);
      sent_frames_ += missing;
      device = audio_reading();
    }
    double starved = cobalt_audio_starved();
    device.starved = starved > starved_;
    starved_ = starved;
  }
  pacer_.step(t, wall_now(), device);
}

// The machine waits until virtual time `t` is due, less the lead.
// It sleeps kBatch beyond that, and then makes the frames of that time in
// one go: the page's thread wakes a few times in a display frame's time
// rather than at every frame of the machine (the leads cover the batch).
void WebHost::wait_for(pc::Nanos t) {
  for (;;) {
    pc::Nanos wait = pacer_.wait(t, wall_now());
    if (wait <= 0 || (audio_on_ && !cobalt_audio_running()) || cobalt_paused() || seek_asked_ >= 0)
      break;
    sleep_ms(static_cast<double>(wait + kBatch) / 1e6);
  }
}

// While the page is paused the machine waits; a frame step lets it run to
// its next frame, which the page shows at once. Afterwards the clock starts
// afresh, as the pause is no time to catch up.
void WebHost::hold_while_paused() {
  while (cobalt_paused()) {
    if (seek_asked_ >= 0 || cobalt_step_wanted()) return;
    emscripten_sleep(kPausePollMs);
  }
  pacer_.restart();
}

// The frame in the canvas's colours, to the page.
void WebHost::present(const pc::Frame& f, pc::Nanos t) {
  if (!current_) current_ = std::make_unique<pc::Frame>();
  *current_ = f;
  bool text = f.mode == 3;
  if (text && f.text.empty()) return;
  shown_t_ = t;
  host::FrameView view(f);
  const int width = view.width(), height = view.height();
  rgba_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  host::ColourTables<std::uint32_t> colours(view, canvas_colour);
  std::uint32_t* out = rgba_.data();
  for (int y = 0; y < height; ++y, out += width) {
    const std::uint8_t* in = view.row(y);
    const std::uint32_t* table = colours.row(y);
    for (int x = 0; x < width; ++x) out[x] = table[in[x]];
  }
  hand_over(rgba_.data(), width, height, t);
}

// A picture (or, with none, only the moment of an unchanged one) goes to the
// page with the moment it is due: at once in still mode and up to the first
// picture; else a count of sample frames heard while the sound plays, or the
// page's clock in ms (the pacer's clock, which runs with the wall clock).
void WebHost::hand_over(const std::uint32_t* rgba, int width, int height, pc::Nanos t) {
  const double seconds = static_cast<double>(t) / 1e9;
  if (still_frame_ >= 0 || before_picture_) {
    cobalt_present(rgba, width, height, seconds, 0, 0);
  } else if (audio_on_) {
    cobalt_present(rgba, width, height, seconds, 1,
                   static_cast<double>(t - audio_epoch_) * pc::kAudioRate / 1e9);
  } else {
    pc::Nanos wall = wall_now();
    cobalt_present(rgba, width, height, seconds, 0,
                   static_cast<double>(wall + (t - pacer_.clock(wall))) / 1e6);
  }
}

}  // namespace web

// ---------------------------------------------------------------- the page's calls

using web::the_host;

extern "C" {

EMSCRIPTEN_KEEPALIVE void cobalt_seek(double seconds) {
  if (the_host && seconds >= 0 && seconds < 1e6)
    the_host->ask_seek(static_cast<pc::Nanos>(seconds * 1e9 + 0.5));
}

EMSCRIPTEN_KEEPALIVE double cobalt_position() {
  return the_host ? static_cast<double>(the_host->position()) / 1e9 : 0;
}

EMSCRIPTEN_KEEPALIVE int cobalt_seeking() {
  return the_host && (the_host->replay().pending() || the_host->replay().quiet()) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int cobalt_part_count() {
  return the_host ? static_cast<int>(the_host->replay().part_starts().size()) : 0;
}

EMSCRIPTEN_KEEPALIVE double cobalt_part_time(int i) {
  if (!the_host || i < 0 || i >= cobalt_part_count()) return -1;
  return static_cast<double>(the_host->replay().part_starts()[static_cast<std::size_t>(i)].t) / 1e9;
}

EMSCRIPTEN_KEEPALIVE const char* cobalt_part_name(int i) {
  if (!the_host || i < 0 || i >= cobalt_part_count()) return "";
  return the_host->replay().part_starts()[static_cast<std::size_t>(i)].name.c_str();
}

// The machine the run powered on, as its title.
EMSCRIPTEN_KEEPALIVE const char* cobalt_machine_title() {
  return pc::machine().title;
}

EMSCRIPTEN_KEEPALIVE double cobalt_replay_now() {
  return the_host && the_host->replay().quiet() ? static_cast<double>(pc::now()) / 1e9 : -1;
}

// The table's names are string literals, so each view's text is terminated.
EMSCRIPTEN_KEEPALIVE int cobalt_part_names() {
  return static_cast<int>(std::size(host::kDemoParts));
}

EMSCRIPTEN_KEEPALIVE const char* cobalt_part_names_entry(int i) {
  return i >= 0 && i < cobalt_part_names() ? host::kDemoParts[i].entry.data() : "";
}

EMSCRIPTEN_KEEPALIVE const char* cobalt_part_names_title(int i) {
  return i >= 0 && i < cobalt_part_names() ? host::kDemoParts[i].title.data() : "";
}

}  // extern "C"
