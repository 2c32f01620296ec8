// The demo's recording misses nothing: every displayed graphics frame that
// looks different from the one before has its record in frames.idx, also
// where only the colours of rows further down changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "run_support.h"

namespace {

using host_test::cat;
using host_test::quote;
using host_test::read_text;
using host_test::temp_dir;

#ifdef DEMO_PROGRAM

std::string png_name(const std::string& dir, std::uint32_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
  return dir + name;
}

// From the slide show through the warp and the zoom into the title's band,
// whose first step changes colours below the first line only.
TEST(Record, EveryGraphicsFrameThatLooksNewHasARecord) {
  const std::string dir = temp_dir("every-change");
  const std::string cmd = cat("env -u DISPLAY -u WAYLAND_DISPLAY ", quote(DEMO_PROGRAM),
                              " --headless --sound none --time-limit 56 --record ", dir, " --png ",
                              dir, "/png --every 1 3 >/dev/null 2>", dir, "/err");
  ASSERT_EQ(std::system(cmd.c_str()) >> 8, 124) << read_text(dir + "/err");
  const std::string frames = read_text(dir + "/frames.idx");
  std::string error;
  const std::vector<host_test::FrameRecord> records = host_test::frame_records(frames, &error);
  ASSERT_FALSE(records.empty()) << error;
  std::set<std::uint32_t> recorded;
  std::size_t with_later_colours = 0;
  for (const host_test::FrameRecord& r : records) {
    recorded.insert(r.number);
    with_later_colours += !r.later.empty();
  }
  EXPECT_GT(with_later_colours, 0u);
  int changed = 0;
  std::string before = read_text(png_name(dir + "/png", records.front().number));
  for (std::uint32_t n = records.front().number + 1; n <= records.back().number; ++n) {
    const std::string png = read_text(png_name(dir + "/png", n));
    ASSERT_FALSE(png.empty()) << "frame " << n;
    if (png != before) {
      ++changed;
      EXPECT_TRUE(recorded.count(n)) << "frame " << n << " looks new but has no record";
    }
    before = png;
  }
  EXPECT_GT(changed, 1000);
}

#endif

}  // namespace
