// The slide show's routines below its entry, for the tests.
#pragma once

#include <cstdint>

#include "platform/vga.h"

extern ScreenBuffer* still_picture;
extern Palette* shown_palette;
extern Palette* fade_target;
extern Palette* next_palette;
extern Palette* next_fade_target;
// Either 0 or 1; show_next_still loads into page shown_page ^ 1, so show_first_still has to run
// before it.
extern std::int16_t shown_page;

int allocate_stills();
void free_stills();
int read_palette_file(const char* name, Palette* destination);
void crossfade_palette(const Palette* from, const Palette* to);
int show_first_still(const char* picture_name, const char* palette_name);
int show_next_still(const char* picture_name, const char* palette_name);
void finish_stills();
// offset is in bytes but count is in 16-bit words: a band of 16000 bytes takes a count of 8000.
void fill_band(std::uint16_t offset, std::uint16_t count);
void clear_columns(std::uint16_t offset, std::uint16_t count);
