// The credits' panels, tables and steps, for the tests.
#pragma once

#include <cstdint>

#include "platform/font.h"
#include "platform/vga.h"

constexpr int kPanelWidth = 128;    // bytes a panel row, and pixels shown
constexpr int kPanelRows = 64;      // rows of a panel that are ever shown
constexpr int kPanelBytes = 16384;  // 128 rows of 128 bytes
constexpr std::int16_t kNoTile = -1;

extern ScreenBuffer* credit_picture;
extern Palette credit_palette[kPaletteBytes];
extern Font* credit_font;
extern std::uint8_t* credit_panels[2];
extern std::uint8_t* dissolve_mask;  // 1 keeps the outgoing text's pixel
extern std::int16_t rise_rows[kPanelRows];
extern std::int16_t fall_rows[kPanelRows];
extern std::int16_t panel_toggle;  // 0: the next credit moves down into panel 1

void build_row_tables();
int load_credit_data();
void free_credit_data();
void build_dissolve_mask();
void render_credit_text(std::uint8_t* panel, const char* text);
void show_credit(const char* text, std::int16_t tile);
void raise_panel(const std::uint8_t* outgoing, const std::uint8_t* incoming);
void lower_panel(const std::uint8_t* outgoing, const std::uint8_t* incoming);
void reveal_tile(std::int16_t n);
