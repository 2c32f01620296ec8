// The greetings and the end: a long text scrolls up through the slate of a
// picture one pixel a frame, then the screen goes black in blinds and the
// program ends with its farewell. Every name below is made up.
#include "parts/greetings.h"

#include <cstring>
#include <string>

#include "ending/ending.h"
#include "machine/pc.h"
#include "parts/parts.h"
#include "platform/files.h"
#include "platform/font.h"
#include "platform/timer.h"
#include "platform/vga.h"

// clang-format off
const char* const greeting_lines[kGreetingLineCount] = {
    "", "", "", "",
    "Greetings to:",
    "",
    "Groups:",
    "  Quartz Lantern",             // 8
    "  Mildew Crew",
    "  Sixteen Volts",
    "  Pixel Ferrets",
    "  The Blue Owls",
    "  Noctiluca",
    "  Hexagon Tea",
    "  Bitrot Brothers",
    "  The Incredibly Long",        // 16
    "    Named Group",
    "  Copper Kettle",              // 18
    "",
    "Companies:",                   // 20
    "  Gravelsoft Inc.",
    "  Murkwood Computing",
    "  Bluefjord Electronics",
    "  Pennywhistle Sound",
    "  Lemming Logic Ltd.",
    "  Northbay Disk Co.",
    "  Teapot Systems",
    "  Ironquill Publishing",
    "  Fizzbang Hardware",
    "  Oddsock Software",
    "  Grey Heron Graphics",
    "  Cloudberry Cards",
    "  Paperweight Media",
    "  Saltmarsh Modems",           // 34
    "", "",
    "Personal greetings:",          // 37
    "",
    "Harl:",                        // 39
    "  Wobbly Pete",
    "  Greta Fiddlesticks",
    "  Doctor Noodle",
    "  Captain Marmalade",
    "  Old Man Pixel",
    "  Lady Semicolon",
    "  Zip the Wombat",
    "  Torvald Snowshoe",
    "  Grumble",
    "  Madame Overflow",
    "  Sir Loops-a-lot",
    "  Binky",
    "  my patient mum",             // 52
    "",
    "Rust Falcon:",                 // 54
    "  Nibbler",
    "  Fernwick",
    "  Quiet Otto",
    "  Hopscotch",
    "  Tinfoil Tom",
    "  Velvet Ghost",
    "  Brass Monkey",
    "  Pickle",
    "  Ms. Sprocket",
    "  Owlbert",
    "  Jumbo Shrimp",
    "  Crumpet",
    "  Sloth Master Flex",
    "  Duckling",
    "  the nice man who sold",      // 69
    "    me a second-hand",
    "    GUS for cheap",
    "  Beanstalk",
    "  everyone at the",            // 73
    "    Frostbyte party:",
    "    Moss",
    "    Hamster",
    "    Lulu",
    "    Gizmo",
    "    Kettlewhistle",
    "    and the sound guy",        // 80
    "  Zoltan the Great",
    "  my old school pals:",        // 82
    "    Bert",
    "    Ernie",
    "    Cookie",                   // 85
    "  Lumpy Space Cat",
    "    (we miss you)",            // 87
    "",
    "TANZO:",                       // 89
    "  Pastel Penguin",
    "  Inkblot",
    "  Crayon Cathy",
    "  Mister Easel",
    "  Turpentine Tess",
    "  Brushfire",                  // 95
    "",
    "Kex:",                         // 97
    "  Null Pointer",
    "  Segfault Sally",
    "  Bytebeard",
    "  Stack Overflow Steve",
    "  Register Rita",
    "  Mode X Max",
    "  Interrupt Ingrid",
    "  Cache Miss",
    "  Floating Point Fred",
    "  Assembler Annie",
    "  Bitshift Bob",
    "  Loop Unroller",
    "  Retrace Rick",
    "  Palette Pam",
    "  Sine Table Sam",
    "  Buffer Betty",
    "  Far Pointer Phil",
    "  Debugger Dora",
    "  my cat Tab",                 // 116
    "",
    "Quillfeather:",                // 118
    "  Ragamuffin",
    "  Tumbleweed",
    "  Clementine",
    "  Foghorn",
    "  Poppyseed",
    "  Whirligig",
    "  Humbug",
    "  Snapdragon",
    "  Marzipan",
    "  Dandelion",                  // 128
    "",
    "Moonwick:",                    // 130
    "  Sleepy Joe",
    "  Candlestick",
    "  Nightjar",
    "  Lanternfish",
    "  Starling",
    "  Dusk Rider",
    "  Moth",
    "  the midnight pizza",
    "    delivery service",         // 139
    "", "",
    "Special greetings to:",        // 142
    "  Our parents",
    "    for the electricity",
    "    bill",
    "  The bears",                  // 146
    "    for modelling",
    "    so patiently for",
    "    all the pictures",
    "  The coffee machine",         // 150
    "    you never failed us",
    "  You",                        // 152
    "    for watching all",
    "    of this",                  // 154
    "", "", "",
    "Zentoro Software Group:",      // 158
    "",
    "Harl",                         // 160
    "    Harald Lindqvist",
    "",
    "Rust Falcon",
    "    Rudi Falkenberg",
    "",
    "TANZO",
    "    Tanja Zolnerova",
    "",
    "Kex",
    "    Kees van Ekeren",
    "",
    "Quillfeather",
    "    Mira Okonkwo",
    "",
    "Moonwick",
    "    Milo Wickham",             // 176
    "", "", "", "",
    "ANIME / MANGA",                // 181
    "  FOREVER !",
    "", "", "", "", "", "", "", "", "",
    "Zentoro Software Group",       // 192
    "           1994",
    "", "",
};
// clang-format on

namespace {

ScreenBuffer* greet_picture = nullptr;
ScreenBuffer* scroll_layer = nullptr;
ScreenBuffer* greet_frame = nullptr;
Palette greet_palette[kPaletteBytes];
Font* greet_font = nullptr;

constexpr const char* kFarewell = "Thanx for watching Cobaltrune...";

// The slate the text shows through, and the scroll's rows below it: a line
// is drawn in rows 175..191 and scrolled up into the window.
constexpr std::int16_t kLeft = 35;
constexpr std::int16_t kRight = 285;
constexpr std::int16_t kWindowTop = 25;
constexpr std::int16_t kWindowBottom = 174;
constexpr std::int16_t kScrollBottom = 197;
constexpr std::int16_t kEntryRow = 175;
constexpr int kLinePitch = 21;
constexpr std::uint8_t kTextColour = 253;
constexpr std::uint8_t kShadowColour = 254;

constexpr int kBlindSteps = 10;
constexpr std::int16_t kRevealTicks = 10;
constexpr std::int16_t kEndWipeTicks = 10;
constexpr std::int16_t kKeyWipeTicks = 4;

ScreenBuffer* allocate_screen() {
  return static_cast<ScreenBuffer*>(pc::farmalloc(kScreenBytes));
}

}  // namespace

// Every tenth row at a time, ten steps.
void blinds_wipe(std::int16_t ticks) {
  for (int d = 0; d < kBlindSteps; ++d) {
    for (int y = d; y < kScreenHeight; y += kBlindSteps)
      pc::vmem_fill(static_cast<std::uint16_t>(y * kScreenWidth), 0, kScreenWidth);
    wait_ticks(ticks);
  }
}

// The text enters in 21 frames, one row a frame. Each frame is composed off
// screen and copied whole at the retrace, then the slate under the text is
// put back. A waiting key ends the program here and is left unread.
void scroll_greeting_line(const char* text) {
  draw_string_within(greet_font, scroll_layer, kScreenBytes, (kEntryRow + 1) * kScreenWidth + kLeft,
                     text, kShadowColour, kScreenWidth);
  draw_string_within(greet_font, scroll_layer, kScreenBytes, kEntryRow * kScreenWidth + kLeft + 1,
                     text, kTextColour, kScreenWidth);
  for (int step = 0; step < kLinePitch; ++step) {
    copy_block(scroll_layer, kLeft, kWindowTop, kRight, kScrollBottom, scroll_layer, kLeft,
               kWindowTop - 1);
    copy_block_masked(scroll_layer, kLeft, kWindowTop, kRight, kWindowBottom, greet_frame, kLeft,
                      kWindowTop);
    wait_retrace();
    show_screen(greet_frame);
    copy_block(greet_picture, kLeft, kWindowTop, kRight, kWindowBottom, greet_frame, kLeft,
               kWindowTop);
    if (pc::kbhit()) break;
  }
  if (pc::kbhit()) {
    blinds_wipe(kKeyWipeTicks);
    quit_demo(kFarewell);
  }
}

// Never returns: the program ends here, after the text and a key, or at a
// key during the scroll. Nothing is freed.
void run_greetings() {
  greet_picture = allocate_screen();
  if (!greet_picture) fatal_error("Error loading image data");
  scroll_layer = allocate_screen();
  if (!scroll_layer) fatal_error("Error loading image data");
  greet_frame = allocate_screen();
  if (!greet_frame) fatal_error("Error loading image data");
  pc::mem_fill(scroll_layer, 0, kScreenBytes);
  pc::mem_fill(greet_frame, 0, kScreenBytes);

  greet_font = load_file("zt.012");
  if (!greet_font) fatal_error("Error loading font");
  std::string text;
  for (const char* line : greeting_lines) text += line;
  warn_font_problem(greet_font, "zt.012", kLinePitch, text);
  if (!load_pcx("zt.015", greet_picture, greet_palette)) fatal_error("Error loading image data");

  // What the credits left on the screen shows in the new colours until the
  // blinds cover it.
  set_palette(greet_palette);
  copy_screen(greet_picture, greet_frame);
  for (int d = 0; d < kBlindSteps; ++d) {
    for (int y = d; y < kScreenHeight; y += kBlindSteps) {
      const auto row = static_cast<std::int16_t>(y);
      copy_block(greet_frame, 0, row, kScreenWidth - 1, row, screen_memory, 0, row);
    }
    wait_ticks(kRevealTicks);
  }

  for (const char* line : greeting_lines) scroll_greeting_line(line);

  // The year stays in the window until a key comes; it is read after the wipe.
  while (!pc::kbhit()) pc::idle();
  blinds_wipe(kEndWipeTicks);
  pc::getch();
  quit_demo(kFarewell);
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  greet_picture = scroll_layer = greet_frame = nullptr;
  std::memset(greet_palette, 0, sizeof greet_palette);
  greet_font = nullptr;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
