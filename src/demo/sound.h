// Sound device front-end: dispatch on the sound card chosen in the menu.
#pragma once

#include <cstdint>

extern std::uint16_t sound_card;  // 1 no music, 2 GUS

void sound_init(std::uint16_t card);
int sound_load(const char* name);
void sound_tick();
std::uint16_t choose_gus_port();
