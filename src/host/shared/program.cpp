#include "host/shared/program.h"

namespace host {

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
