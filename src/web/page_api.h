// The page's side of the web host: functions of host_library.js, called from
// the machine's thread. Pointers are into the module's memory.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The still mode's frame from the page's address, or -1 to play.
double cobalt_still_frame();
// Draws a picture of width x height RGBA pixels on the canvas.
void cobalt_present(const std::uint32_t* rgba, int width, int height);
// Appends console text to the page's text screen; `clear` first clears it
// (a text mode was set since the last text) and shows the screen.
void cobalt_console_write(const char* text, std::size_t length, int clear);
// The next byte typed at the text screen (a whole line is given once Enter
// is pressed), or -1 while there is none.
int cobalt_console_read();
// Shows the console's text screen instead of the picture, or the picture.
void cobalt_show_picture(int on);
// Copies the name of the next key pressed in the page (key_by_name's names)
// into `name`, at most `size` bytes with the terminating zero; 0 when none.
int cobalt_take_key(char* name, int size);
// Whether the page's audio output is running, so that sound is sent to it.
int cobalt_audio_running();
// Queues interleaved stereo 16-bit sound at 44.1 kHz for the audio output.
void cobalt_audio_push(const std::int16_t* lr, std::size_t frames);
// Sample frames of what was queued that have been played (heard) so far.
double cobalt_audio_heard();
// Sample frames of silence the output played because the queue ran dry.
double cobalt_audio_starved();
// The run ended: with the program's exit code, or at the still frame.
void cobalt_finished(int exit_code, int stopped, double frame);

// ---- exported to the page (Module._cobalt_seek(75), ...); each returns at
// once and may be called at any time, also while the machine waits.

// Seeks to virtual second `seconds` of the run (from power-on): the run
// starts again, replays the menus' answers, the scripted keys and the keys
// typed so far with no output up to there, then plays on. Ignored in still
// mode.
void cobalt_seek(double seconds);
// Virtual second of the picture on the canvas (the target while seeking).
double cobalt_position();
// 1 while a seek's replay runs (nothing is shown or heard), else 0.
int cobalt_seeking();
// The parts' starts, in time order: how many, each one's virtual second and
// its routine's name (e.g. "run_star_field"); -1 and "" out of range.
int cobalt_part_count();
double cobalt_part_time(int i);
const char* cobalt_part_name(int i);
// Virtual second at which the run shows its end screen, from the scan made
// before the run; 0 when there was none.
double cobalt_run_end();
}
