// Sound device front-end: the card chosen in the menu decides which loader and
// which tick routine the demo gets. Only "No music" (1) and the GUS (2) have
// a device behind them.
#include "demo/sound.h"

#include "ending/ending.h"
#include "machine/pc.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/s3m.h"

std::uint16_t sound_card = 0;

namespace {

constexpr std::uint16_t kNoMusic = 1;
constexpr std::uint16_t kGus = 2;

constexpr std::uint16_t kGusBases[6] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};

}  // namespace

void sound_init(std::uint16_t card) {
  sound_card = card;
  if (sound_card == kNoMusic) return;
  if (sound_card == kGus) {
    gus_init(choose_gus_port());
    return;
  }
  fatal_error("s3m_init for not-existing soundcard");
}

int sound_load(const char* name) {
  if (sound_card == kNoMusic) return load_s3m_silent(name);
  if (sound_card == kGus) return load_s3m_gus(name);
  fatal_error("s3m_load for not-existing soundcard");
}

// The timer's periodic callback, in interrupt context.
void sound_tick() {
  music_tick_count = static_cast<std::uint16_t>(music_tick_count + 1);
  if (sound_card == kNoMusic) {
    silent_tick();
  } else if (sound_card == kGus) {
    gus_tick();
  } else {
    fatal_error("s3m_period for not_existing soundcard");
  }
}

// Asks until the answer is 1..6; an answer that is not a number counts as a
// wrong one (read_menu_answer discards it and gives 0).
std::uint16_t choose_gus_port() {
  pc::con_printf("Please select the base I/O address for the GUS:\n\n");
  for (int i = 0; i < 6; ++i)
    pc::con_printf("%d. %Xh\n%s", i + 1, kGusBases[i], i == 5 ? "\n" : "");
  for (;;) {
    pc::con_printf("Choice (1..6) >");
    const int choice = read_menu_answer();
    if (choice >= 1 && choice <= 6) {
      pc::con_printf("\nInitialising GUS...\n");
      return kGusBases[choice - 1];
    }
    pc::con_printf("*** type 1..6 ***\n");
  }
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  sound_card = 0;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
