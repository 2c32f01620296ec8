// Stand-ins for the music front-end until the real one is built: the sequence
// runs through them silently. Each goes as its real definition lands.
#include "music/sound.h"
#include "music/player.h"

std::uint16_t sound_card = 0;

void sound_init(std::uint16_t card) {
  sound_card = card;
}
int sound_load(const char*) {
  return 1;
}
void sound_tick() {
  music_tick_count = static_cast<std::uint16_t>(music_tick_count + 1);
}
