// The part scan tells each part as the run reaches it, before the scan ends,
// and what it tells is what it returns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/shared/key_script.h"
#include "host/shared/options.h"
#include "host/shared/program.h"
#include "host/shared/quiet_runs.h"
#include "machine/pc.h"
#include "test_program.h"

namespace {

struct Told {
  int index;
  double seconds;
  std::string name;
  double now;  // the scan's virtual time when it was told
};

TEST(PartScan, TellsEachPartAsTheRunReachesItAndWhereItStops) {
  host::Program program;
  program.entry = test_program;
  struct Case {
    const char* seconds;  // the clock's length (a "tick" part each second)
    const char* keys;     // a key ends it early
    int parts;
    double end;
  };
  const Case cases[] = {
      {"2.5", "", 3, 2.5},
      {"0", "1.5:space", 2, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seconds) + " " + c.keys);
    host::Options o;
    o.demo_args = {"test", "clock", c.seconds};
    std::string error;
    if (*c.keys) {
      ASSERT_TRUE(host::parse_key_script(c.keys, &o.keys, &error)) << error;
    }
    std::vector<Told> told;
    std::vector<double> ends;
    host::ScanCalls calls;
    calls.part = [&](int index, double seconds, std::string_view name) {
      told.push_back({index, seconds, std::string(name), static_cast<double>(pc::now()) / 1e9});
    };
    calls.end = [&](double seconds) {
      EXPECT_EQ(told.size(), static_cast<std::size_t>(c.parts)) << "every part before the end";
      ends.push_back(seconds);
    };
    const std::vector<host::PartStart> parts = host::scan_part_starts(o, program, "", calls);

    ASSERT_EQ(parts.size(), static_cast<std::size_t>(c.parts));
    ASSERT_EQ(told.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(told[i].index, static_cast<int>(i));
      EXPECT_DOUBLE_EQ(told[i].seconds, static_cast<double>(parts[i].t) / 1e9);
      EXPECT_EQ(told[i].name, parts[i].name);
      EXPECT_EQ(told[i].name, "tick");
      EXPECT_NEAR(told[i].seconds, static_cast<double>(i), 0.03);
      // Told while the run is at the part's start, not when the scan is done.
      EXPECT_NEAR(told[i].now, told[i].seconds, 0.03);
    }
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NEAR(ends[0], c.end, 0.05);
  }
}

}  // namespace
