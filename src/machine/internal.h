// Shared between the machine's own files; nothing outside src/machine uses it.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/control.h"
#include "machine/host.h"
#include "machine/inspect.h"
#include "machine/pc.h"

namespace pc {

namespace detail {
extern Host* g_host;  // the attached host, or one that does nothing
}  // namespace detail
inline Host& host() {
  return *detail::g_host;
}

}  // namespace pc

namespace pc::detail {

// Devices' power-on states.
void clock_power_on();
void vga_power_on();
void keyboard_power_on();
void console_power_on();
void heap_power_on();
void files_power_on();

// The costs of `machine` from now on (null: the default machine).
void select_machine(const Machine* machine);

// Recomputes the earliest pending clock event after a device moved its own.
void clock_reschedule();

// Interval timer, 40h..43h (pit.cpp). pit_tick_time: virtual time of timer
// tick number `tick` after the divisor took effect at `epoch`.
void pit_power_on();
Nanos pit_tick_time(Nanos epoch, std::int64_t tick, std::int64_t divisor);
Nanos pit_next_tick();
void pit_tick_done();  // the tick due at pit_next_tick() has fired
void pit_out(std::uint16_t port, std::uint8_t value);
std::uint8_t pit_in(std::uint16_t port);

// Interrupt controller, 20h and 21h, and delivery of IRQ 0 (pic.cpp).
void pic_power_on();
void pic_raise_irq0();
void deliver_interrupts();
void pic_out(std::uint16_t port, std::uint8_t value);
std::uint8_t pic_in(std::uint16_t port);

// The VGA's ports (3C0h..3DFh).
inline bool vga_owns_port(std::uint16_t port) {
  return port >= 0x3C0 && port <= 0x3DF;
}
void vga_out(std::uint16_t port, std::uint8_t value);
std::uint8_t vga_in(std::uint16_t port);
// Input status 1 for the current virtual time.
std::uint8_t vga_status();
// At the start of a vertical retrace: latches the display start for the
// frame whose line 0 begins at dot `visible_dot`, whose picture is read only
// when `wanted`. The row height and the mode act line by line.
void vga_retrace(std::int64_t visible_dot, bool wanted);
// After the frame's last visible line: reads the rows still unread.
const Frame& vga_frame_done();
// How many frames were done since power-on, and when the last was (a move
// charged after it is made tells by them which frame its last bytes shape).
std::uint64_t frames_done();
Nanos last_frame_done_at();
void vga_scanout_power_on();
// Reads the rows of the frame that the beam has reached by time t (which a
// bulk move may place ahead of now, for the bytes it has yet to move).
void display_catch_up_to(Nanos t);
// Before a DAC write: catch up, and note that the colours may change.
void dac_will_change();
void vga_bios_set_mode(std::uint8_t mode);

// Text mode (vga_text.cpp): the mode set's blank screen and home cursor; the
// BIOS teletype output of one character (nothing outside mode 03h); the text
// screen from cell `start` for the frame numbered `frame`, 720 x 400 DAC
// registers.
void text_mode_set();
void text_teletype(char c);
int text_column();  // the cursor's
void text_screen(std::vector<std::uint8_t>& out, std::uint16_t start, std::uint64_t frame);

// Keys that reached the buffer, and the host's next scripted key.
void keyboard_poll();

// Hands the audio owed up to now to the host.
void flush_audio();

[[noreturn]] void exit_now(int code);

// Ends the run through exit_program when a host asked for it.
void stop_if_requested();

}  // namespace pc::detail
