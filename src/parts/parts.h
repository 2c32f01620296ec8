// The demo parts, in the order they run, and the shared random function.
#pragma once

#include <cstdint>

void run_doom_plasma();
void run_crazy_logo();
void run_star_field();
void run_cross_fader(std::int16_t with_wipes);
void run_warp_bear(std::int16_t flag);
void run_zoom_bear();
void run_title();
void run_credits();
void run_greetings();

// One draw r (0..32767) of the runtime's generator, returns (r * n) / 32768.
std::int16_t random_below(std::int16_t n);
// Restarts the generator from a seed (1 at program start); the demo never calls it.
void seed_random(std::uint32_t seed);
