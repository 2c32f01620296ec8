// The sequencer's sound card menu and its key test between the parts.
#pragma once

#include <cstdint>

std::int16_t choose_sound_card();
void check_quit_key(const char* message);
