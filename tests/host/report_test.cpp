// The run report: the sound's figures against signals of known level, the
// page's words, and the page of a short run of the demo with its links.
#include "host/recorder/report.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/recorder/part_figures.h"
#include "host/recorder/report_page.h"
#include "host/recorder/sound_figures.h"
#include "run_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::cat;
using host_test::output_of;
using host_test::quote;
using host_test::read_text;
using host_test::temp_dir;

constexpr int kRate = 44100;

// `seconds` of a sine of `hz` at `amplitude` (1: full scale) in the
// channels asked for, interleaved left/right.
std::vector<std::int16_t> sine(double hz, double amplitude, double seconds, bool left, bool right) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> lr(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    auto v = static_cast<std::int16_t>(std::lround(
        32767 * amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate)));
    lr[2 * i] = left ? v : 0;
    lr[2 * i + 1] = right ? v : 0;
  }
  return lr;
}

TEST(SoundFigures, LoudnessOfSinesAndSilence) {
  struct Case {
    const char* what;
    double hz, amplitude;
    bool left, right;
    float lufs;
  };
  for (const Case& c :
       {Case{"full-scale 997 Hz, one channel", 997, 1, true, false, -3.01f},
        Case{"full-scale 997 Hz, both channels", 997, 1, true, true, 0.0f},
        Case{"-20 dBFS 997 Hz, both channels", 997, 0.1, true, true, -20.0f},
        // The high shelf lifts the top by 4 dB, the high pass takes 13.3 dB
        // at 20 Hz; the scale's -0.691 is set for the weighting at 1 kHz.
        Case{"full-scale 10 kHz, both channels", 10000, 1, true, true, 4.0f - 0.691f},
        Case{"full-scale 20 Hz, both channels", 20, 1, true, true, -13.3f - 0.691f},
        Case{"silence", 0, 0, true, true, host::Loudness::kSilence}}) {
    SCOPED_TRACE(c.what);
    host::Loudness meter(kRate);
    std::vector<std::int16_t> lr = sine(c.hz, c.amplitude, 3.0, c.left, c.right);
    // In uneven pieces, as the machine hands the sound over.
    for (std::size_t at = 0, n = 1; at < lr.size() / 2; at += n, n = n * 7 % 5000 + 1)
      meter.add(&lr[2 * at], std::min(n, lr.size() / 2 - at));
    meter.finish();
    ASSERT_EQ(meter.blocks().size(), 7u);  // 3 s: seven whole blocks of 0.4 s
    // The first block holds the filters' settling.
    const float tolerance = c.hz == 20 ? 0.3f : c.hz == 10000 ? 0.1f : 0.05f;
    for (std::size_t b = 1; b < meter.blocks().size(); ++b)
      EXPECT_NEAR(meter.blocks()[b], c.lufs, tolerance) << b;
  }
}

// Blocks weighed two at a time (the second from rest a little before it)
// read as blocks weighed one after another from the filters' state: loud
// noise that stops dead, silence, a deep tone whose high pass rings longest.
TEST(SoundFigures, LoudnessInPairsOfBlocksReadsAsBlockByBlock) {
  std::vector<std::int16_t> lr;
  std::mt19937 random(4);
  for (int i = 0; i < 2 * 2 * kRate; ++i)
    lr.push_back(static_cast<std::int16_t>(static_cast<int>(random() % 60000) - 30000));
  lr.resize(lr.size() + 2 * 30000, 0);
  const std::vector<std::int16_t> deep = sine(25, 0.9, 2.0, true, false);
  lr.insert(lr.end(), deep.begin(), deep.end());
  lr.resize(lr.size() + 2 * 20000, 0);
  host::Loudness pairs(kRate), one_by_one(kRate);
  pairs.add(lr.data(), lr.size() / 2);
  pairs.finish();
  // finish() after each block weighs it at once, from the filters' state.
  const std::size_t block =
      static_cast<std::size_t>(std::lround(host::Loudness::kBlockSeconds * kRate));
  for (std::size_t at = 0; at < lr.size() / 2; at += block) {
    one_by_one.add(&lr[2 * at], std::min(block, lr.size() / 2 - at));
    one_by_one.finish();
  }
  ASSERT_EQ(pairs.blocks().size(), one_by_one.blocks().size());
  ASSERT_GE(pairs.blocks().size(), 12u);
  for (std::size_t b = 0; b < pairs.blocks().size(); ++b)
    EXPECT_NEAR(pairs.blocks()[b], one_by_one.blocks()[b], 1e-4) << "block " << b;
}

// Each instruction set the processor has gives the figures of the plainest
// one: the loudness to a hundred-thousandth of a dB, each spectrogram band
// that stands above the floor to a thousandth. Noise that stops dead, a deep
// tone and a chord, in uneven pieces.
TEST(SoundFigures, EveryInstructionSetGivesThePlainFigures) {
  struct Widest {
    ~Widest() { host::limit_figure_lanes(host::FigureLanes::avx512); }
  } widest;
  std::vector<std::int16_t> lr;
  std::mt19937 random(9);
  for (int i = 0; i < 2 * 3 * kRate / 2; ++i)
    lr.push_back(static_cast<std::int16_t>(static_cast<int>(random() % 50000) - 25000));
  lr.resize(lr.size() + 2 * 25000, 0);
  for (double hz : {25.0, 440.0, 5000.0}) {
    const std::vector<std::int16_t> tone = sine(hz, 0.3, 1.3, true, hz > 100);
    lr.insert(lr.end(), tone.begin(), tone.end());
  }
  struct Figures {
    std::vector<float> blocks, powers;
  };
  auto figures = [&](host::FigureLanes lanes) {
    host::limit_figure_lanes(lanes);
    host::SoundAnalysis analysis(kRate);
    for (std::size_t at = 0, n = 1; at < lr.size() / 2; at += n, n = n * 13 % 9000 + 1)
      analysis.add(&lr[2 * at], std::min(n, lr.size() / 2 - at));
    analysis.finish();
    const host::Spectrogram& s = analysis.spectrogram();
    Figures f{analysis.loudness().blocks(), {}};
    for (std::size_t c = 0; c < s.columns(); ++c)
      f.powers.insert(f.powers.end(), s.column(c), s.column(c) + host::Spectrogram::kBands);
    return f;
  };
  const Figures plain = figures(host::FigureLanes::plain);
  ASSERT_GE(plain.blocks.size(), 12u);
  for (host::FigureLanes lanes :
       {host::FigureLanes::fma, host::FigureLanes::avx, host::FigureLanes::avx512}) {
    SCOPED_TRACE(static_cast<int>(lanes));
    const Figures f = figures(lanes);
    ASSERT_EQ(f.blocks.size(), plain.blocks.size());
    for (std::size_t b = 0; b < f.blocks.size(); ++b)
      EXPECT_NEAR(f.blocks[b], plain.blocks[b], 1e-5) << "block " << b;
    ASSERT_EQ(f.powers.size(), plain.powers.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < f.powers.size(); ++i) {
      const float db = host::Spectrogram::decibels(plain.powers[i]);
      if (db < host::Spectrogram::kFloorDb) continue;
      ++compared;
      EXPECT_NEAR(host::Spectrogram::decibels(f.powers[i]), db, 1e-3) << "power " << i;
    }
    EXPECT_GT(compared, f.powers.size() / 10);
  }
}

TEST(SoundFigures, SpectrogramFindsASineInItsBand) {
  for (double hz : {110.0, 1000.0, 9000.0}) {
    SCOPED_TRACE(hz);
    host::SoundAnalysis analysis(kRate);
    std::vector<std::int16_t> lr = sine(hz, 0.5, 2.0, true, true);
    analysis.add(lr.data(), lr.size() / 2);
    analysis.finish();
    const host::Spectrogram& s = analysis.spectrogram();
    ASSERT_EQ(s.columns(), lr.size() / 2 / host::Spectrogram::kHop);
    int band = 0;
    while (band + 1 < host::Spectrogram::kBands && host::Spectrogram::band_low_hz(band + 1) <= hz)
      ++band;
    const float* column = s.column(s.columns() / 2);
    // -6 dB, less at most 1.5 dB where the sine falls between two bins.
    EXPECT_NEAR(host::Spectrogram::decibels(column[band]), -6.0f, 1.6f);
    // Away from it, only the window's leakage: far below once a dozen bins off.
    const double bin_hz = static_cast<double>(kRate) / host::Spectrogram::kWindow;
    for (int b = 0; b < host::Spectrogram::kBands; ++b) {
      const double low = host::Spectrogram::band_low_hz(b),
                   high = host::Spectrogram::band_low_hz(b + 1);
      if (high < hz - 12 * bin_hz || low > hz + 12 * bin_hz) {
        EXPECT_LT(host::Spectrogram::decibels(column[b]), -70.0f) << "band " << b;
      }
    }
    // The picture: the sine's row lit, the sound's end black.
    std::vector<std::uint8_t> rgb = s.draw(40, 4.0);
    auto at = [&](int x, int b) {
      return &rgb[static_cast<std::size_t>(3 * ((host::Spectrogram::kBands - 1 - b) * 40 + x))];
    };
    EXPECT_GT(at(10, band)[0] + at(10, band)[1], 300);
    EXPECT_EQ(at(30, band)[0] + at(30, band)[1] + at(30, band)[2], 0);
  }
}

// The parts' table counts the new pictures of each part, and as dropped the
// retraces without one between its first and last new picture, outside its
// waits for a mark; the warp's draws by phase.
TEST(PartFigures, CountsNewPicturesDroppedFramesAndTheWarpsDraws) {
  host::PartFigures figures;
  auto event = [&](pc::Nanos t, const char* name, std::initializer_list<pc::EventField> fields) {
    const std::vector<pc::EventField> f(fields);
    figures.event(pc::Event{t, 0, name, f});
  };
  int shown = -1;  // as the machine tells the picture of the frame before again
  auto frame = [&](int picture) {
    figures.frame(picture == shown);
    shown = picture;
  };
  event(0, "part_begin", {{"name", "run_star_field"}});
  // Pictures 1 1, in a wait 1 1, then 2 3 3 3 4 4 (the last 4 not counted)
  frame(1);
  frame(1);
  event(1, "wait_sync_begin", {});
  frame(1);
  frame(1);
  event(2, "wait_sync_end", {});
  for (int p : {2, 3, 3, 3, 4, 4}) frame(p);
  event(3, "part_end", {{"name", "run_star_field"}});
  frame(5);  // no part runs
  event(4, "part_begin", {{"name", "run_warp_bear"}});
  for (int i = 0; i < 5; ++i) event(5 + 14'000'000 * i, "warp_draw", {{"phase", 1}, {"ticks", 4}});
  event(90'000'000, "warp_draw", {{"phase", 3}});
  ASSERT_EQ(figures.parts().size(), 2u);
  const host::PartFigure& stars = figures.parts()[0];
  EXPECT_EQ(stars.retraces, 10u);
  EXPECT_EQ(stars.new_pictures, 4u);
  EXPECT_EQ(stars.dropped, 3u);  // the 1 before the wait, two of the 3s
  EXPECT_EQ(figures.warp_phase(1).draws, 5);
  EXPECT_EQ(figures.warp_phase(2).draws, 0);
  EXPECT_EQ(figures.warp_phase(3).draws, 1);
  const std::string html = figures.html("386SX-16, 16-bit ISA VGA");
  EXPECT_NE(html.find("Frames on the 386SX-16, 16-bit ISA VGA"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"n\">1.02</td>"), std::string::npos) << html;  // draws a frame
  // Seen from a seek to the end of the stars on: no row of zeros for them.
  const std::string seen = figures.html("486DX2-66", 3);
  EXPECT_EQ(seen.find("run_star_field"), std::string::npos) << seen;
  EXPECT_NE(seen.find("run_warp_bear"), std::string::npos) << seen;
  EXPECT_NE(seen.find("(--seek)"), std::string::npos) << seen;
  EXPECT_NE(seen.find("warp phase"), std::string::npos) << seen;
  EXPECT_NE(html.find("run_star_field"), std::string::npos);
  // Seen from after the warp's end: neither its row nor its draws.
  event(100'000'000, "part_end", {{"name", "run_warp_bear"}});
  const std::string after = figures.html("486DX2-66", 100'000'001);
  EXPECT_EQ(after.find("run_warp_bear"), std::string::npos) << after;
  EXPECT_EQ(after.find("warp phase"), std::string::npos) << after;
}

TEST(ReportPage, KeysAndExitCodesInWords) {
  const std::pair<std::pair<int, int>, const char*> keys[] = {
      {{13, 0x1C}, "Enter"}, {{27, 0x01}, "Esc"}, {{' ', 0x39}, "Space"},         {{0, 0x48}, "Up"},
      {{0, 0x3B}, "F1"},     {{'a', 0x1E}, "a"},  {{0, 0x99}, "code 0, scan 99h"}};
  for (auto [key, name] : keys) EXPECT_EQ(host::key_name(key.first, key.second), name);
  EXPECT_EQ(host::exit_code_meaning(0), "the demo ended normally");
  EXPECT_EQ(host::exit_code_meaning(124), "the time limit ended the run");
  EXPECT_EQ(host::exit_code_meaning(255), "the demo stopped on a fatal error");
}

TEST(ReportPage, NamesFromTheRunAreEscaped) {
  host::ReportData d;
  d.end = 10'000'000'000;
  d.parts.push_back({"run_<b>&\"x\"", -1, 0, -1, 0, -1});
  d.files.push_back({"the sound", "a file <with> & \"quotes\" #1.wav", false, {}});
  const std::string page = host::report_html(d);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("run_&lt;b&gt;&amp;&quot;x&quot;"), std::string::npos);
  EXPECT_NE(page.find("a file &lt;with&gt; &amp; &quot;quotes&quot; #1.wav (not written)"),
            std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

#ifdef DEMO_PROGRAM
// Every link and picture of the page, as written in it (no fragment).
std::set<std::string> page_links(const std::string& page) {
  std::set<std::string> links;
  // A plain scan rather than std::regex, which g++ 12 warns about under the
  // sanitizers' optimisation level (a false maybe-uninitialized in <regex>).
  for (const std::string attr : {"href=\"", "src=\""})
    for (std::size_t at = page.find(attr); at != std::string::npos; at = page.find(attr, at + 1)) {
      const std::size_t start = at + attr.size();
      const std::size_t end = page.find_first_of("\"#", start);
      if (end != std::string::npos && end > start) links.insert(page.substr(start, end - start));
    }
  return links;
}

std::string unescape_url(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  return out;
}

// Start part 5 (credits, then greetings) with a time limit, ended by a key
// after 85 s: the page names both parts, says how the run ended, every file
// it links to is there, and each picture links to the browser page at its
// moment with the run's settings.
TEST(ReportRun, TheReportOfAShortRunNamesItsPartsAndLinksItsFiles) {
  const std::string dir = temp_dir("report-run");
  const std::string page_url = "http://127.0.0.1:8000/";
  const std::string cmd =
      cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
          " --headless --sound gus --gus-port 220 --time-limit 90 --keys 85:space --report ", dir,
          "/page --page-url ", page_url, " --wav ", dir, "/sound.wav --events ", dir,
          "/events.jsonl --png ", dir, "/frames --every 700 5 >", dir, "/out 2>", dir,
          "/err </dev/null");
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir + "/err");
  const std::string page = read_text(dir + "/page/index.html");
  for (const char* words :
       {"credits", "run_credits", "greetings", "run_greetings", "5 (credits and greetings)",
        "Gravis UltraSound at 220h", "the demo ended normally", "scripted", "sound.wav",
        "events.jsonl", "frame-000700.png", "spectrogram.png", "end-screen.png"})
    EXPECT_NE(page.find(words), std::string::npos) << words;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  const std::set<std::string> links = page_links(page);
  std::size_t pictures = 0;
  for (const std::string& link : links) {
    if (link.starts_with(page_url)) {
      EXPECT_TRUE(link.starts_with(page_url + "?start=5&amp;port=220&amp;keys=85:space&amp;t="))
          << link;
      continue;
    }
    EXPECT_EQ(link.find("://"), std::string::npos) << link << " leaves the machine";
    const fs::path target = fs::path(dir) / "page" / unescape_url(link);
    EXPECT_TRUE(fs::exists(target)) << link;
    if (link.ends_with(".png") && fs::path(link).parent_path() == "report") ++pictures;
  }
  // A picture every 5 s of 85 s, the text screen's, the credits', the
  // greetings', the end screen's and the spectrogram.
  EXPECT_GE(pictures, 22u);
  auto count = [&page](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("<figure>"), count("\">in the browser page</a>"));
  EXPECT_TRUE(links.count("../sound.wav"));
}
// A PNG's pixels as RGB, or nothing.
std::vector<std::uint8_t> png_rgb(const std::string& path) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

// The video's frame at `seconds` as the report's text pictures are,
// 720x400 RGB.
std::vector<std::uint8_t> video_frame(const std::string& file, double seconds) {
  const std::string raw = file + ".rgb";
  std::system(cat("ffmpeg -v error -y -ss ", std::to_string(seconds), " -i ", quote(file),
                  " -frames:v 1 -vf scale=720:400:flags=bicubic -f rawvideo -pix_fmt rgb24 ",
                  quote(raw))
                  .c_str());
  const std::string data = read_text(raw);
  return {data.begin(), data.end()};
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The whole demo with its video and report: the video's first frame is the
// banner with the menus answered, its last the end screen (held 5 s after
// the run, the sound silent then); the page names all nine parts, and every
// picture of its 5 s grid shows something, at the demo's own size.
TEST(ReportRun, AFullRunsVideoGoesFromTheBannerToTheEndScreen) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
  const std::string dir = temp_dir("report-full");
  const std::string video = dir + "/cobaltrune.mp4";
  const std::string cmd =
      cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
          " --headless --sound gus --gus-port 220 --time-limit 1200 --video ", video, " --report ",
          dir, " >", dir, "/out 2>", dir, "/err </dev/null");
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir + "/err");
  const std::string page = read_text(dir + "/index.html");
  for (const char* part :
       {"run_doom_plasma", "run_crazy_logo", "run_star_field", "run_cross_fader", "run_warp_bear",
        "run_zoom_bear", "run_title", "run_credits", "run_greetings"})
    EXPECT_NE(page.find(cat("<code>", part)), std::string::npos) << part;
  std::size_t pictures = 0;
  for (std::size_t at = page.find("<img "); at != std::string::npos;
       at = page.find("<img ", at + 1))
    ++pictures;
  EXPECT_GE(pictures, 10u);
  // A fiftieth lit at least: the intro's waits for a mark are black.
  int grid = 0;
  for (const auto& entry : fs::directory_iterator(dir + "/report")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("at-") || name == "at-0000s.png") continue;
    ++grid;
    const std::vector<std::uint8_t> rgb = png_rgb(entry.path().string());
    ASSERT_EQ(rgb.size(), 320u * 200 * 3) << name;
    std::size_t lit = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3)
      lit += std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) >= 64;
    EXPECT_GE(lit * 50, 320u * 200) << name;
  }
  EXPECT_GE(grid, 55);

  const double length = std::stod(
      output_of(cat("ffprobe -v error -show_entries format=duration -of csv=p=0 ", quote(video))));
  const std::vector<std::uint8_t> banner = png_rgb(dir + "/report/text-screen.png");
  const std::vector<std::uint8_t> end = png_rgb(dir + "/report/end-screen.png");
  ASSERT_EQ(banner.size(), 720u * 400 * 3);
  ASSERT_EQ(end.size(), banner.size());
  const std::vector<std::uint8_t> first = video_frame(video, 0);
  const std::vector<std::uint8_t> last = video_frame(video, length - 0.2);
  const std::vector<std::uint8_t> held = video_frame(video, length - 4.5);
  EXPECT_GE(psnr(first, banner), 25.0);
  EXPECT_GE(psnr(last, end), 25.0);
  EXPECT_GE(psnr(held, end), 25.0);
  // The two screens differ enough to tell apart.
  EXPECT_LT(psnr(first, end), psnr(first, banner) - 6);
  EXPECT_LT(psnr(last, banner), psnr(last, end) - 6);
  // The hold: 5 s past the run's end, the sound as long as the picture.
  const std::string err = read_text(dir + "/err");
  const double run = std::stod(err.substr(err.rfind(" after ") + 7));
  EXPECT_NEAR(length, run + 5, 0.05);
  const double sound = std::stod(
      output_of(cat("ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 ",
                    quote(video))));
  EXPECT_NEAR(sound, length, 0.05);
}

// A number or a text field of one events.jsonl line; NaN or "" when absent.
double number_field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(cat("\"", key, "\":"));
  return at == std::string::npos ? std::nan("") : std::stod(line.substr(at + key.size() + 3));
}
std::string text_field(const std::string& line, const std::string& key) {
  const std::string head = cat("\"", key, "\":\"");
  const std::size_t at = line.find(head);
  if (at == std::string::npos) return "";
  const std::size_t start = at + head.size();
  return line.substr(start, line.find('"', start) - start);
}
double attribute(const std::string& element, const std::string& name) {
  const std::string head = cat(" ", name, "=\"");
  const std::size_t at = element.find(head);
  return at == std::string::npos ? std::nan("") : std::stod(element.substr(at + head.size()));
}

// The timeline's bar of each part spans the part's own time on the run's
// axis, as the event log has it: from its part_begin to its part_end (or the
// run's end), for a whole run and for one seeked into the middle, whose log
// starts at the seek.
TEST(ReportRun, TheTimelinesPartBarsSpanThePartsTimes) {
  for (const char* seek : {"", " --seek 100"}) {
    SCOPED_TRACE(cat("run", seek));
    const std::string dir = temp_dir("report-timeline");
    const std::string cmd =
        cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
            " --headless --sound gus --gus-port 220 --time-limit 1200 --keys 330:enter", seek,
            " --events ", dir, "/events.jsonl --report ", dir, " >", dir, "/out 2>", dir,
            "/err </dev/null");
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(dir + "/err");
    const std::string page = read_text(dir + "/index.html");
    const std::size_t svg = page.find("<svg class=\"timeline\"");
    ASSERT_NE(svg, std::string::npos);
    const std::string timeline = page.substr(svg, page.find("</svg>", svg) - svg);

    struct Span {
      double begin, end;
    };
    std::vector<std::pair<std::string, Span>> parts;
    double run_end = std::nan("");
    for (const std::string& line : host_test::lines(read_text(dir + "/events.jsonl"))) {
      const std::string event = text_field(line, "event");
      const double t = number_field(line, "t");
      if (event == "part_begin") parts.push_back({text_field(line, "name"), {t, -1}});
      if (event == "part_end" && !parts.empty()) parts.back().second.end = t;
      if (event == "exit") run_end = t;
    }
    ASSERT_GE(parts.size(), 5u);
    ASSERT_GT(run_end, 300);

    auto x = [&](double t) {
      return host::report_page::kGutter + t / run_end * host::report_page::kAxis;
    };
    for (const auto& [entry, span] : parts) {
      SCOPED_TRACE(entry);
      // The part's group: its title names the entry, its rectangle is the bar.
      const std::size_t named = timeline.find(cat("(", entry, "):"));
      ASSERT_NE(named, std::string::npos);
      const std::size_t rect = timeline.find("<rect ", named);
      ASSERT_NE(rect, std::string::npos);
      const std::string bar = timeline.substr(rect, timeline.find('>', rect) - rect);
      const double end = span.end < 0 ? run_end : span.end;
      // The page writes tenths of a pixel; a bar is at least a pixel wide.
      EXPECT_NEAR(attribute(bar, "x"), x(span.begin), 0.11) << bar;
      EXPECT_NEAR(attribute(bar, "x") + attribute(bar, "width"),
                  std::max(x(end), x(span.begin) + 1), 0.21)
          << bar;
    }
  }
}
#endif

}  // namespace
