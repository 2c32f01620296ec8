// S3M player: one row every ticks_per_row timer ticks, sync marks for the parts.
#pragma once

#include <cstdint>

extern volatile std::uint16_t ticks_per_row;     // 33, then 55 for the second module
extern volatile std::uint16_t playing;
extern volatile std::uint16_t music_sync_flag;   // set by a sync mark, cleared by the foreground
extern volatile std::uint16_t music_tick_count;  // ticks since the last sync mark

void start_music(std::uint16_t order_position);
void stop_music();
void wait_music_sync();
void free_module();
void gus_tick();
void silent_tick();
