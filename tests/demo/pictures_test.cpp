// What the screen shows in runs from the slide show on, frame by frame, with
// the generator's pictures: every still whole, the warp and the zoom in their
// own row heights from their first frame, and the title in view after a
// cursor key has cut the parts before it short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "platform/files.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;
constexpr int kPixels = pc::kFrameWidth * pc::kFrameHeight;

using Picture = std::vector<std::uint8_t>;

// The pictures of a data file as load_pcx reads them.
struct Pictures {
  std::vector<Picture> stills;
  Picture bear, title;
};

const Pictures& pictures() {
  static const Pictures p = [] {
    static Pictures loaded;
    pc::power_on(nullptr);
    pc::set_data_dir(COBALT_DATA_DIR);
    pc::run(
        [](int, char**) {
          static std::uint8_t palette[768];
          auto load = [](const char* name) {
            Picture picture(kPixels);
            EXPECT_EQ(load_pcx(name, picture.data(), palette), 1) << name;
            return picture;
          };
          for (const char* name : {"zt.017", "zt.005", "zt.00a", "zt.007", "zt.010", "zt.00c"})
            loaded.stills.push_back(load(name));
          loaded.bear = load("zt.001");
          loaded.title = load("zt.013");
          return 0;
        },
        0, nullptr);
    return loaded;
  }();
  return p;
}

bool shows(const pc::Frame& f, const Picture& p) {
  return std::memcmp(f.pixels, p.data(), kPixels) == 0;
}

bool one_colour(const pc::Frame& f) {
  return std::all_of(f.pixels, f.pixels + kPixels,
                     [&](std::uint8_t v) { return v == f.pixels[0]; });
}

bool all_zero(const std::uint8_t* from, int n) {
  return std::all_of(from, from + n, [](std::uint8_t v) { return v == 0; });
}

// Rows y of the frame show rows y / 2 of the picture: its top half stretched.
bool shows_top_half_stretched(const pc::Frame& f, const Picture& p) {
  for (int y = 0; y < pc::kFrameHeight; ++y)
    if (std::memcmp(f.pixels + y * pc::kFrameWidth, p.data() + (y / 2) * pc::kFrameWidth,
                    pc::kFrameWidth) != 0)
      return false;
  return true;
}

struct Key {
  pc::Nanos t;
  std::uint8_t ascii, scan;
};
constexpr std::uint8_t kRightArrow = 0x4D, kEnter = 0x1C;

// Runs the demo without sound from start part 3, pressing keys at virtual
// times, and looks at every frame in the part it belongs to.
class PictureHost : public pc::Host {
 public:
  std::vector<Key> keys;
  std::string part;
  std::string input = "1\n";
  std::size_t input_pos = 0;
  std::vector<std::string> faults;               // frames that no VGA would show
  std::vector<std::uint64_t> slide_show_faults;  // frames with no whole still
  int stills_whole = 0, bear_whole = 0, title_whole = 0;

  void frame(const pc::Frame& f, std::uint64_t number) override {
    if (f.mode != 0x13) return;
    const Pictures& p = pictures();
    if (part == "run_cross_fader") {
      const bool whole = std::any_of(p.stills.begin(), p.stills.end(),
                                     [&](const Picture& still) { return shows(f, still); });
      stills_whole += whole;
      if (!whole && !one_colour(f)) slide_show_faults.push_back(number);
    } else if (part == "run_warp_bear") {
      const int half = kPixels / 2;
      if (!all_zero(f.pixels, half) && all_zero(f.pixels + half, half))
        fault(number, "a warp frame shows its top half over an empty bottom half");
    } else if (part == "run_zoom_bear") {
      bear_whole += shows(f, p.bear);
      if (shows_top_half_stretched(f, p.bear))
        fault(number, "a zoom frame shows the bear's top half stretched");
    } else if (part == "run_title") {
      title_whole += shows(f, p.title);
    }
  }
  void event(const pc::Event& e) override {
    if (std::string_view(e.name) == "part_begin") part = e.field("name")->text;
  }
  void poll_input(pc::Nanos now) override {
    while (!keys.empty() && keys.front().t <= now) {
      pc::key_press(keys.front().ascii, keys.front().scan);
      keys.erase(keys.begin());
    }
  }
  pc::Nanos next_input_time() override { return keys.empty() ? pc::kNever : keys.front().t; }
  int console_in() override {
    return input_pos < input.size() ? static_cast<unsigned char>(input[input_pos++]) : -1;
  }
  void console_out(std::string_view) override {}

 private:
  void fault(std::uint64_t number, const char* what) {
    if (faults.size() < 8)
      faults.push_back(std::string(what) + ": frame " + std::to_string(number));
  }
};

int run_from_part_3(PictureHost* host) {
  pictures();
  pc::power_on(host);
  pc::set_data_dir(COBALT_DATA_DIR);
  pc::set_time_limit(120 * kSecond);
  static char name[] = "cobaltrune", start[] = "3";
  static char* argv[] = {name, start, nullptr};
  return pc::run(run_demo, 2, argv);
}

// One run from the slide show into the title, shared by the tests below.
const PictureHost& whole_run() {
  static const PictureHost host = [] {
    static PictureHost h;
    // Enter during the title ends the run at the key test after it.
    h.keys = {{58 * kSecond, '\r', kEnter}};
    EXPECT_EQ(run_from_part_3(&h), 0);
    return h;
  }();
  return host;
}

// Decoding the next still takes longer than the rest of the frame in which
// the first one is flipped to, so the hidden page is written only once it is
// hidden: every frame shows one still whole, through all its fades, or one
// colour (the cleared pages before the first still).
TEST(Pictures, EverySlideShowFrameShowsOneWholeStill) {
  const PictureHost& host = whole_run();
  for (std::size_t i = 0; i < host.slide_show_faults.size() && i < 8; ++i)
    ADD_FAILURE() << "frame " << host.slide_show_faults[i] << " shows no whole still";
  EXPECT_GT(host.stills_whole, 6 * 64);  // each still through its 64-step fade
}

// The row height written right after a retrace shapes that retrace's frame:
// the warp's first frame has four lines a row, the zoom's first two.
TEST(Pictures, WarpAndZoomShowTheirRowHeightFromTheirFirstFrame) {
  const PictureHost& host = whole_run();
  for (const std::string& fault : host.faults) ADD_FAILURE() << fault;
  EXPECT_GT(host.bear_whole, 0);
  EXPECT_GT(host.title_whole, 0);
}

// A cursor key passes the sequencer's test after the zoom: the slide show,
// the warp and the zoom return at once, and the title draws where the screen
// is, on whichever page the slide show had left on screen.
TEST(Pictures, TitleAppearsAfterACursorKeyAnywhereInTheSlideShow) {
  for (double at : {2.0, 5.5, 7.0, 11.0}) {
    SCOPED_TRACE(at);
    PictureHost host;
    host.keys = {{static_cast<pc::Nanos>(at * kSecond), 0, kRightArrow}};
    EXPECT_EQ(run_from_part_3(&host), 0);
    EXPECT_GT(host.title_whole, 60) << "the band's 67 frames show zt.013";
  }
}

}  // namespace
