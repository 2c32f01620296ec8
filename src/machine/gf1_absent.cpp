// Placeholder until the GF1 synthesiser lands: a card that answers nothing
// and renders silence in step with the clock. Delete this file then.
#include <algorithm>

#include "machine/gf1.h"

namespace pc {

namespace {
std::uint16_t base = 0x220;
std::int64_t rendered = 0;  // output frames rendered since power-on
std::int64_t queued = 0;
}  // namespace

void gf1_power_on() {
  rendered = queued = 0;
}
void gf1_set_card_base(std::uint16_t b) {
  base = b;
}
std::uint16_t gf1_card_base() {
  return base;
}
bool gf1_owns_port(std::uint16_t) {
  return false;
}
void gf1_out8(std::uint16_t, std::uint8_t) {}
std::uint8_t gf1_in8(std::uint16_t) {
  return 0xFF;
}
void gf1_render_until(Nanos t) {
  std::int64_t due = t * 44100 / 1000000000;
  if (due > rendered) {
    queued += due - rendered;
    rendered = due;
  }
}
std::size_t gf1_take_audio(std::int16_t* lr, std::size_t max_frames) {
  std::size_t n = static_cast<std::size_t>(
      std::min<std::int64_t>(queued, static_cast<std::int64_t>(max_frames)));
  std::fill(lr, lr + 2 * n, 0);
  queued -= static_cast<std::int64_t>(n);
  return n;
}
std::uint8_t gf1_dram_byte(std::uint32_t) {
  return 0;
}
bool gf1_voice_stopped(int) {
  return true;
}
std::uint16_t gf1_voice_volume(int) {
  return 0;
}

}  // namespace pc
