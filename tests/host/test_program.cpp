#include "test_program.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "machine/control.h"
#include "machine/pc.h"

namespace {

void wait_frame() {
  std::uint64_t f = pc::frame_count();
  while (pc::frame_count() == f) pc::idle();
}

void draw_pixels() {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      pc::vmem_write8(static_cast<std::uint16_t>(y * 320 + x),
                      static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100)));
  for (int y = 92; y < 108; ++y)
    for (int x = 152; x < 168; ++x) pc::vmem_write8(static_cast<std::uint16_t>(y * 320 + x), 5);
}

void draw_picture() {
  pc::bios_set_mode(0x13);
  pc::outp(0x3C8, 1);
  for (const auto& c : kQuadrantColours) pc::outsb(0x3C9, c, 3);
  draw_pixels();
}

int show(double seconds, int code) {
  draw_picture();
  pc::log_event("part_begin", {{"name", "test_picture"}});
  pc::Nanos end = seconds > 0 ? static_cast<pc::Nanos>(seconds * 1e9) : pc::kNever;
  for (int n = 0; pc::now() < end; ++n) {
    wait_frame();
    if (n % 35 == 0) {
      std::uint8_t c[3] = {static_cast<std::uint8_t>(n % 64), 32,
                           static_cast<std::uint8_t>(63 - n % 64)};
      pc::outp(0x3C8, 5);
      pc::outsb(0x3C9, c, 3);
    }
    if (pc::kbhit()) {
      int k = pc::getch();
      if (k == 0) pc::getch();
      break;
    }
  }
  pc::log_event("part_end", {{"name", "test_picture"}});
  pc::bios_set_mode(0x03);
  pc::con_write("test program done\n");
  if (code) pc::exit_program(code);
  return 0;
}

// A still picture held for `seconds` with the keyboard tested once at its
// end, then a wait for a key that reads it.
int wait_for_key(double seconds) {
  draw_picture();
  pc::Nanos end = static_cast<pc::Nanos>(seconds * 1e9);
  while (pc::now() < end) wait_frame();
  if (!pc::kbhit()) {
    while (!pc::kbhit()) pc::idle();
  }
  pc::getch();
  pc::bios_set_mode(0x03);
  return 0;
}

// The sound card at 220h: a square wave of 64 samples looped on voice 0 at
// frequency control 195 with 14 active voices: 97/512 of a sample a step at
// 44.1 kHz, 44,100 * 97 / 512 / 64, about 130.5 Hz.
constexpr std::uint16_t kGus = 0x220;
void gus8(std::uint8_t reg, std::uint8_t v) {
  pc::outp(kGus + 0x103, reg);
  pc::outp(kGus + 0x105, v);
}
void gus16(std::uint8_t reg, std::uint16_t v) {
  pc::outp(kGus + 0x103, reg);
  pc::outpw(kGus + 0x104, v);
}

// The 64 bytes of the looped sample: the first half `high`, the second `low`.
void write_sample(std::int8_t high, std::int8_t low) {
  for (int i = 0; i < 64; ++i) {
    gus16(0x43, static_cast<std::uint16_t>(i));
    gus8(0x44, 0);
    pc::outp(kGus + 0x107, static_cast<std::uint8_t>(i < 32 ? high : low));
  }
}

// The card reset, the looped sample written (write_sample), and voice 0
// playing it from full volume at frequency control 195.
void start_voice(std::int8_t high, std::int8_t low) {
  gus8(0x4C, 0);
  gus8(0x4C, 1);
  gus8(0x0E, 0xCD);  // 14 active voices: 44.1 kHz
  for (int v = 0; v < 32; ++v) {
    pc::outp(kGus + 0x102, static_cast<std::uint8_t>(v));
    gus8(0x00, 3);
    gus8(0x0D, 3);
  }
  gus8(0x4C, 7);
  pc::outp(kGus, 0x01);  // line out on
  write_sample(high, low);
  pc::outp(kGus + 0x102, 0);
  gus8(0x0C, 7);   // pan centre
  gus16(0x0B, 0);  // current address 0
  gus16(0x0A, 0);
  gus16(0x03, 0);  // loop start 0
  gus16(0x02, 0);
  gus16(0x05, 64 << 9);  // end 64
  gus16(0x04, 0);
  gus8(0x06, 63);  // fast ramp
  gus16(0x09, 0);
  gus16(0x07, 0);
  gus16(0x08, 57280);
  gus16(0x01, 195);
  gus8(0x00, 0x08);  // looped, running
  gus8(0x0D, 0x00);  // ramp up
}

int tone(double seconds) {
  start_voice(100, -100);
  pc::Nanos end = pc::now() + static_cast<pc::Nanos>(seconds * 1e9);
  while (pc::now() < end) wait_frame();
  return 0;
}

// The picture, and a steady level from the sound card that steps up every
// tenth of a second of virtual time (kLevelStep), from level 1 at the start:
// what is heard tells when in the run it was made.
constexpr pc::Nanos kLevelStep = 100'000'000;
int levels(double seconds) {
  draw_picture();
  start_voice(1, 1);
  const pc::Nanos end = static_cast<pc::Nanos>(seconds * 1e9);
  for (int step = 0; pc::now() < end && !pc::kbhit(); wait_frame()) {
    if (pc::now() / kLevelStep <= step) continue;
    step = static_cast<int>(pc::now() / kLevelStep);
    const auto level = static_cast<std::int8_t>(1 + std::min(step, 126));
    write_sample(level, level);
  }
  return 0;
}

// The picture fading out and in again, the whole DAC rewritten every frame,
// until a key.
int fade() {
  draw_picture();
  for (int n = 0; !pc::kbhit(); ++n) {
    int level = n % 128 < 64 ? 63 - n % 64 : n % 64;
    pc::outp(0x3C8, 1);
    for (const auto& c : kQuadrantColours) {
      std::uint8_t faded[3];
      for (int i = 0; i < 3; ++i) faded[i] = static_cast<std::uint8_t>(c[i] * level / 63);
      pc::outsb(0x3C9, faded, 3);
    }
    wait_frame();
  }
  pc::getch();
  pc::bios_set_mode(0x03);
  return 0;
}

// The picture for half a second, then the text screen with a few lines of
// text on it until a key.
int text_screen() {
  draw_picture();
  while (pc::now() < 500'000'000) wait_frame();
  pc::bios_set_mode(0x03);
  for (int i = 0; i < 12; ++i) pc::con_write("########################################\n");
  while (!pc::kbhit()) pc::idle();
  pc::getch();
  return 0;
}

// A line of text from power-on, then the text screen with its blinking
// cursor for `seconds`.
int console_screen(double seconds) {
  pc::con_write("ready\n");
  pc::Nanos end = static_cast<pc::Nanos>(seconds * 1e9);
  while (pc::now() < end) wait_frame();
  return 0;
}

// The picture with the square red on even frames and blue on odd ones, and
// a part beginning every second ("tick", with the second), for `seconds` or
// until a key.
int clock(double seconds) {
  draw_picture();
  const pc::Nanos end = seconds > 0 ? static_cast<pc::Nanos>(seconds * 1e9) : pc::kNever;
  int second = -1;
  while (pc::now() < end) {
    if (pc::now() / 1'000'000'000 > second) {
      second = static_cast<int>(pc::now() / 1'000'000'000);
      pc::log_event("part_begin", {{"name", "tick"}, {"second", second}});
    }
    const std::uint8_t odd = pc::frame_count() % 2 == 0;  // the frame latched next
    const std::uint8_t c[3] = {static_cast<std::uint8_t>(odd ? 0 : 63), 0,
                               static_cast<std::uint8_t>(odd ? 63 : 0)};
    pc::outp(0x3C8, 5);
    pc::outsb(0x3C9, c, 3);
    wait_frame();
    if (pc::kbhit()) break;
  }
  pc::bios_set_mode(0x03);
  return 0;
}

// The picture drawn afresh `draws` times a frame, a "tick" part each second,
// for `seconds` or until a key: a run with no output of it takes real time
// (a few seconds of it a second), as the demo's own would on a slow host.
int heavy(double seconds, int draws) {
  draw_picture();
  const pc::Nanos end = seconds > 0 ? static_cast<pc::Nanos>(seconds * 1e9) : pc::kNever;
  int second = -1;
  while (pc::now() < end) {
    if (pc::now() / 1'000'000'000 > second) {
      second = static_cast<int>(pc::now() / 1'000'000'000);
      pc::log_event("part_begin", {{"name", "tick"}, {"second", second}});
    }
    for (int i = 0; i < draws; ++i) draw_pixels();
    wait_frame();
    if (pc::kbhit()) break;
  }
  pc::bios_set_mode(0x03);
  return 0;
}

int menu() {
  pc::con_write("sound card? ");
  int sound = 0, port = 0;
  if (pc::con_scan_int(&sound) != pc::ScanResult::Number) return 3;
  if (sound == 2) {
    pc::con_write("port? ");
    if (pc::con_scan_int(&port) != pc::ScanResult::Number) return 4;
  }
  pc::con_printf("answers %d %d\n", sound, port);
  return 0;
}

}  // namespace

int test_program(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "show";
  if (std::strcmp(what, "menu") == 0) return menu();
  if (std::strcmp(what, "fail") == 0) return show(0.5, 255);
  if (std::strcmp(what, "wait") == 0) return wait_for_key(argc > 2 ? std::atof(argv[2]) : 0);
  if (std::strcmp(what, "fade") == 0) return fade();
  if (std::strcmp(what, "text") == 0) return text_screen();
  if (std::strcmp(what, "console") == 0) return console_screen(argc > 2 ? std::atof(argv[2]) : 1);
  if (std::strcmp(what, "clock") == 0) return clock(argc > 2 ? std::atof(argv[2]) : 0);
  if (std::strcmp(what, "heavy") == 0)
    return heavy(argc > 2 ? std::atof(argv[2]) : 0, argc > 3 ? std::atoi(argv[3]) : 4);
  if (std::strcmp(what, "tone") == 0) return tone(argc > 2 ? std::atof(argv[2]) : 2);
  if (std::strcmp(what, "levels") == 0) return levels(argc > 2 ? std::atof(argv[2]) : 20);
  return show(argc > 2 ? std::atof(argv[2]) : 0, 0);
}
