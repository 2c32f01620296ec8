#include "test_program.h"

#include <cstdlib>
#include <cstring>

#include "machine/pc.h"

namespace {

void wait_frame() {
  std::uint64_t f = pc::frame_count();
  while (pc::frame_count() == f) pc::idle();
}

void draw_picture() {
  pc::bios_set_mode(0x13);
  pc::outp(0x3C8, 1);
  for (const auto& c : kQuadrantColours) pc::outsb(0x3C9, c, 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      pc::vmem_write8(static_cast<std::uint16_t>(y * 320 + x),
                      static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100)));
  for (int y = 92; y < 108; ++y)
    for (int x = 152; x < 168; ++x) pc::vmem_write8(static_cast<std::uint16_t>(y * 320 + x), 5);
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
  return show(argc > 2 ? std::atof(argv[2]) : 0, 0);
}
