// A line typed as keys, as DOS's console reads one: the keys come through
// the BIOS keyboard buffer and are echoed on the screen as they are typed;
// Backspace takes back the last one, Enter ends the line. The live window and
// the page read the menus' answers this way.
#pragma once

#include <cstddef>
#include <string>

namespace host {

class LineEditor {
 public:
  // Takes the keys waiting in the buffer into the line, echoing them, until
  // a line is finished and not yet read.
  void take_keys();
  // The next byte of a finished line, or -1.
  int next();
  // A console read begins: whether its byte came from a typed line is told
  // afresh.
  void begin_read() { shown_ = false; }
  // The last byte next() gave came from the line (its echo is on screen).
  bool shown() const { return shown_; }

 private:
  std::string typed_;    // the line being typed
  std::string line_;     // a finished line, still to be read
  std::size_t pos_ = 0;  // in line_
  bool shown_ = false;
};

}  // namespace host
