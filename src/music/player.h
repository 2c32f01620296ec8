// S3M player: one row every ticks_per_row timer ticks, sync marks for the parts.
#pragma once

#include <cstdint>

#include "music/pitch.h"
#include "music/s3m.h"

extern volatile std::uint16_t ticks_per_row;  // 33, then 55 for the second module
extern volatile std::uint16_t playing;
extern volatile std::uint16_t music_sync_flag;   // set by a sync mark, cleared by the foreground
extern volatile std::uint16_t music_tick_count;  // ticks since the last sync mark

// What each of the eight channels plays; channel n plays on GUS voice n.
struct ChannelState {
  std::uint16_t instrument;  // instrument record 0..30
  std::uint16_t active;      // 1 after a note, 0 after a cut: restarted every row while 1
  std::uint16_t looped;      // bit 0 of the instrument's flags
  std::uint32_t start;       // DRAM address of the first sample byte
  std::uint32_t loop_start;  // where a looped voice jumps back to
  std::uint32_t end;         // loop end, or the last sample byte
  std::uint16_t frequency;   // GF1 frequency control of the last note
  std::uint16_t volume;      // 0..63, index into gus_volume_table
};

extern ChannelState channel_state[kPatternChannels];
extern std::uint16_t order_index;
extern std::uint16_t current_pattern;
extern std::uint16_t current_row;
extern PatternCell* cell_pointer;  // next cell to play; null when no pattern can play
extern std::uint16_t tick_counter;

extern const std::uint16_t gus_volume_table[64];

void start_music(std::uint16_t order_position);
void stop_music();
void wait_music_sync();
void free_module();
void gus_tick();
void silent_tick();
