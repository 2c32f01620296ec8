// The menus' answers typed as keys.
#include "host/shared/line_editor.h"

#include "machine/pc.h"

namespace host {

void LineEditor::take_keys() {
  while (pc::kbhit() && pos_ >= line_.size()) {
    int k = pc::getch();
    if (k == 0) {
      pc::getch();  // an extended key: no part of a number
    } else if (k == '\r') {
      pc::con_write("\n");
      line_ = typed_ + '\n';
      pos_ = 0;
      typed_.clear();
    } else if (k == '\b') {
      if (!typed_.empty()) {
        typed_.pop_back();
        pc::con_write("\b \b");
      }
    } else if (k >= ' ' && k < 0x7F) {
      typed_ += static_cast<char>(k);
      pc::con_write(std::string(1, static_cast<char>(k)));
    }
  }
}

int LineEditor::next() {
  if (pos_ >= line_.size()) return -1;
  shown_ = true;
  return static_cast<unsigned char>(line_[pos_++]);
}

}  // namespace host
