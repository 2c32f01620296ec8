// The demo on each machine: the warp's phases follow from its own formulas
// and the draw times measured on that machine, every sync mark comes at its
// order and row whatever the processor, and a wait that begins after its
// mark returns at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "machine/control.h"
#include "machine/host.h"
#include "machine/pc.h"

namespace {

constexpr double kTickNs = 1e9 * 4244 / 1193182;  // 3.557 ms
constexpr double kFrameNs = 1e9 * 800 * 449 / 25175000;

struct Mark {
  pc::Nanos t;
  int order, row;
};
struct Wait {
  pc::Nanos begin, end = -1;
};
struct Draw {
  pc::Nanos t;
  std::uint64_t frame;
  int phase;
  int ticks = 0, angle = 0;
};
struct ZoomPlan {
  int ticks_since_mark = 0, tick_sum = 0, draws = 0;
  double scale = 0, step = 0;
};

// Keeps the events a test reads, with their exact virtual times, and ends
// the run after the part named in `stop_after`.
class MachineHost : public pc::Host {
 public:
  std::string stop_after;
  std::vector<Mark> marks;
  std::vector<Wait> waits;
  std::vector<Draw> draws;
  std::vector<std::pair<std::string, pc::Nanos>> parts;
  ZoomPlan zoom;
  std::string machine;

  void console_out(std::string_view) override {}
  bool wants_picture(std::uint64_t) override { return false; }
  void event(const pc::Event& e) override {
    const std::string_view name = e.name;
    auto number = [&](const char* key) {
      const pc::EventField* f = e.field(key);
      return f ? static_cast<int>(f->number) : 0;
    };
    auto text = [&](const char* key) {
      const pc::EventField* f = e.field(key);
      return f && f->is_text() ? std::string(f->text) : std::string();
    };
    if (name == "machine") machine = text("name");
    if (name == "sync") marks.push_back({e.t, number("order"), number("row")});
    if (name == "wait_sync_begin") waits.push_back({e.t});
    if (name == "wait_sync_end" && !waits.empty()) waits.back().end = e.t;
    if (name == "warp_draw")
      draws.push_back({e.t, e.frame, number("phase"), number("ticks"), number("angle")});
    if (name == "warp_zoom")
      zoom = {number("ticks_since_mark"), number("tick_sum"), number("draws"),
              std::atof(text("scale").c_str()), std::atof(text("step").c_str())};
    if (name == "part_begin") parts.emplace_back(text("name"), e.t);
    if (name == "part_end" && text("name") == stop_after) pc::request_stop(0);
  }
};

// A run with the GUS at 220h from `start`, ended after the part `stop_after`
// or at `limit` seconds.
void run_on(const pc::Machine& m, const char* start, const char* stop_after, double limit,
            MachineHost* host) {
  host->stop_after = stop_after;
  pc::power_on(host, &m);
  pc::set_data_dir(COBALT_DATA_DIR);
  pc::set_time_limit(static_cast<pc::Nanos>(limit * 1e9));
  pc::con_queue_answer("2");
  pc::con_queue_answer("2");
  std::string program = "cobaltrune", part = start;
  char* argv[] = {program.data(), part.data(), nullptr};
  pc::run(run_demo, 2, argv);
  pc::power_on(nullptr);
}

std::vector<const Draw*> phase(const MachineHost& h, int p) {
  std::vector<const Draw*> out;
  for (const Draw& d : h.draws)
    if (d.phase == p) out.push_back(&d);
  return out;
}

// The first mark at or after t.
const Mark* mark_after(const MachineHost& h, pc::Nanos t) {
  for (const Mark& m : h.marks)
    if (m.t >= t) return &m;
  return nullptr;
}

double median_gap(const std::vector<const Draw*>& d) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < d.size(); ++i)
    gaps.push_back(static_cast<double>(d[i]->t - d[i - 1]->t));
  std::sort(gaps.begin(), gaps.end());
  return gaps.empty() ? 0 : gaps[gaps.size() / 2];
}

// The angle index after a draw, as the text computes it: n + w truncated,
// kept in 16 bits, one turn taken off at 1024 or more (a wrap).
bool advance(int* n, double w) {
  long v = static_cast<long>(std::trunc(*n + w));
  *n = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
  if (*n >= 1024) {
    *n -= 1024;
    return true;
  }
  return false;
}

struct Expected {
  const char* machine;
  bool turns_back;  // w falls below 1 before the angle completes its turn
  // Phase 3 spins until a mark; when phase 2 outlasted the next mark, one is
  // pending already and phase 3 draws nothing.
  bool spins;
  double min_draws_per_frame, max_draws_per_frame;
};

TEST(Machines, WarpPhasesFollowFromItsFormulasAndTheMeasuredDrawTimes) {
  const Expected table[] = {
      {"386sx-16", true, false, 0.2, 0.5},
      {"486dx2-66", false, true, 2.0, 2.8},
      {"pentium-90", false, true, 4.5, 6.0},
  };
  for (const Expected& x : table) {
    SCOPED_TRACE(x.machine);
    const pc::Machine* m = pc::find_machine(x.machine);
    ASSERT_NE(m, nullptr);
    MachineHost h;
    run_on(*m, "3", "run_warp_bear", 400, &h);
    EXPECT_EQ(h.machine, x.machine);
    const auto p1 = phase(h, 1), p2 = phase(h, 2), p3 = phase(h, 3);
    ASSERT_GE(p1.size(), 3u);
    ASSERT_FALSE(p2.empty());
    EXPECT_EQ(!p3.empty(), x.spins);

    // A draw is 16,000 words at the machine's rate and a little more.
    const double draw = median_gap(p1);
    EXPECT_GE(draw, 16000.0 * static_cast<double>(m->cost.vram_write16));
    EXPECT_LE(draw, 16000.0 * static_cast<double>(m->cost.vram_write16) * 1.1);
    EXPECT_GE(kFrameNs / draw, x.min_draws_per_frame);
    EXPECT_LE(kFrameNs / draw, x.max_draws_per_frame);

    // Phase 1 draws until the mark: the last draw began before it, and the
    // mark had come when the loop tested for it next.
    const Mark* first_mark = mark_after(h, p1.front()->t - static_cast<pc::Nanos>(draw));
    ASSERT_NE(first_mark, nullptr);
    EXPECT_LT(static_cast<double>(p1.back()->t) - draw * 1.01, static_cast<double>(first_mark->t));
    EXPECT_LE(first_mark->t, p1.back()->t);
    const double phase1_ns =
        static_cast<double>(first_mark->t - p1.front()->t) + draw;  // from the first draw's start
    EXPECT_NEAR(static_cast<double>(p1.size()), phase1_ns / draw, 1.5);

    // Phase 2's length and angles from the formulas and phase 1's count.
    int n = 0;
    double w = 1.0;
    for (std::size_t i = 0; i < p1.size(); ++i) {
      advance(&n, w);
      w += 0.02;
    }
    bool turned_back = false;
    std::vector<int> angles;
    for (bool wrapped = false; !wrapped;) {
      const int before = n;
      wrapped = advance(&n, w);
      if (!wrapped && n < before) turned_back = true;
      w -= 0.01;
      angles.push_back(n);
      ASSERT_LT(angles.size(), 100000u);
    }
    EXPECT_EQ(turned_back, x.turns_back);
    ASSERT_EQ(p2.size(), angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i) ASSERT_EQ(p2[i]->angle, angles[i]) << i;

    // Phase 3's zoom: the per-draw ticks sum to the plan's tick sum, and the
    // step returns the zoom to two texels a column in the draws that the
    // ticks left at the measured average are expected to take.
    int tick_sum = 0;
    for (const Draw* d : p1) tick_sum += d->ticks;
    EXPECT_EQ(h.zoom.tick_sum, tick_sum);
    EXPECT_EQ(h.zoom.draws, static_cast<int>(p1.size()));
    EXPECT_NEAR(tick_sum * kTickNs / static_cast<double>(p1.size()), draw, draw * 0.1 + kTickNs);
    const double s = 131072.0 - 128.0 * static_cast<double>(p1.size()) +
                     32768.0 * static_cast<double>(p2.size());
    EXPECT_DOUBLE_EQ(h.zoom.scale, s);
    const int ticks_left = static_cast<std::uint16_t>(3600 - h.zoom.ticks_since_mark);
    const double frames =
        ticks_left / (static_cast<double>(tick_sum) / static_cast<double>(p1.size()));
    EXPECT_NEAR(h.zoom.step, (131072.0 - s) / frames, 1e-6 * std::max(1.0, std::fabs(h.zoom.step)));

    // Phase 3 spins until the next mark, or not at all when one came during
    // phase 2.
    const Mark* pending = mark_after(h, p2.front()->t);
    if (!x.spins) {
      ASSERT_NE(pending, nullptr);
      EXPECT_LT(pending->t, p2.back()->t);
      continue;
    }
    EXPECT_TRUE(pending == nullptr || pending->t > p2.back()->t);
    const Mark* last_mark = mark_after(h, p3.front()->t - static_cast<pc::Nanos>(draw));
    ASSERT_NE(last_mark, nullptr);
    EXPECT_LE(last_mark->t, p3.back()->t);
    EXPECT_GT(static_cast<double>(last_mark->t), static_cast<double>(p3.back()->t) - draw * 1.1 -
                                                     static_cast<double>(m->cost.sine_entry) * 2);
  }
}

// The music is the clock: its marks come at the same order, row and time on
// every machine (a slower machine only sees them later, or waits less), and
// the waits on them behave as the text says: one that begins while a mark is
// pending returns at once.
TEST(Machines, MarksAtTheirOrderAndRowAndWaitsOnThemOnEveryMachine) {
  std::map<std::string, MachineHost> runs;
  for (const pc::Machine& m : pc::machines()) run_on(m, "0", "run_title", 400, &runs[m.name]);
  const MachineHost& standard = runs[pc::default_machine().name];
  ASSERT_GE(standard.marks.size(), 30u);
  for (const auto& [name, h] : runs) {
    SCOPED_TRACE(name);
    // The runs end after the title, later on a slower machine.
    ASSERT_GE(h.marks.size(), standard.marks.size());
    for (std::size_t i = 0; i < standard.marks.size(); ++i) {
      EXPECT_EQ(h.marks[i].order, standard.marks[i].order) << i;
      EXPECT_EQ(h.marks[i].row, standard.marks[i].row) << i;
      // Raised by the timer's handler at the tick, or as soon after it as
      // the operation it interrupted ends; the music starts when the module
      // is loaded, sooner on a faster machine.
      EXPECT_NEAR(static_cast<double>(h.marks[i].t - h.marks[0].t),
                  static_cast<double>(standard.marks[i].t - standard.marks[0].t), 50e3)
          << i;
    }
    // Marks on the row grid of 33 ticks from the first.
    for (const Mark& mk : h.marks) {
      const double rows = static_cast<double>(mk.t - h.marks[0].t) / (33 * kTickNs);
      EXPECT_NEAR(rows, std::round(rows), 50e3 / (33 * kTickNs)) << mk.order << ":" << mk.row;
    }
    for (const Wait& w : h.waits) {
      if (w.end < 0) continue;  // the run stopped in it
      const Mark* next = mark_after(h, w.begin);
      const bool at_once = w.end - w.begin < 100'000;
      if (at_once) {
        // A mark came since the wait before this one ended.
        const Wait* before = &w == h.waits.data() ? nullptr : &w - 1;
        const pc::Nanos since = before ? before->end : 0;
        bool pending = false;
        for (const Mark& mk : h.marks) pending |= mk.t > since && mk.t <= w.begin;
        EXPECT_TRUE(pending) << "a wait at " << w.begin << " returned with no mark pending";
      } else {
        ASSERT_NE(next, nullptr);
        EXPECT_NEAR(static_cast<double>(w.end), static_cast<double>(next->t), 100e3)
            << "a wait from " << w.begin << " ended at " << w.end;
      }
    }
  }
}

}  // namespace
