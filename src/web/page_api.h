// The page's side of the web host: functions of host_library.js, called from
// the machine's thread. Pointers are into the module's memory.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// The still mode's frame from the page's address, or -1 to play.
double cobalt_still_frame();
// Hands the page a picture of width x height RGBA pixels (320x200, or the
// text screen at 720x400) of virtual time `seconds`, to draw when it is due:
// with `audio_clock`, once `due` sample frames of the sound have been heard;
// else at `due` on the page's clock (performance.now(), ms); due 0: at once.
// The page copies it. With `rgba` null the frame is the one before, unchanged,
// and only its moment is handed over.
void cobalt_present(const std::uint32_t* rgba, int width, int height, double seconds,
                    int audio_clock, double due);
// Console text for the page's transcript and its copy of the text screen
// (the clickable menu choices); `clear`: a text mode was set since the last
// text, which cleared the screen.
void cobalt_console_write(const char* text, std::size_t length, int clear);
// Whether the program waits for a typed answer (the menu choices are clickable).
void cobalt_console_reading(int on);
// Copies the name of the next key pressed in the page (key_by_name's names)
// into `name`, at most `size` bytes with the terminating zero; 0 when none.
int cobalt_take_key(char* name, int size);
// Whether the page is paused, and whether it asks for one frame more then.
int cobalt_paused();
int cobalt_step_wanted();
// Whether the page's audio output is running, so that sound is sent to it.
int cobalt_audio_running();
// Queues interleaved stereo 16-bit sound at 44.1 kHz for the audio output.
void cobalt_audio_push(const std::int16_t* lr, std::size_t frames);
// Sample frames of what was queued that have been played (heard) so far.
double cobalt_audio_heard();
// Sample frames of silence the output played because the queue ran dry.
double cobalt_audio_starved();
// The address asks for something that cannot be: one sentence for the page.
void cobalt_address_error(const char* text);
// The run ended: with the program's exit code, or at the still frame.
void cobalt_finished(int exit_code, int stopped, double frame);
// Whether the demo waits for a key with its picture still (as at its end).
void cobalt_key_wait(int on);
// The worker's scan (web_main's `scan`): how far it has come (virtual
// seconds), each part's start as the scan reaches it, and where the run ends.
void cobalt_scan_progress(double seconds);
void cobalt_scan_part(double seconds, const char* name);
void cobalt_scan_end(double seconds);

// ---- exported to the page (Module._cobalt_seek(75), ...); each returns at
// once and may be called at any time, also while the machine waits.

// Seeks to virtual second `seconds` of the run (from power-on): the run
// starts again, replays the menus' answers, the scripted keys and the keys
// typed so far with no output up to there, then plays on. Ignored in still
// mode.
void cobalt_seek(double seconds);
// Virtual second of the last picture sent to the page (the target while seeking).
double cobalt_position();
// 1 while a seek's replay runs (nothing is shown or heard), else 0.
int cobalt_seeking();
// The parts' starts, in time order: how many, each one's virtual second and
// its routine's name (e.g. "run_star_field"); -1 and "" out of range.
int cobalt_part_count();
double cobalt_part_time(int i);
const char* cobalt_part_name(int i);
// While a seek's replay runs, the virtual second it has reached; else -1.
double cobalt_replay_now();
// The parts' names, the same table the report, the command line and the
// window use: how many parts it knows, and part i's routine's name
// ("run_star_field") and its name in words ("star field"); "" out of range.
int cobalt_part_names();
const char* cobalt_part_names_entry(int i);
const char* cobalt_part_names_title(int i);
}
