// The three parts that write text, run on damaged copies of the real font:
// whatever the font says about heights and advances, no glyph pixel lands
// outside the buffer it is drawn into (the sanitizer build checks every
// store), and a font broken in its structure is named on standard error
// while the part draws on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixture_files.h"
#include "machine/control.h"
#include "machine/pc.h"
#include "part_host.h"
#include "parts/parts.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace {

constexpr pc::Nanos kSecond = 1'000'000'000;

struct WarningHost : PartHost {
  std::vector<std::string> warnings;
  void warning(std::string_view line) override { warnings.emplace_back(line); }
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Damage {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> apply;
  bool broken;  // a structural fault that the parts name
};

// The real font has glyphs 16 rows tall in records of 49 bytes from code 32.
void set_every_advance(std::vector<std::uint8_t>& f, std::uint8_t w) {
  for (std::size_t r = 1; r < f.size(); r += 49) f[r] = w;
}

const Damage kDamages[] = {
    {"height 18", [](auto& f) { f[0] = 18; }, true},  // records overrun the file
    {"height 32", [](auto& f) { f[0] = 32; }, true},
    {"height 64", [](auto& f) { f[0] = 64; }, true},
    {"height 127", [](auto& f) { f[0] = 127; }, true},
    {"height 0", [](auto& f) { f[0] = 0; }, true},
    {"height -1", [](auto& f) { f[0] = 0xFF; }, true},
    {"cut in half", [](auto& f) { f.resize(f.size() / 2); }, true},
    {"advances -128", [](auto& f) { set_every_advance(f, 0x80); }, false},
    {"advances 127", [](auto& f) { set_every_advance(f, 0x7F); }, false},
};

class DamagedFontTest : public ::testing::Test {
 protected:
  static inline std::filesystem::path dir;
  static inline std::vector<std::uint8_t> font;
  WarningHost host;

  static void SetUpTestSuite() {
    dir = std::filesystem::temp_directory_path() / ("cobalt_fonts_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path data = COBALT_DATA_DIR;
    for (const char* name : {"zt.002", "zt.015"})
      std::filesystem::copy_file(data / name, dir / name,
                                 std::filesystem::copy_options::overwrite_existing);
    font = read_bytes(data / "zt.012");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  // Runs body for a few virtual seconds with the timer going, on the font
  // damaged as the case says.
  int run_with(const Damage& d, void (*body)(), pc::Nanos limit) {
    std::vector<std::uint8_t> damaged = font;
    d.apply(damaged);
    write_bytes(dir / "zt.012", damaged);
    pc::power_on(&host);
    pc::set_data_dir(dir.c_str());
    pc::set_time_limit(limit);
    static void (*current)();
    current = body;
    // As the parts before leave it: in mode 13h.
    return run_with_timer([] {
      set_graphics_mode();
      current();
    });
  }
};

TEST_F(DamagedFontTest, TextStaysInsideItsBuffersAndBrokenFontsAreNamed) {
  struct Part {
    const char* name;
    void (*body)();
    pc::Nanos limit;
  };
  const Part parts[] = {{"intro", run_doom_plasma, 3 * kSecond},
                        {"credits", run_credits, 25 * kSecond},
                        {"greetings", run_greetings, 25 * kSecond}};
  ASSERT_GT(font.size(), 1000u);
  ASSERT_EQ(font[0], 16);
  for (const Part& p : parts)
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(p.name) + ", " + d.name);
      host.warnings.clear();
      EXPECT_EQ(run_with(d, p.body, p.limit), 124);  // drew on to the time limit
      if (d.broken) {
        ASSERT_EQ(host.warnings.size(), 1u);
        EXPECT_EQ(host.warnings[0].rfind("zt.012: ", 0), 0u) << host.warnings[0];
      } else {
        EXPECT_TRUE(host.warnings.empty()) << host.warnings[0];
      }
    }
}

// The undamaged font draws exactly as before and draws no warning.
TEST_F(DamagedFontTest, TheRealFontGivesNoWarning) {
  const Damage none{"none", [](auto&) {}, false};
  for (void (*body)() : {&run_doom_plasma, &run_credits, &run_greetings}) {
    host.warnings.clear();
    EXPECT_EQ(run_with(none, body, 3 * kSecond), 124);
    EXPECT_TRUE(host.warnings.empty());
  }
}

}  // namespace
