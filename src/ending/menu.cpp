// The menu reader: one answer from the console for the sound card menus.
#include "ending/ending.h"
#include "machine/pc.h"

int read_menu_answer() {
  int value = 0;
  switch (pc::con_scan_int(&value)) {
    case pc::ScanResult::Number:
      return value;
    case pc::ScanResult::NotNumber:
      pc::con_discard_line();
      return 0;
    case pc::ScanResult::EndOfInput:
      break;
  }
  fatal_error("No answer given");
}
