// The sync marks of the effects module against the timing of the parts that
// wait for them, for a run from the first part and for runs that start at
// each later part's order position.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "module_file.h"

namespace {

constexpr double kTickHz = 1193182.0 / 4244.0;         // the reprogrammed timer
constexpr double kFrameHz = 25175000.0 / (800 * 449);  // VGA retrace
constexpr int kTicksPerRow = 33;

double ticks(double n) {
  return n / kTickHz;
}
double frames(double n) {
  return n / kFrameHz;
}

struct Mark {
  int order, row;
  double time;  // seconds after start_music at order 0
};

std::vector<Mark> read_marks() {
  TestModule m = read_module(std::string(COBALT_DATA_DIR) + "/zt.00d");
  std::vector<Mark> marks;
  int index = 0;
  for (const PlayedRow& row : played_rows(m)) {
    ++index;  // the first row plays one row period after the start
    bool mark = false;
    for (int ch = 0; ch < 8; ++ch)
      if (row.cells[ch].command != 255 && row.cells[ch].info == 0x80) mark = true;
    if (mark) marks.push_back({row.order, row.row, index * kTicksPerRow / kTickHz});
  }
  return marks;
}

const std::vector<Mark>& marks() {
  static const std::vector<Mark> m = read_marks();
  return m;
}

// The parts in run order, with the marks each one takes.
TEST(SyncMarks, EachSectionHoldsTheMarksOfThePartsStartedThere) {
  struct Section {
    int first_order, end_order, count;
  } sections[] = {
      {0, 6, 5},     // intro: five screens
      {6, 9, 2},     // orbit: fade in, fade out
      {9, 12, 11},   // star field 3, then the slide show's eight wipes
      {12, 19, 10},  // five still changes and a last fade, then the warp's four
      {19, 255, 3},  // title
  };
  ASSERT_EQ(marks().size(), 31u);
  for (const Section& s : sections) {
    int n = 0;
    for (const Mark& m : marks()) n += m.order >= s.first_order && m.order < s.end_order;
    EXPECT_EQ(n, s.count) << "orders from " << s.first_order;
  }
}

// Each gap between marks leaves room for the fixed-length phase that the
// earlier mark starts, so that the next wait begins before its mark.
TEST(SyncMarks, SpacingLeavesRoomForEveryPhase) {
  const auto& m = marks();
  ASSERT_EQ(m.size(), 31u);
  struct Gap {
    int from;
    double least, most;
    const char* what;
  } gaps[] = {
      {0, ticks(1020) + frames(63), 1e9, "intro screen 1: sweep and fade"},
      {1, ticks(1020) + frames(63), 1e9, "intro screen 2"},
      {2, ticks(1020) + frames(63), 1e9, "intro screen 3"},
      {3, ticks(1020) + frames(63), 1e9, "intro screen 4"},
      {4, ticks(1020) + frames(63), 1e9, "intro screen 5, then the orbit loads"},
      {5, frames(64 + 250), frames(64 + 312), "fade to white and about 300 frames of orbit"},
      {6, frames(64), 1e9, "orbit fade-out, then the star field loads"},
      {7, frames(63), 1e9, "stars fade in"},
      {8, frames(63), 1e9, "stars fade out"},
      {9, ticks(33), 1e9, "the slide show starts its wipes"},
      {10, ticks(33), 1e9, "wipe"},
      {11, ticks(33), 1e9, "wipe"},
      {12, ticks(33), 1e9, "wipe"},
      {13, ticks(33), 1e9, "wipe"},
      {14, ticks(33), 1e9, "wipe"},
      {15, ticks(33), 1e9, "wipe"},
      {16, ticks(33), 1e9, "wipe"},
      {17, frames(64), 1e9, "the first still on screen"},
      {18, frames(64 + 2), 1e9, "cross-fade and flip"},
      {19, frames(64 + 2), 1e9, "cross-fade and flip"},
      {20, frames(64 + 2), 1e9, "cross-fade and flip"},
      {21, frames(64 + 2), 1e9, "cross-fade and flip"},
      {22, frames(64 + 2), 1e9, "cross-fade and flip"},
      {23, frames(64), 1e9, "the last cross-fade, then the warp loads"},
      {24, ticks(33), 1e9, "second wait before the flash"},
      {25, frames(5) + 1.0, 5.0, "white flash and the zoom-in of phase 1"},
      {26, ticks(3600 * 0.95), ticks(3600 * 1.05), "the spin, about 3600 ticks"},
      {27, ticks(236) + frames(33 + 32), 1e9, "the zoom part, then the title loads"},
      {28, frames(67), 1e9, "the colour band"},
      {29, frames(4), 1e9, "the white flash"},
  };
  for (const Gap& g : gaps) {
    double d =
        m[static_cast<std::size_t>(g.from + 1)].time - m[static_cast<std::size_t>(g.from)].time;
    EXPECT_GE(d, g.least) << "after mark " << g.from + 1 << ": " << g.what;
    EXPECT_LE(d, g.most) << "after mark " << g.from + 1 << ": " << g.what;
  }
  // The title's fade ends before the song would wrap to the intro.
  TestModule mod = read_module(std::string(COBALT_DATA_DIR) + "/zt.00d");
  double end = static_cast<double>(played_rows(mod).size() * kTicksPerRow) / kTickHz;
  EXPECT_GE(end - m.back().time, frames(64));
}

// A run that starts at a later part starts the music at that part's order
// position; its first wait comes after the part has loaded its pictures
// (tens of milliseconds), so the first mark keeps half a second clear.
TEST(SyncMarks, LaterStartsFindTheirFirstMarkAfterLoading) {
  for (int order : {0, 6, 9, 12, 19}) {
    const Mark* first = nullptr;
    for (const Mark& m : marks())
      if (m.order >= order) {
        first = &m;
        break;
      }
    ASSERT_NE(first, nullptr);
    double since_start = first->time - order * 64 * kTicksPerRow / kTickHz;
    EXPECT_GE(since_start, 0.5) << "order " << order;
  }
}

// docs/sync-marks.md lists every mark at its order and row.
TEST(SyncMarks, TheTableInTheDocsMatchesTheModule) {
  std::ifstream in(std::string(COBALT_SOURCE_DIR) + "/docs/sync-marks.md");
  ASSERT_TRUE(in);
  // Table rows: "| number | order | row | ...".
  std::vector<std::pair<int, int>> listed;
  std::string s;
  while (std::getline(in, s)) {
    std::istringstream row(s);
    char bar1 = 0, bar2 = 0, bar3 = 0, bar4 = 0;
    int n = 0, order = 0, r = 0;
    if (row >> bar1 >> n >> bar2 >> order >> bar3 >> r >> bar4 && bar1 == '|' && bar2 == '|' &&
        bar3 == '|' && bar4 == '|')
      listed.push_back({order, r});
  }
  ASSERT_EQ(listed.size(), marks().size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].first, marks()[i].order) << "mark " << i + 1;
    EXPECT_EQ(listed[i].second, marks()[i].row) << "mark " << i + 1;
  }
}

}  // namespace
