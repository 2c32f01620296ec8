// The program's own command line: GNU-style long options, taken off before
// the demo sees what is left (its one argument, the start part).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/exit_codes.h"
#include "host/shared/key_script.h"
#include "machine/pc.h"

namespace host {

enum class SoundChoice { Ask, None, Gus };
// --video-profile: the exact capture, one for video sites, or lossless.
enum class VideoProfile { Native, Share, Archive };

// How the live window draws: on the GPU through SDL's renderer, in software
// straight into the window, or (auto) in software unless the GL is a real GPU.
enum class RendererChoice { Auto, Gpu, Software };

struct Options {
  bool headless = false;
  std::string data_dir;  // empty: the build's data folder
  std::string record_dir;
  std::string events_file;
  std::string png_dir;
  int every = 1;         // with png_dir: every Nth displayed frame
  bool png_rgb = false;  // with png_dir: true colour rather than indexed
  std::vector<ScriptedKey> keys;
  bool auto_key = true;  // headless: Enter when the demo waits for a key in vain
  pc::Nanos time_limit = pc::kNever;
  pc::Nanos seek = 0;  // the run's output starts at this virtual time
  std::string trace_file;
  SoundChoice sound = SoundChoice::Ask;
  int gus_port = 0;                      // 0x210..0x260, or 0 to ask
  const pc::Machine* machine = nullptr;  // --machine; null: the default machine
  std::string wav_file;
  std::string video_file;
  std::string report_dir;  // --report: DIR/index.html and its pictures
  // --page-url: the browser page's address, which the report's pictures link
  // to at their moments (empty: no links).
  std::string page_url;
  std::string keys_text;  // the --keys lists as given, joined by commas
  // --video: how long the end screen stays at the end, the sound ended.
  pc::Nanos hold_end = 5'000'000'000;
  bool hold_end_given = false;
  VideoProfile video_profile = VideoProfile::Native;
  int video_lines = 0;  // share: 1080 or 2160 (0: not given, 1080)
  bool fullscreen = false;
  int scale = 3;  // live window: 320x240 times this
  RendererChoice renderer = RendererChoice::Auto;
  bool verbose = false;                // the live window says how it draws and how late it is
  bool terminal = false;               // the text screen stays on the terminal, not in the window
  bool timeline = false;               // print the run's part starts and end, and nothing else
  std::vector<std::string> demo_args;  // program name first, then what the demo gets
};

// What the command line asks for: a run with these options, or an immediate
// exit (help, version, a bad option) with text for stdout or stderr.
struct ParsedCommandLine {
  bool run = false;
  int exit_code = 0;
  std::string out;
  std::string err;
  Options options;
};

ParsedCommandLine parse_command_line(int argc, const char* const* argv);
std::string usage_text();
std::string parts_text();     // the start parts, a line each
std::string machines_text();  // the machines, a line each, the default marked
// The machine of the options: --machine's, or the default.
const pc::Machine& options_machine(const Options& o);

// A warning about the start part the command line gives, or "" when it is a
// whole number from 0 to 5: what the demo will make of it, read as `start_part`
// reads it (null: the program takes no start part).
std::string start_part_warning(const std::string& argument,
                               std::int16_t (*start_part)(const char*));
std::string version_text();

// Whether the options answer the menus, as a seek before them needs.
bool options_answer_menus(const Options& o);

// "90", "12.5", "1:30", "4:05.5": seconds, or minutes and seconds.
std::optional<pc::Nanos> parse_moment(std::string_view text);

// A port was given (--gus-port, the page's port=): it is the GUS's, so the
// sound is the GUS. False when the options say no sound, which no port goes
// with.
bool port_picks_gus(Options* o);

// A GUS port as --gus-port takes it (210..260 hexadecimal; "220", "220h" and
// "0x220" all name port 220h), or nothing.
std::optional<int> parse_port(std::string_view s);

}  // namespace host
