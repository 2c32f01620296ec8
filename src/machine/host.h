// What the machine needs from the outside world. The live host (SDL2 window
// and audio) and the headless host (recorder) both implement it; nothing else
// in the program differs between them.
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/frame.h"
#include "machine/pc.h"

namespace pc {

constexpr int kAudioRate = 44100;  // what the host always receives, stereo

enum class PortOp { Out8, Out16, In8, In16 };

class Host {
 public:
  virtual ~Host() = default;

  // Once a frame (about 70.086 a second), in order, when its last visible
  // line has been drawn; `number` counts the retraces since power-on, and
  // the frame is the one latched at retrace `number`.
  virtual void frame(const Frame& f, std::uint64_t number) { (void)f, (void)number; }
  // Asked at retrace `number`: whether frame() will look at that frame's
  // picture. A picture nobody looks at is not read from video memory; its
  // frame() still comes, with the mode set but the pixels and colours of an
  // older frame.
  virtual bool wants_picture(std::uint64_t number) {
    (void)number;
    return true;
  }
  // Mixed output, 44.1 kHz, interleaved left/right, in virtual-time order.
  virtual void audio(const std::int16_t* lr, std::size_t frames) { (void)lr, (void)frames; }
  // Lets the host put keys into the buffer (pc::key_press) up to virtual time now.
  virtual void poll_input(Nanos now) { (void)now; }
  // Virtual time of the next scripted key, so wait loops can jump there.
  virtual Nanos next_input_time() { return kNever; }

  // Console of the DOS program.
  virtual void console_out(std::string_view text);
  virtual int console_in();  // next byte of standard input, or -1 at its end
  // True when the byte console_in just gave is on the screen already (typed
  // in the host's window and echoed as it was typed).
  virtual bool console_in_shown() const { return false; }
  // A warning line (no line break) for standard error, outside the console.
  virtual void warning(std::string_view line);

  // One event of the program (a part begins, a sync mark, a key, the exit).
  virtual void event(const Event& e) { (void)e; }

  // Port trace: while `trace` is set, port_access() sees every access. A
  // host may set and clear it at any time; the bus reads it at each access
  // (a flag rather than a call, since the bus carries millions of them).
  bool trace = false;
  virtual void port_access(Nanos t, PortOp op, std::uint16_t port, std::uint16_t value) {
    (void)t, (void)op, (void)port, (void)value;
  }

  // The run ends with this code: finish files, restore the terminal.
  virtual void finish(int exit_code) { (void)exit_code; }
};

}  // namespace pc
