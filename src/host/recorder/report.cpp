// The run report: what it gathers during the run, and its files.
#include "host/recorder/report.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/recorder/outputs.h"
#include "host/recorder/progress.h"
#include "host/shared/program.h"
#include "machine/control.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr int kGridSeconds = 5;
// A part's picture is its first that shows something (a fiftieth of it
// lit): its first frames are often black, or the first steps of a fade. A
// part that shows less than that for this long gets its best till then.
constexpr pc::Nanos kPartSearch = 15 * kSecond;
constexpr const char* kPictures = "report";

// The first frame that starts at or after `seconds`.
std::uint64_t first_frame_at(std::int64_t seconds) {
  return static_cast<std::uint64_t>((seconds * kDotClockHz + kDotsPerFrame - 1) / kDotsPerFrame);
}

// Which DAC registers are lit (one component at a quarter of full
// brightness or more).
void lit_colours(const std::uint8_t* dac, bool* lit) {
  for (int i = 0; i < 256; ++i)
    lit[i] = std::max({dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]}) >= 16;
}

// How often each value shows in `n` bytes, in four tables side by side so
// that equal bytes in a row do not wait on each other.
void histogram(const std::uint8_t* p, std::size_t n, std::array<std::uint32_t, 256>* counts) {
  std::uint32_t t[4][256] = {};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++t[0][p[i]];
    ++t[1][p[i + 1]];
    ++t[2][p[i + 2]];
    ++t[3][p[i + 3]];
  }
  for (; i < n; ++i) ++t[0][p[i]];
  for (std::size_t v = 0; v < 256; ++v) (*counts)[v] = t[0][v] + t[1][v] + t[2][v] + t[3][v];
}

}  // namespace

void RunReport::LitCount::of(const pc::Frame& f, std::uint64_t number) {
  // The same frame, or one the machine says shows the frame before again
  // (its pixels and colours alike).
  const bool same =
      pixels > 0 && (number == frame || (number == frame + 1 && pc::frame_repeats_picture()));
  frame = number;
  if (same) return;
  // The stretches of rows drawn in one palette: the whole text screen, or
  // the picture's rows from each change of colours on.
  const bool text = !f.text.empty();
  const std::uint8_t* indices = text ? f.text.data() : f.pixels;
  const std::size_t row_bytes = text ? pc::kTextWidth : pc::kFrameWidth;
  pixels = text ? f.text.size() : sizeof f.pixels;
  std::vector<int> starts = {0};
  std::vector<const std::uint8_t*> dacs = {f.dac};
  if (!text)
    for (int y = 1; y < pc::kFrameHeight; ++y)
      if (const std::uint8_t* d = pc::row_dac(f, y); d != dacs.back()) {
        starts.push_back(y);
        dacs.push_back(d);
      }
  // Where no colour is lit (a fade not yet begun) or every one is, the
  // indices do not matter.
  std::vector<std::array<bool, 256>>& lit_of = lit_colours_of;
  lit_of.resize(dacs.size());
  std::size_t lit_colours_seen = 0;
  for (std::size_t k = 0; k < dacs.size(); ++k) {
    lit_colours(dacs[k], lit_of[k].data());
    for (bool l : lit_of[k]) lit_colours_seen += l;
  }
  if (lit_colours_seen == 0 || lit_colours_seen == 256 * dacs.size()) {
    lit = lit_colours_seen == 0 ? 0 : pixels;
    return;
  }
  // The lit pixels follow from how often each index shows in each stretch,
  // counted again only when the indices or the stretches changed: while a
  // picture fades in, or bars of colour move over it, only colours change.
  bool recount = true;
  if (starts == counted_starts && counted.size() == pixels && pixels % 8 == 0) {
    // A few changed bytes (a text screen's cursor) change the counts they
    // leave and join; many, and the stretches are counted afresh.
    std::vector<std::size_t>& changed = changed_words;
    changed.clear();
    for (std::size_t w = 0; w + 8 <= pixels; w += 8)
      if (std::memcmp(counted.data() + w, indices + w, 8) != 0) {
        changed.push_back(w);
        if (changed.size() > pixels / 64) break;
      }
    if (changed.size() <= pixels / 64) {
      std::size_t k = 0;
      for (std::size_t w : changed)
        for (std::size_t i = w; i < w + 8; ++i) {
          while (k + 1 < starts.size() && i >= static_cast<std::size_t>(starts[k + 1]) * row_bytes)
            ++k;
          --counts[k][counted[i]];
          ++counts[k][indices[i]];
          counted[i] = indices[i];
        }
      recount = false;
    }
  }
  if (recount) {
    counted.assign(indices, indices + pixels);
    counted_starts = starts;
    counts.resize(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::size_t first = static_cast<std::size_t>(starts[k]) * row_bytes;
      const std::size_t end =
          k + 1 < starts.size() ? static_cast<std::size_t>(starts[k + 1]) * row_bytes : pixels;
      histogram(indices + first, end - first, &counts[k]);
    }
  }
  std::size_t count = 0;
  for (std::size_t k = 0; k < starts.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) count += lit_of[k][i] ? counts[k][i] : 0;
  lit = count;
}

namespace {

constexpr std::size_t kShowsThePart = 50;

std::string sound_in_words(const Options& o) {
  switch (o.sound) {
    case SoundChoice::None:
      return "none (the sound card menu answered 1)";
    case SoundChoice::Gus:
      if (o.gus_port) {
        char text[64];
        std::snprintf(text, sizeof text, "Gravis UltraSound at %Xh", o.gus_port);
        return text;
      }
      return "Gravis UltraSound, its port asked at the menu";
    case SoundChoice::Ask:
      break;
  }
  return "asked at the menu (answered on standard input)";
}

std::string start_part_in_words(const Options& o) {
  if (o.demo_args.size() < 2) return "0 (" + start_part_title(0) + ", the default)";
  const std::string& a = o.demo_args[1];
  if (a.size() == 1 && a[0] >= '0' && a[0] <= '5')
    return a + " (" + start_part_title(a[0] - '0') + ")";
  return "'" + a + "'";
}

// The browser page's address for this run: its start part, sound, machine
// and keys as the page's parameters, ready for a moment to be added.
std::string page_address(const Options& o) {
  if (o.page_url.empty()) return "";
  auto encoded = [](std::string_view text) {
    std::string out;
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (std::isalnum(c) || std::strchr("-._~:,", c)) {
        out += ch;
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  std::string address = o.page_url + (o.page_url.find('?') == std::string::npos ? "?" : "&");
  if (o.demo_args.size() >= 2) address += "start=" + encoded(o.demo_args[1]) + "&";
  if (o.sound == SoundChoice::None) {
    address += "sound=none&";
  } else if (o.gus_port) {
    char port[16];
    std::snprintf(port, sizeof port, "port=%X&", o.gus_port);
    address += port;
  }
  if (o.machine) address += "machine=" + encoded(o.machine->name) + "&";
  if (!o.keys_text.empty()) address += "keys=" + encoded(o.keys_text) + "&";
  return address;
}

}  // namespace

bool RunReport::open(const std::string& dir, const Options& options, std::string* error) {
  if (!make_dir(dir, error) || !make_dir(dir + "/" + kPictures, error)) return false;
  begin(dir, options);
  return true;
}

void RunReport::begin(const std::string& dir, const Options& options) {
  dir_ = dir;
  options_ = options;
  started_ = std::chrono::steady_clock::now();
  sound_ = std::make_unique<SoundAnalysis>(pc::kAudioRate);
  open_ = true;
}

bool RunReport::make_folders(std::string* error) {
  return make_dir(dir_, error) && make_dir(dir_ + "/" + kPictures, error);
}

bool RunReport::wants_picture(std::uint64_t number) const {
  // Every picture: the table of the parts counts the new ones.
  (void)number;
  return open_;
}

bool RunReport::Search::offer(const pc::Frame& f, std::uint64_t number, const LitCount& count) {
  const std::size_t lit = count.lit, pixels = count.pixels;
  if (!best || lit > best_lit) {
    best = f;
    best_frame = number;
    best_lit = lit;
  }
  return lit * kShowsThePart >= pixels;
}

int RunReport::end_search(Search& search, ReportThumbnail::Kind kind) {
  int index = -1;
  if (search.active && search.best) {
    keep(*search.best, search.best_frame, kind);
    index = static_cast<int>(kept_.size()) - 1;
  }
  search = Search{};
  return index;
}

void RunReport::keep(const pc::Frame& f, std::uint64_t number, ReportThumbnail::Kind kind) {
  Kept k;
  // The picture at its own size: 320x200, the text screen 720x400.
  const FrameView view(f);
  ReportThumbnail& t = k.thumbnail;
  t.kind = kind;
  t.frame = number;
  t.seconds = frame_seconds(number);
  t.width = view.width();
  t.height = view.height();
  char name[96] = "";
  switch (kind) {
    case ReportThumbnail::Kind::TextScreen:
      std::snprintf(name, sizeof name, "%s/text-screen.png", kPictures);
      t.caption = "the text screen";
      break;
    case ReportThumbnail::Kind::PartStart: {
      const ReportPart& part = data_.parts.back();
      std::string entry = part.entry.substr(0, 40);
      for (char& c : entry)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      std::snprintf(name, sizeof name, "%s/part-%zu-%s.png", kPictures, data_.parts.size(),
                    entry.c_str());
      t.caption = std::string(part_title(part.entry));
      break;
    }
    case ReportThumbnail::Kind::Every5s:
      std::snprintf(name, sizeof name, "%s/at-%04ds.png", kPictures, grid_seconds_);
      t.caption = running_part_at(t.seconds);
      break;
    case ReportThumbnail::Kind::EndScreen:
      std::snprintf(name, sizeof name, "%s/end-screen.png", kPictures);
      t.caption = "the screen at the end";
      break;
  }
  t.file = name;
  std::string error;
  if (!pictures_.write(dir_ + "/" + t.file, f, false, &error) && picture_error_.empty())
    picture_error_ = error;
  kept_.push_back(std::move(k));
}

std::string RunReport::running_part_at(double seconds) const {
  const auto t = static_cast<pc::Nanos>(seconds * 1e9);
  for (auto p = data_.parts.rbegin(); p != data_.parts.rend(); ++p)
    if (p->begin <= t) return p->end < 0 || t < p->end ? std::string(part_title(p->entry)) : "";
  return graphics_seen_ ? "" : "the text screen";
}

void RunReport::frame(const pc::Frame& f, std::uint64_t number, bool picture) {
  if (!open_ || !picture) return;
  figures_.frame(pc::frame_repeats_picture());
  if (!graphics_seen_) {
    if (f.mode == 3) {
      // A text screen the machine says is the one before again is not copied.
      if (!text_screen_ || !pc::frame_repeats_picture()) text_screen_ = f;
      text_screen_frame_ = number;
    } else {
      graphics_seen_ = true;
      if (text_screen_) keep(*text_screen_, text_screen_frame_, ReportThumbnail::Kind::TextScreen);
      text_screen_.reset();
    }
  }
  // Each 5 s of the grid gets its first picture that shows something, as a
  // part does (a wait for a sync mark is often black), else its best.
  if (number >= next_grid_frame_) {
    end_search(grid_, ReportThumbnail::Kind::Every5s);
    // The grid's time at or before the frame: a run seen from a seek's
    // target on starts the grid there (its first picture, on screen at the
    // target, may have begun just before it).
    const double seen = std::max(frame_seconds(number), static_cast<double>(options_.seek) / 1e9);
    grid_seconds_ = static_cast<int>(seen / kGridSeconds) * kGridSeconds;
    grid_.active = true;
    next_grid_frame_ = first_frame_at(grid_seconds_ + kGridSeconds);
  }
  if (grid_.active) {
    lit_.of(f, number);
    if (grid_.offer(f, number, lit_)) end_search(grid_, ReportThumbnail::Kind::Every5s);
  }
  // The text screen of the menus is no part's picture.
  if (part_.active && (f.mode != 3 || graphics_seen_)) {
    lit_.of(f, number);
    if (part_.offer(f, number, lit_) || pc::now() >= search_until_) end_part_search();
  }
}

void RunReport::end_part_search() {
  if (searching_part_ < 0) return;
  const int kept = end_search(part_, ReportThumbnail::Kind::PartStart);
  if (kept >= 0) data_.parts[static_cast<std::size_t>(searching_part_)].thumbnail = kept;
  searching_part_ = -1;
}

void RunReport::audio(const std::int16_t* lr, std::size_t frames) {
  if (!open_) return;
  sound_->add(lr, frames);
}

void RunReport::event(const pc::Event& e, bool scripted) {
  if (!open_) return;
  figures_.event(e);
  const std::string_view name = e.name;
  auto number = [&e](const char* key) {
    const pc::EventField* f = e.field(key);
    return f && !f->is_text() ? static_cast<int>(f->number) : -1;
  };
  if (name == "part_begin") {
    const pc::EventField* entry = e.field("name");
    ReportPart p;
    p.entry = entry && entry->is_text() ? entry->text : "?";
    p.flag = number("flag");
    p.begin = e.t;
    p.frame = e.frame;
    end_part_search();
    data_.parts.push_back(p);
    searching_part_ = static_cast<int>(data_.parts.size()) - 1;
    part_.active = true;
    search_until_ = e.t + kPartSearch;
  } else if (name == "part_end") {
    if (!data_.parts.empty() && data_.parts.back().end < 0) data_.parts.back().end = e.t;
    // A part that ends before it showed much keeps the best it showed.
    end_part_search();
  } else if (name == "sync") {
    data_.syncs.push_back({e.t, e.frame, number("order"), number("row")});
  } else if (name == "wait_sync_begin") {
    data_.waits.push_back({e.t, -1, -1});
  } else if (name == "wait_sync_end") {
    if (data_.waits.empty() || data_.waits.back().end >= 0) return;
    ReportWait& w = data_.waits.back();
    w.end = e.t;
    if (!data_.syncs.empty() && data_.syncs.back().t >= w.begin)
      w.sync = static_cast<int>(data_.syncs.size()) - 1;
  } else if (name == "key") {
    ReportKey k;
    k.t = e.t;
    k.frame = e.frame;
    k.code = number("code");
    k.scan = number("scan");
    k.source = number("auto") == 1 ? KeySource::Automatic
               : scripted          ? KeySource::Scripted
                                   : KeySource::Typed;
    data_.keys.push_back(k);
  } else if (name == "mode") {
    data_.modes.push_back({e.t, number("mode")});
  }
}

bool RunReport::write_pictures(std::string* error) {
  if (!pictures_.close() || !picture_error_.empty()) {
    *error = picture_error_.empty() ? pictures_.error() : picture_error_;
    return false;
  }
  const double seconds = static_cast<double>(data_.end) / 1e9;
  if (sound_->spectrogram().columns() > 0 && seconds > 0) {
    std::vector<std::uint8_t> rgb = sound_->spectrogram().draw(
        kReportAxisWidth, seconds, static_cast<double>(data_.sound_start) / 1e9);
    if (!write_png(dir_ + "/" + kPictures + "/spectrogram.png", rgb.data(), kReportAxisWidth,
                   Spectrogram::kBands, error))
      return false;
    data_.spectrogram = true;
  }
  return true;
}

bool RunReport::write(int exit_code, pc::Nanos end, std::uint64_t frames,
                      const pc::Frame& end_screen, std::vector<ReportFile> files,
                      std::string* error) {
  if (!open_) return true;
  open_ = false;
  data_.version = COBALT_VERSION;
  data_.start_part = start_part_in_words(options_);
  data_.sound = sound_in_words(options_);
  data_.machine = options_machine(options_).title;
  data_.part_figures = figures_.html(data_.machine, options_.seek);
  data_.exit_code = exit_code;
  data_.end = end;
  data_.frames = frames;
  data_.folder = dir_;
  data_.sound_start = options_.seek;
  data_.page = page_address(options_);
  if (!graphics_seen_ && text_screen_)
    keep(*text_screen_, text_screen_frame_, ReportThumbnail::Kind::TextScreen);
  end_search(grid_, ReportThumbnail::Kind::Every5s);
  end_part_search();
  keep(end_screen, frames, ReportThumbnail::Kind::EndScreen);
  kept_.back().thumbnail.seconds = static_cast<double>(end) / 1e9;
  for (const Kept& k : kept_) data_.thumbnails.push_back(k.thumbnail);
  sound_->finish();
  data_.loudness = sound_->loudness().blocks();
  if (!options_.video_file.empty()) {
    std::error_code ec;
    if (fs::is_regular_file(options_.video_file, ec)) data_.video = options_.video_file;
  }
  if (!write_pictures(error)) return false;
  // The report's own pictures are files of the run too.
  ReportFile pictures{"the report's pictures", dir_ + "/" + kPictures, true, {}};
  for (const ReportThumbnail& t : data_.thumbnails)
    pictures.names.push_back(fs::path(t.file).filename().string());
  if (data_.spectrogram) pictures.names.push_back("spectrogram.png");
  files.push_back(std::move(pictures));
  data_.files = std::move(files);
  data_.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();

  const std::string page = report_html(data_);
  OutFile out;
  if (!out.open_replacing(dir_ + "/index.html", error)) return false;
  out.write(page);
  out.end_record();
  if (!out.close()) {
    *error = out.error();
    return false;
  }
  return true;
}

}  // namespace host
