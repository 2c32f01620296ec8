// The platform operations the parts call every frame: wall-clock cost of each
// on the machine, and the virtual time each is charged (virtual_us).
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/pc.h"
#include "platform/font.h"
#include "platform/vga.h"
#include "run_op.h"

namespace {

std::vector<std::uint8_t>& picture() {
  static std::vector<std::uint8_t> p = [] {
    std::vector<std::uint8_t> v(kScreenBytes);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i % 7 ? i : 0);
    return v;
  }();
  return p;
}

void BM_ShowScreen(benchmark::State& state) {
  run_op(state, 0x13, [] { show_screen(picture().data()); });
}
BENCHMARK(BM_ShowScreen);

void BM_SetPalette(benchmark::State& state) {
  run_op(state, 0x13, [] { set_palette(picture().data()); });
}
BENCHMARK(BM_SetPalette);

// The greetings' compose step: 150 rows of 251 pixels between buffers.
void BM_CopyBlockMaskedBuffers(benchmark::State& state) {
  static std::vector<std::uint8_t> frame(kScreenBytes);
  run_op(state, 0x13,
         [] { copy_block_masked(picture().data(), 35, 25, 285, 174, frame.data(), 35, 25); });
}
BENCHMARK(BM_CopyBlockMaskedBuffers);

// The zoom part's sprite: a 54x24 cell onto video memory.
void BM_CopyBlockMaskedToVideo(benchmark::State& state) {
  run_op(state, 0x13,
         [] { copy_block_masked(picture().data(), 0, 0, 53, 23, screen_memory, 100, 80); });
}
BENCHMARK(BM_CopyBlockMaskedToVideo);

void BM_LoadPlanarPage(benchmark::State& state) {
  run_op(state, 0x13, [] {
    enter_planar_mode();
    load_planar_page(picture().data(), 1);
  });
}
BENCHMARK(BM_LoadPlanarPage);

// A line of 40 characters of an 18-row font into a 320-wide buffer.
void BM_DrawString(benchmark::State& state) {
  static std::vector<std::uint8_t> font = [] {
    const int h = 18;
    std::vector<std::uint8_t> f(1 + 91 * (3 * h + 1));
    f[0] = h;
    for (int k = 0; k < 91; ++k) {
      std::uint8_t* r = &f[static_cast<std::size_t>(1 + k * (3 * h + 1))];
      r[0] = 9;
      for (int i = 1; i <= 3 * h; ++i) r[i] = static_cast<std::uint8_t>(0x5A ^ (i * k));
    }
    return f;
  }();
  static std::vector<std::uint8_t> buffer(kScreenBytes);
  run_op(state, 0x13, [] {
    draw_string(font.data(), buffer.data() + 176 * 320 + 35,
                "Greetings fly out to all the sceners who", 254, 320);
  });
}
BENCHMARK(BM_DrawString);

}  // namespace
