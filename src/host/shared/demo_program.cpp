// The demo as the hosts know it: its entry, data files, run lengths, menus.
#include <cstdio>
#include <vector>

#include "demo/demo.h"
#include "host/shared/program.h"

namespace host {

Program demo_program() {
  Program demo;
  demo.entry = run_demo;
  demo.start_part = parse_start_part;
  for (int n = 0; n < 24; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "zt.%03x", n);
    demo.data_files.emplace_back(name);
  }
  // A headless run's length from each start part on the default machine,
  // with either sound (the silent run keeps the music's timing) and the
  // automatic Enter at the end screen, and when its first part begins, to
  // the microsecond; a test holds these to what runs take.
  demo.run_lengths = {299'500'048'000, 254'441'548'000, 231'883'842'000,
                      209'354'592'000, 156'776'856'000, 144'491'408'000};
  demo.first_parts = {229'995'000, 229'995'000, 229'995'000, 234'997'000, 234'997'000, 399'111'000};
  // "1" no sound, "2" the GUS; then its port, 1 for 210h up to 6 for 260h.
  demo.no_sound_answer = "1";
  demo.gus_answer = "2";
  demo.ports = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
  return demo;
}

std::string_view part_title(std::string_view entry) {
  for (const PartName& p : kDemoParts)
    if (p.entry == entry) return p.title;
  return entry;
}

std::string start_part_title(int start) {
  std::vector<std::string_view> titles;
  bool in = false;
  for (const PartName& p : kDemoParts) {
    if (p.start >= 0) in = p.start == start;
    if (in) titles.push_back(p.title);
  }
  std::string words;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) words += i + 1 == titles.size() ? " and " : ", ";
    words += titles[i];
  }
  return words;
}

}  // namespace host
