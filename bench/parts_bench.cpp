// The first three parts' per-screen and per-frame work: wall-clock cost on
// the machine and the virtual time it is charged (virtual_us). A plasma must
// finish well inside the four seconds or so between the intro's marks; a star
// frame and a circle frame must fit in one retrace period (about 14,270 us).
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/pc.h"
#include "parts/crazy_logo.h"
#include "parts/doom_plasma.h"
#include "parts/parts.h"
#include "parts/star_field.h"
#include "platform/vga.h"
#include "run_op.h"

namespace {

void BM_PlasmaScreen(benchmark::State& state) {
  seed_random(1);
  run_op(state, 0x13, [] {
    pc::vmem_fill(0, 0, kScreenBytes);
    subdivide_plasma(0, 0, 255, 199, 0, 0, 0, 0, 0);
  });
}
BENCHMARK(BM_PlasmaScreen)->Unit(benchmark::kMillisecond);

// Four boxes of 128 rows of 16 bytes, one plane each.
void BM_CircleFrame(benchmark::State& state) {
  static std::vector<std::uint8_t> blocks(kCircleBlocks * kCircleBlockBytes, 0x5A);
  for (std::size_t b = 0; b < kCircleBlocks; ++b) circle_blocks[b] = &blocks[b * kCircleBlockBytes];
  run_op(state, 0x0D, [] {
    for (std::int16_t p = 0; p < 4; ++p)
      draw_circle_plane(static_cast<std::int16_t>(60 + 20 * p), 30, p,
                        static_cast<std::uint8_t>(1 << p));
  });
  for (auto& b : circle_blocks) b = nullptr;
}
BENCHMARK(BM_CircleFrame);

// 500 stars moved, erased and drawn behind an empty picture.
void BM_StarFrame(benchmark::State& state) {
  static std::vector<std::uint8_t> backdrop(kScreenBytes, 0);
  star_backdrop = backdrop.data();
  build_star_tables();
  seed_random(1);
  std::vector<Star> stars;
  for (int i = 0; i < kStarCount; ++i) {
    std::int16_t z = static_cast<std::int16_t>(random_below(2048) - 1024);
    std::int16_t y = static_cast<std::int16_t>(random_below(2048) - 1024);
    std::int16_t x = static_cast<std::int16_t>(random_below(2048) - 1024);
    stars.emplace_back(x, y, z);
  }
  std::uint16_t frame = 0;
  run_op(state, 0x13, [&] {
    std::int16_t dx, dy;
    star_frame_steps(frame, &dx, &dy);
    for (Star& s : stars) move_star(&s, dx, dy, -12);
    for (Star& s : stars) {
      erase_star(&s);
      draw_star(&s);
    }
    frame = next_star_frame(frame);
  });
  star_backdrop = nullptr;
}
BENCHMARK(BM_StarFrame);

}  // namespace
