// The credits: one text after another in a 128-pixel panel in the middle of
// the screen. Each text moves between a top and a bottom position, its rows
// drifting apart and closing up again on eased paths while they dissolve
// pixel by pixel into the next text; the four corners show a tile of a
// picture that changes with each role.
#include "parts/credits.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ending/ending.h"
#include "machine/pc.h"
#include "parts/parts.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "platform/vga.h"

ScreenBuffer* credit_picture = nullptr;
Palette credit_palette[kPaletteBytes];
Font* credit_font = nullptr;
std::uint8_t* credit_panels[2] = {nullptr, nullptr};
std::uint8_t* dissolve_mask = nullptr;
std::int16_t rise_rows[kPanelRows];
std::int16_t fall_rows[kPanelRows];
std::int16_t panel_toggle = 0;

namespace {

constexpr std::int16_t kPanelColumn = 96;
constexpr std::int16_t kTopRow = 54;
constexpr std::int16_t kBottomRow = 136;
constexpr int kMoveFrames = 128;
constexpr int kLastStep = 63;
constexpr int kOffStep = 64;  // a row of a downward move that has not started
constexpr std::uint8_t kTextColour = 255;
constexpr int kLineBreakBytes = 20 * kPanelWidth;
constexpr double kPathStep = 0.04908738521234052;  // 2 pi / 128

constexpr int kTileWidth = 80;
constexpr int kTileHeight = 50;
constexpr std::int16_t kRightCorner = 240;
constexpr std::int16_t kTileTicks = 7;
constexpr std::int16_t kNamePauseTicks = 250;

struct Credit {
  const char* text;
  std::int16_t tile;
};

// Name lines move down and stay a while; role lines rise and change the tile.
constexpr Credit credits[] = {
    {"Harl/Rust Falcon", kNoTile},
    {"Graphics by", 1},
    {"TANZO/Harl", kNoTile},
    {"Coded by", 2},
    {"(In order of/appearance)", kNoTile},
    {"DizuVovove/by", 3},
    {"/Harl", kNoTile},
    {"VadurIdoz/by", 4},
    {"/Harl", kNoTile},
    {"StarField/by", 5},
    {"/Kex", kNoTile},
    {"RozudArora/by", 6},
    {"/Kex", kNoTile},
    {"VodaZozo/by", 7},
    {"/Harl", kNoTile},
    {"VarurOvad/by", 8},
    {"/Kex", kNoTile},
    {"RuzuViva/by", 9},
    {"/Kex", kNoTile},
    {"Title/by", 10},
    {"/Harl", kNoTile},
    {"Credits/by", 11},
    {"/Harl", kNoTile},
    {"Greetings/by", 12},
    {"/Kex", kNoTile},
    {"T-Shirts/by", 13},
    {"/TANZO", kNoTile},
    {"", 15},  // the last name dissolves into an empty panel
};

std::uint16_t screen_offset(std::int16_t x, std::int16_t y) {
  return static_cast<std::uint16_t>(y * kScreenWidth + x);
}

void show_panel(const std::uint8_t* panel, std::int16_t y) {
  for (int row = 0; row < kPanelRows; ++row)
    pc::vmem_copy_in(screen_offset(kPanelColumn, static_cast<std::int16_t>(y + row)),
                     panel + row * kPanelWidth, kPanelWidth);
}

void clear_row(std::int16_t y) {
  pc::vmem_fill(screen_offset(kPanelColumn, y), 0, kPanelWidth);
}

// Panel row k of either text onto screen row y, pixel by pixel as the mask
// row chooses.
void blend_row(const std::uint8_t* outgoing, const std::uint8_t* incoming, int k, std::int16_t y,
               int mask_row) {
  const std::uint8_t* mask = dissolve_mask + mask_row * kPanelWidth;
  const std::uint8_t* from_out = outgoing + k * kPanelWidth;
  const std::uint8_t* from_in = incoming + k * kPanelWidth;
  const std::uint16_t at = screen_offset(kPanelColumn, y);
  pc::vmem_write8_run(at, kPanelWidth, [&](int x) { return mask[x] ? from_out[x] : from_in[x]; });
}

// One 80-pixel row of the tile's picture into both corners of a screen row.
void copy_tile_row(std::int16_t x, std::int16_t picture_row, std::int16_t screen_row) {
  const auto right = static_cast<std::int16_t>(x + kTileWidth - 1);
  copy_block(credit_picture, x, picture_row, right, picture_row, screen_memory, 0, screen_row);
  copy_block(credit_picture, x, picture_row, right, picture_row, screen_memory, kRightCorner,
             screen_row);
}

}  // namespace

// Eased paths of a move: the row steps are the sine's half wave, so a row
// starts slowly, is fastest halfway and slows down again. A panel rises from
// the bottom row and falls from the top row.
void build_row_tables() {
  double a = kBottomRow;
  double b = kTopRow;
  pc::cpu_work(2 * kPanelRows, pc::Work::SineEntry);
  for (int i = 0; i < kPanelRows; ++i) {
    rise_rows[i] = static_cast<std::int16_t>(std::floor(a));
    fall_rows[kLastStep - i] = static_cast<std::int16_t>(std::ceil(b));
    a = a - 2.0 * std::sin(i * kPathStep);
    b = b + 2.0 * std::sin(i * kPathStep);
  }
}

// Stops at the first failure and leaves what was allocated before it: the
// caller ends the program then.
int load_credit_data() {
  build_row_tables();
  credit_picture = static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes));
  if (!credit_picture) return 0;
  if (!load_pcx("zt.002", credit_picture, credit_palette)) return 0;
  credit_font = load_file("zt.012");
  if (!credit_font) return 0;
  for (std::uint8_t*& panel : credit_panels) {
    panel = static_cast<std::uint8_t*>(pc::farmalloc(kPanelBytes));
    if (!panel) return 0;
  }
  dissolve_mask = static_cast<std::uint8_t*>(pc::farmalloc(kPanelBytes));
  if (!dissolve_mask) return 0;
  return 1;
}

void free_credit_data() {
  pc::farfree(dissolve_mask);
  pc::farfree(credit_panels[0]);
  pc::farfree(credit_panels[1]);
  free_file(credit_font);
  pc::farfree(credit_picture);
  dissolve_mask = nullptr;
  credit_panels[0] = credit_panels[1] = nullptr;
  credit_font = nullptr;
  credit_picture = nullptr;
}

// Row i keeps the outgoing pixel with a chance of (62 - i) / 63, so the top
// of a text goes last; the two last rows take only the incoming text. The
// draws go row by row and continue the run's one random sequence.
void build_dissolve_mask() {
  for (int i = 0; i < kPanelRows; ++i)
    for (int x = 0; x < kPanelWidth; ++x)
      dissolve_mask[i * kPanelWidth + x] = random_below(63) >= i + 1 ? 1 : 0;
}

// "/" starts a new line 20 rows down. Lines are not clipped at the panel's
// right edge; a glyph that would reach past the panel's last byte is left out,
// and no pixel of a damaged font's glyph lands outside the panel.
void render_credit_text(std::uint8_t* panel, const char* text) {
  pc::mem_fill(panel, 0, kPanelBytes);
  const long glyph_reach = (static_cast<std::int8_t>(credit_font[0]) - 1L) * kPanelWidth + 24;
  int line = 0;
  int pen = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '/') {
      line += kLineBreakBytes;
      pen = line;
      continue;
    }
    if (pen + glyph_reach > kPanelBytes) continue;
    pen += draw_char_within(credit_font, panel, kPanelBytes, pen, static_cast<std::uint8_t>(*p),
                            kTextColour, kPanelWidth);
  }
}

// From the bottom position to the top. Row k starts a frame after row k - 1,
// moves on frames k..k + 62 and is cleared at its old place before it is
// drawn at the new one, so the gaps that open between rows stay black.
void raise_panel(const std::uint8_t* outgoing, const std::uint8_t* incoming) {
  std::int16_t pos[kPanelRows];
  std::int16_t step[kPanelRows];
  for (int k = 0; k < kPanelRows; ++k) {
    pos[k] = static_cast<std::int16_t>(rise_rows[0] + k);
    step[k] = 0;
  }
  step[0] = 1;
  show_panel(outgoing, kBottomRow);
  for (int frame = 0; frame < kMoveFrames; ++frame) {
    for (int k = 0; k < kPanelRows; ++k) {
      if (step[k] < 1 || step[k] > kLastStep) continue;
      if (step[k] >= 2 && k + 1 < kPanelRows && step[k + 1] == 0) step[k + 1] = 1;
      clear_row(pos[k]);
      pos[k] = static_cast<std::int16_t>(rise_rows[step[k]] + k);
      blend_row(outgoing, incoming, k, pos[k], step[k]);
      ++step[k];
    }
    wait_retrace();
  }
}

// From the top position to the bottom, the mirror image: the last row leads.
void lower_panel(const std::uint8_t* outgoing, const std::uint8_t* incoming) {
  std::int16_t pos[kPanelRows];
  std::int16_t step[kPanelRows];
  for (int k = 0; k < kPanelRows; ++k) {
    pos[k] = static_cast<std::int16_t>(fall_rows[kLastStep] + k);
    step[k] = kOffStep;
  }
  step[kPanelRows - 1] = kLastStep;
  show_panel(outgoing, kTopRow);
  for (int frame = 0; frame < kMoveFrames; ++frame) {
    for (int k = kPanelRows - 1; k >= 0; --k) {
      if (step[k] < 1 || step[k] > kLastStep) continue;
      if (step[k] <= kLastStep - 1 && k - 1 >= 0 && step[k - 1] == kOffStep)
        step[k - 1] = kLastStep;
      clear_row(pos[k]);
      pos[k] = static_cast<std::int16_t>(fall_rows[step[k]] + k);
      blend_row(outgoing, incoming, k, pos[k], kLastStep - step[k]);
      --step[k];
    }
    wait_retrace();
  }
}

// The even rows of the top corners fill downward while the odd rows of the
// bottom corners fill upward, then the other half of each.
void reveal_tile(std::int16_t n) {
  const auto x = static_cast<std::int16_t>((n / 4) * kTileWidth);
  const auto y = static_cast<std::int16_t>((n % 4) * kTileHeight);
  const int half = kTileHeight / 2;
  for (int s = 0; s < half; ++s) {
    copy_tile_row(x, static_cast<std::int16_t>(y + 2 * s), static_cast<std::int16_t>(2 * s));
    copy_tile_row(x, static_cast<std::int16_t>(y + 49 - 2 * s),
                  static_cast<std::int16_t>(199 - 2 * s));
    wait_ticks(kTileTicks);
  }
  for (int s = 0; s < half; ++s) {
    copy_tile_row(x, static_cast<std::int16_t>(y + 49 - 2 * s),
                  static_cast<std::int16_t>(49 - 2 * s));
    copy_tile_row(x, static_cast<std::int16_t>(y + 2 * s), static_cast<std::int16_t>(150 + 2 * s));
    wait_ticks(kTileTicks);
  }
}

// A waiting key skips the credit and stays for the sequencer's test.
void show_credit(const char* text, std::int16_t tile) {
  if (pc::kbhit()) return;
  if (panel_toggle == 1) {
    render_credit_text(credit_panels[0], text);
    raise_panel(credit_panels[1], credit_panels[0]);
    panel_toggle = 0;
  } else {
    render_credit_text(credit_panels[1], text);
    lower_panel(credit_panels[0], credit_panels[1]);
    panel_toggle = 1;
  }
  if (tile != kNoTile) reveal_tile(tile);
  if (panel_toggle == 1) wait_ticks(kNamePauseTicks);
}

void run_credits() {
  set_graphics_mode();
  if (!load_credit_data()) fatal_error("Error loading credit data");
  std::string text = "Music by";
  for (const Credit& c : credits) text += c.text;
  warn_font_problem(credit_font, "zt.012", kLineBreakBytes / kPanelWidth, text);
  set_palette(credit_palette);
  build_dissolve_mask();

  // Seen first when the first credit moves it away from the top.
  render_credit_text(credit_panels[0], "Music by");
  reveal_tile(0);

  for (const Credit& c : credits) show_credit(c.text, c.tile);
  free_credit_data();
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  credit_picture = nullptr;
  std::memset(credit_palette, 0, sizeof credit_palette);
  credit_font = nullptr;
  credit_panels[0] = credit_panels[1] = nullptr;
  dissolve_mask = nullptr;
  std::memset(rise_rows, 0, sizeof rise_rows);
  std::memset(fall_rows, 0, sizeof fall_rows);
  panel_toggle = 0;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
