// What a host does with the machine: power it on for itself, run the program
// on it, stop it, give it keys and menu answers, show its screen. The DOS
// program never calls these (pc.h is its view).
#pragma once

#include <cstdint>
#include <string_view>

#include "machine/pc.h"

namespace pc {

class Host;
struct Frame;

// Resets every device to its power-on state (text mode, BIOS timer at
// 18.2 Hz, empty keyboard buffer, empty heap) and attaches the host, which
// must outlive the run. The costs are those of `machine` (null: the default
// machine) until the next power-on. Tests call it before each case.
void power_on(Host* host, const Machine* machine = nullptr);

// Runs the program on the machine and returns its exit code: the code given
// to exit_program, or 0 if the program returns. The host's finish() has run
// when this returns.
int run(int (*program)(int argc, char** argv), int argc, char** argv);

// A host's request to end the run with this exit code (the window closed,
// Ctrl-C, an output that failed). The machine honours it at the program's
// next operation, through exit_program; the first request's code stands.
// Hosts call it from their callbacks and return as usual.
void request_stop(int code);
bool stop_requested();

// Retraces since power-on: the number of the frame latched last.
std::uint64_t frame_count();

// A run still going at this virtual time ends with this exit code.
constexpr int kTimeLimitExitCode = 124;
void set_time_limit(Nanos t);

// The folder of the data files ("." by default).
void set_data_dir(const char* dir);
// Where the sound card is jumpered: its base port, 210h..260h. It stays
// through power-on, as a jumper does.
void gf1_set_card_base(std::uint16_t base);

// What the display would show from video memory and the registers as they
// stand, read at once: for a host that shows the screen while the program
// does not run on (a menu waiting for input, the end screen after the exit).
// `blink_frame` sets the phase of the text mode's cursor and blinking.
Frame display_now(std::uint64_t blink_frame = frame_count());

// Whether the frame last handed to the host is the picture read before it
// again: the same mode, pixels and colours row by row (a frame that nothing
// it is read from changed for is that picture without being read again),
// so a host that compares pictures need not.
bool frame_repeats_picture();
// Whether the frame last handed to the host is the frame before it again,
// known with no picture read: nothing that shapes the picture (video memory,
// the DAC, the attribute and graphics registers, the row height) was written
// since that frame was done, and both have the same display start and mode.
// A write to video memory or a register that leaves the picture as it was
// still counts (a colour written as it stands does not); a text screen's
// cursor and blinking, which change it by themselves, are not seen.
bool frame_untouched();
// Whether the registers put the display in text mode now.
bool display_in_text_mode();

// Puts a key into the BIOS buffer; a full buffer drops it. `automatic`: the
// host pressed it by itself, not a person or a script; the key event says so.
void key_press(std::uint8_t ascii, std::uint8_t scan, bool automatic = false);
// How often the program has tested or read the keyboard since power-on, so a
// host can tell a wait for a key from the keyboard's own polling.
std::uint64_t key_tests();

// Answers queued by the command line; read before standard input and echoed
// to the console as if typed.
void con_queue_answer(std::string_view line);

}  // namespace pc
