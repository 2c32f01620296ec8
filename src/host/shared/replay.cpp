// Seeking by replay: the target of a run, the typed keys, the part starts.
#include "host/shared/replay.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "host/shared/input_player.h"
#include "host/shared/run.h"
#include "machine/control.h"
#include "machine/vga_timing.h"

namespace host {

namespace {

// Frames arrive about 14.3 ms apart; two of them before the target.
constexpr pc::Nanos kNearTarget = 2 * 14'268'000 + 2'000'000;

}  // namespace

bool Replay::near_target() const {
  return pc::now() + kNearTarget >= target_;
}

std::size_t Replay::quiet_samples(std::size_t frames) {
  const std::uint64_t first = samples_;
  samples_ += frames;
  last_quiet_ = 0;
  if (target_ <= 0) return 0;
  if (target_ == pc::kNever) return last_quiet_ = frames;  // up to a part not yet reached
  // The first sample at or after the target: ceil(target x rate / 1e9).
  const std::uint64_t from =
      (static_cast<std::uint64_t>(target_) * pc::kAudioRate + 999'999'999) / 1'000'000'000;
  if (from <= first) return 0;
  last_quiet_ = static_cast<std::size_t>(std::min<std::uint64_t>(from - first, frames));
  return last_quiet_;
}

bool Replay::request(pc::Nanos t) {
  if (pc::stop_requested() && !pending_) return false;
  asked_ = std::max<pc::Nanos>(t, 0);
  pending_ = true;
  pc::request_stop(kExitSeek);
  return true;
}

void Replay::skip_to(pc::Nanos t) {
  to_next_part_ = false;
  if (t > pc::now()) target_ = t;
}

void Replay::skip_to_next_part() {
  to_next_part_ = true;
  target_ = pc::kNever;
}

void Replay::restart() {
  to_next_part_ = false;
  target_ = asked_;
  pending_ = false;
  samples_ = 0;
  polls_ = 0;
  next_typed_ = 0;
  next_byte_ = 0;
  end_ = 0;
  graphics_ = false;
}

void Replay::poll() {
  ++polls_;
  while (next_typed_ < typed_.size() && typed_[next_typed_].poll <= polls_) {
    const BiosKey& k = typed_[next_typed_++].key;
    pc::key_press(k.ascii, k.scan);
  }
}

void Replay::note_console_byte(unsigned char c) {
  bytes_.resize(next_byte_);
  bytes_.emplace_back(polls_, c);
  next_byte_ = bytes_.size();
}

int Replay::replayed_console_byte() {
  if (next_byte_ >= bytes_.size() || bytes_[next_byte_].first > polls_) return -1;
  return bytes_[next_byte_++].second;
}

void Replay::type(BiosKey key) {
  typed_.resize(next_typed_);
  bytes_.resize(next_byte_);
  std::erase_if(parts_, [](const PartStart& p) { return p.t > pc::now(); });
  typed_.push_back({polls_, pc::now(), key});
  next_typed_ = typed_.size();
  pc::key_press(key.ascii, key.scan);
}

void Replay::event(const pc::Event& e) {
  end_ = std::max(end_, e.t);
  if (std::string_view(e.name) == "mode") {
    // The text screen after the pictures is the program's end: a seek that
    // has not arrived by then (its target past the end, or the next part of
    // the last) arrives there, so the end screen shows and the exit is told
    // rather than passed over in silence.
    const pc::EventField* mode = e.field("mode");
    if (!mode || mode->is_text()) return;
    if (mode->number != 3) {
      graphics_ = true;
    } else if (graphics_ && quiet()) {
      to_next_part_ = false;
      target_ = e.t;
    }
    return;
  }
  if (std::string_view(e.name) != "part_begin") return;
  const pc::EventField* name = e.field("name");
  PartStart p{e.t, name && name->is_text() ? name->text : ""};
  if (to_next_part_) {  // output starts with the part
    to_next_part_ = false;
    target_ = e.t;
  }
  auto at = std::lower_bound(parts_.begin(), parts_.end(), p,
                             [](const PartStart& a, const PartStart& b) { return a.t < b.t; });
  if (at != parts_.end() && at->t == p.t && at->name == p.name) return;
  parts_.insert(at, p);
}

void Replay::note_parts(const std::vector<PartStart>& parts) {
  for (const PartStart& p : parts) {
    const pc::EventField name("name", p.name.c_str());
    event(pc::Event{p.t, 0, "part_begin", {&name, 1}});
  }
}

namespace {

// The brightest and the darkest of a DAC's colours.
void extremes(const std::uint8_t* dac, std::uint8_t* bright, std::uint8_t* dark) {
  int most = -1, least = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const int sum = dac[3 * i] + dac[3 * i + 1] + dac[3 * i + 2];
    if (sum > most) most = sum, *bright = static_cast<std::uint8_t>(i);
    if (sum < least) least = sum, *dark = static_cast<std::uint8_t>(i);
  }
}

}  // namespace

void draw_seek_progress(pc::Frame* f, double done) {
  done = std::clamp(done, 0.0, 1.0);
  const bool text = f->mode == 3 && !f->text.empty();
  const int width = text ? pc::kTextWidth : pc::kFrameWidth;
  const int height = text ? pc::kTextHeight : pc::kFrameHeight;
  const int lines = text ? 4 : 2;
  const int filled = static_cast<int>(done * width + 0.5);
  for (int y = height - lines - 1; y < height - 1; ++y) {
    std::uint8_t bright = 15, dark = 0;
    extremes(text ? f->dac : pc::row_dac(*f, y), &bright, &dark);
    std::uint8_t* row =
        text ? &f->text[static_cast<std::size_t>(y * width)] : &f->pixels[y * width];
    for (int x = 0; x < width; ++x) row[x] = x < filled ? bright : dark;
  }
}

pc::Nanos frame_handover(std::uint64_t n) {
  return pc::vga::dots_to_ns(static_cast<std::int64_t>(n) * pc::vga::kDotsPerFrame +
                             pc::vga::kVisibleEndDot);
}

std::uint64_t frame_handed_by(pc::Nanos t) {
  const std::int64_t dots = pc::vga::ns_to_dots(t) - pc::vga::kVisibleEndDot;
  return dots < 0 ? 0 : static_cast<std::uint64_t>(dots / pc::vga::kDotsPerFrame);
}

pc::Nanos seek_step_target(SeekStep step, pc::Nanos position, const std::vector<PartStart>& parts) {
  constexpr pc::Nanos kSecond = 1'000'000'000;
  const std::uint64_t frame = frame_handed_by(position);
  switch (step) {
    case SeekStep::Back5:
      return std::max<pc::Nanos>(position - 5 * kSecond, 0);
    case SeekStep::Forward5:
      return position + 5 * kSecond;
    case SeekStep::Back30:
      return std::max<pc::Nanos>(position - 30 * kSecond, 0);
    case SeekStep::Forward30:
      return position + 30 * kSecond;
    case SeekStep::Start:
      return 0;
    case SeekStep::FrameBack:
      return frame > 0 ? frame_handover(frame - 1) : 0;
    case SeekStep::FrameForward:
      return frame_handover(frame + 1);
    case SeekStep::PreviousPart: {
      // As a player's "previous": within a second of a start, the one before.
      pc::Nanos to = 0;
      for (const PartStart& p : parts)
        if (p.t < position - kSecond) to = p.t;
      return to;
    }
    case SeekStep::NextPart:
      for (const PartStart& p : parts)
        if (p.t > position) return p.t;
      return kNextPart;
  }
  return position;
}

bool options_answer_menus(const Options& o) {
  return o.sound == SoundChoice::None || (o.sound == SoundChoice::Gus && o.gus_port != 0);
}

std::optional<pc::Nanos> parse_moment(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return parse_seconds(text);
  const std::string_view minutes = text.substr(0, colon);
  const std::string_view seconds = text.substr(colon + 1);
  // m:ss, the seconds below 60 and given with two digits, as a clock shows them.
  if (minutes.empty() || minutes.size() > 6 || seconds.size() < 2 || seconds[0] > '5' ||
      (seconds.size() > 2 && seconds[2] != '.'))
    return std::nullopt;
  if (!std::all_of(minutes.begin(), minutes.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::optional<pc::Nanos> s = parse_seconds(seconds);
  if (!s) return std::nullopt;
  pc::Nanos m = 0;
  for (char c : minutes) m = m * 10 + (c - '0');
  return m * 60'000'000'000 + *s;
}

namespace {

// Runs the program with no output and notes where its parts begin. It stops
// where a headless run would press a key by itself (the demo waits for one
// and the picture has been still for a while), or at the text screen that
// follows the pictures (the end screen). The picture is looked at every
// eighth frame only (AutoEnter::Watch).
class ScanHost final : public pc::Host {
 public:
  ScanHost(const Options& o, void (*each_frame)())
      : input_(o.keys, AutoEnterUse::EndRun), each_frame_(each_frame) {}
  bool wants_picture(std::uint64_t number) override {
    return wanted_ = input_.wants_picture(number);
  }
  void frame(const pc::Frame& f, std::uint64_t number) override {
    if (each_frame_) each_frame_();
    input_.frame(f, number, wanted_);
  }
  void poll_input(pc::Nanos now) override { input_.poll(now, nullptr); }
  pc::Nanos next_input_time() override { return input_.next_time(); }
  void console_out(std::string_view) override {}
  int console_in() override { return -1; }
  void warning(std::string_view) override {}
  void event(const pc::Event& e) override {
    replay_.event(e);
    if (std::string_view(e.name) != "mode") return;
    const pc::EventField* mode = e.field("mode");
    if (!mode || mode->is_text()) return;
    if (mode->number != 3)
      graphics_ = true;
    else if (graphics_)
      pc::request_stop(0);
  }
  const std::vector<PartStart>& parts() const { return replay_.part_starts(); }

 private:
  InputPlayer input_;  // the scripted keys, and the end where Enter would be pressed
  void (*each_frame_)();
  bool graphics_ = false;
  bool wanted_ = false;
  Replay replay_;
};

}  // namespace

namespace {

// Runs the program with no output, as a headless run goes, and notes its
// exit.
class EndHost final : public pc::Host {
 public:
  EndHost(const Options& o, bool auto_enter)
      : input_(o.keys, auto_enter ? AutoEnterUse::PressUnsaid : AutoEnterUse::Off) {}
  bool wants_picture(std::uint64_t number) override {
    return wanted_ = input_.wants_picture(number);
  }
  void frame(const pc::Frame& f, std::uint64_t number) override {
    input_.frame(f, number, wanted_);
  }
  void poll_input(pc::Nanos now) override { input_.poll(now, nullptr); }
  pc::Nanos next_input_time() override { return input_.next_time(); }
  void console_out(std::string_view) override {}
  int console_in() override { return -1; }
  void warning(std::string_view) override {}
  void event(const pc::Event& e) override {
    if (std::string_view(e.name) != "exit") return;
    const pc::EventField* code = e.field("code");
    end_ = RunEnd{e.t, code && !code->is_text() ? static_cast<int>(code->number) : 0};
  }
  const std::optional<RunEnd>& end() const { return end_; }

 private:
  InputPlayer input_;
  bool wanted_ = false;
  std::optional<RunEnd> end_;
};

}  // namespace

std::optional<RunEnd> run_end_before(const Options& o, const Program& program,
                                     const std::string& data_dir, pc::Nanos t, bool auto_enter) {
  auto host = std::make_unique<EndHost>(o, auto_enter);  // a frame is large
  Options quiet = o;
  quiet.time_limit = std::min(t, o.time_limit);
  run_program(program, quiet, data_dir, *host);
  pc::power_on(nullptr);
  const std::optional<RunEnd>& end = host->end();
  if (end && end->t < t) return end;
  return std::nullopt;
}

std::vector<PartStart> scan_part_starts(const Options& o, const Program& program,
                                        const std::string& data_dir, pc::Nanos limit,
                                        void (*each_frame)(), pc::Nanos* end) {
  auto scan = std::make_unique<ScanHost>(o, each_frame);  // a frame is large
  Options scanned = o;
  scanned.time_limit = std::min(limit, o.time_limit);
  run_program(program, scanned, data_dir, *scan);
  if (end) *end = pc::now();
  pc::power_on(nullptr);
  return scan->parts();
}

}  // namespace host
