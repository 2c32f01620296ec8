// Stand-ins for the music front-end until the real one is built: the sequence
// runs through them silently. Each goes as its real definition lands.
#include "music/gus.h"
#include "music/player.h"
#include "music/sound.h"

std::uint16_t sound_card = 0;
volatile std::uint16_t ticks_per_row = 33;
volatile std::uint16_t playing = 0;
volatile std::uint16_t music_sync_flag = 0;
volatile std::uint16_t music_tick_count = 0;

void sound_init(std::uint16_t card) {
  sound_card = card;
}
int sound_load(const char*) {
  return 1;
}
void sound_tick() {
  music_tick_count = static_cast<std::uint16_t>(music_tick_count + 1);
}
void start_music(std::uint16_t) {
  playing = 1;
}
void stop_music() {
  playing = 0;
}
void wait_music_sync() {}
void free_module() {}
void gus_shutdown() {}
