// Display operations shared by the parts: modes, DAC colours, whole-screen and
// rectangle copies, and the unchained planar pages.
#pragma once

#include <cstdint>

#include "machine/pc.h"

using ScreenBuffer = std::uint8_t;  // 64,000 bytes: 200 rows of 320 colour indices
using Palette = std::uint8_t;       // 768 bytes: red, green, blue of colours 0..255, 0..63

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
constexpr int kPaletteBytes = 768;

extern const pc::FarPtr screen_memory;  // A000h:0000

void set_graphics_mode();
void set_text_mode();
void set_dac_entry(std::int16_t index, std::int16_t red, std::int16_t green, std::int16_t blue);
void set_palette(const Palette* palette);
void show_screen(const ScreenBuffer* buffer);
void copy_screen(pc::FarPtr source, pc::FarPtr destination);
void clear_screen();
void copy_block(pc::FarPtr source, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                std::int16_t y2, pc::FarPtr destination, std::int16_t dest_x, std::int16_t dest_y);
void copy_block_masked(pc::FarPtr source, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                       std::int16_t y2, pc::FarPtr destination, std::int16_t dest_x,
                       std::int16_t dest_y);
void enter_planar_mode();
void leave_planar_mode();
void load_planar_page(const ScreenBuffer* picture, std::int16_t page);
void show_planar_page(std::int16_t page);
void fill_planar_screen();
