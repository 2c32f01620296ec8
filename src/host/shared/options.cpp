// Parsing and validation of the program's options. Every bad value is one
// clear line on stderr and exit code 64; nothing is run.
#include "host/shared/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <string_view>

#include "host/shared/program.h"
#include "host/shared/video_plan.h"

namespace host {

namespace {

constexpr const char* kProgram = "cobaltrune";

std::optional<int> parse_int(std::string_view s, int base = 10) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct OptionRule {
  const char* name;
  bool takes_value;
  // Applies the value; returns an error text, empty when it is good.
  std::function<std::string(Options&, std::string_view)> apply;
};

std::string need_dir_or_file(std::string_view v, const char* what) {
  return v.empty() ? std::string("needs ") + what : std::string();
}

const std::vector<OptionRule>& option_rules() {
  static const std::vector<OptionRule> table = {
      {"headless", false,
       [](Options& o, std::string_view) {
         o.headless = true;
         return std::string();
       }},
      {"data", true,
       [](Options& o, std::string_view v) {
         o.data_dir = v;
         return need_dir_or_file(v, "a folder");
       }},
      {"record", true,
       [](Options& o, std::string_view v) {
         o.record_dir = v;
         return need_dir_or_file(v, "a folder");
       }},
      {"events", true,
       [](Options& o, std::string_view v) {
         o.events_file = v;
         return need_dir_or_file(v, "a file name");
       }},
      {"png", true,
       [](Options& o, std::string_view v) {
         o.png_dir = v;
         return need_dir_or_file(v, "a folder");
       }},
      {"every", true,
       [](Options& o, std::string_view v) {
         std::optional<int> n = parse_int(v);
         if (!n || *n < 1) return std::string("needs a whole number of frames, 1 or more");
         o.every = *n;
         return std::string();
       }},
      {"keys", true,
       [](Options& o, std::string_view v) {
         std::string error;
         if (!parse_key_script(v, &o.keys, &error)) return error;
         if (!o.keys_text.empty()) o.keys_text += ',';
         o.keys_text += v;
         return std::string();
       }},
      {"png-rgb", false,
       [](Options& o, std::string_view) {
         o.png_rgb = true;
         return std::string();
       }},
      {"no-auto-key", false,
       [](Options& o, std::string_view) {
         o.auto_key = false;
         return std::string();
       }},
      {"time-limit", true,
       [](Options& o, std::string_view v) {
         std::optional<pc::Nanos> t = parse_seconds(v);
         if (!t || *t == 0) return std::string("needs a time in seconds above 0, e.g. 90 or 12.5");
         o.time_limit = *t;
         return std::string();
       }},
      {"seek", true,
       [](Options& o, std::string_view v) {
         std::optional<pc::Nanos> t = parse_moment(v);
         if (!t) return std::string("needs a time in seconds or minutes, e.g. 75, 12.5 or 1:15");
         o.seek = *t;
         return std::string();
       }},
      {"trace-ports", true,
       [](Options& o, std::string_view v) {
         o.trace_file = v;
         return need_dir_or_file(v, "a file name");
       }},
      {"sound", true,
       [](Options& o, std::string_view v) {
         if (v == "none")
           o.sound = SoundChoice::None;
         else if (v == "gus")
           o.sound = SoundChoice::Gus;
         else
           return std::string("needs none or gus");
         return std::string();
       }},
      {"gus-port", true,
       [](Options& o, std::string_view v) {
         std::optional<int> p = parse_port(v);
         if (!p) return std::string("needs one of 210, 220, 230, 240, 250, 260 (hexadecimal)");
         o.gus_port = *p;
         return std::string();
       }},
      {"machine", true,
       [](Options& o, std::string_view v) {
         o.machine = pc::find_machine(v);
         if (o.machine) return std::string();
         std::string names;
         for (const pc::Machine& m : pc::machines())
           names += (names.empty() ? "" : ", ") + std::string(m.name);
         return "needs one of " + names + " (--list-machines tells them)";
       }},
      {"wav", true,
       [](Options& o, std::string_view v) {
         o.wav_file = v;
         return need_dir_or_file(v, "a file name");
       }},
      {"video", true,
       [](Options& o, std::string_view v) {
         // The name is checked with the profile, once both are known.
         o.video_file = v;
         return need_dir_or_file(v, "a file name");
       }},
      {"hold-end", true,
       [](Options& o, std::string_view v) {
         std::optional<pc::Nanos> t = parse_seconds(v);
         if (!t || *t > 3'600'000'000'000)
           return std::string("needs a time in seconds from 0 to 3600, e.g. 5 or 0");
         o.hold_end = *t;
         o.hold_end_given = true;
         return std::string();
       }},
      {"report", true,
       [](Options& o, std::string_view v) {
         o.report_dir = v;
         return need_dir_or_file(v, "a folder");
       }},
      {"page-url", true,
       [](Options& o, std::string_view v) {
         // A web address only: the report writes it into its links.
         if (!(v.starts_with("http://") || v.starts_with("https://")) || v.size() > 2000)
           return std::string("needs the page's web address, e.g. http://127.0.0.1:8000/");
         for (char c : v)
           if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' ||
               c == '\\' || c == '#' || static_cast<unsigned char>(c) >= 0x7F)
             return std::string("needs a web address without spaces, quotes or a '#' part");
         o.page_url = v;
         return std::string();
       }},
      {"video-profile", true,
       [](Options& o, std::string_view v) {
         if (v == "native")
           o.video_profile = VideoProfile::Native;
         else if (v == "share")
           o.video_profile = VideoProfile::Share;
         else if (v == "archive")
           o.video_profile = VideoProfile::Archive;
         else
           return std::string("needs native, share or archive");
         return std::string();
       }},
      {"video-size", true,
       [](Options& o, std::string_view v) {
         if (v != "1080" && v != "2160") return std::string("needs 1080 or 2160");
         o.video_lines = v == "1080" ? 1080 : 2160;
         return std::string();
       }},
      {"fullscreen", false,
       [](Options& o, std::string_view) {
         o.fullscreen = true;
         return std::string();
       }},
      {"renderer", true,
       [](Options& o, std::string_view v) {
         if (v == "auto")
           o.renderer = RendererChoice::Auto;
         else if (v == "gpu")
           o.renderer = RendererChoice::Gpu;
         else if (v == "software")
           o.renderer = RendererChoice::Software;
         else
           return std::string("needs auto, gpu or software");
         return std::string();
       }},
      {"verbose", false,
       [](Options& o, std::string_view) {
         o.verbose = true;
         return std::string();
       }},
      {"terminal", false,
       [](Options& o, std::string_view) {
         o.terminal = true;
         return std::string();
       }},
      {"timeline", false,
       [](Options& o, std::string_view) {
         o.timeline = true;
         return std::string();
       }},
      {"scale", true,
       [](Options& o, std::string_view v) {
         std::optional<int> n = parse_int(v);
         if (!n || *n < 1 || *n > 16) return std::string("needs a whole number from 1 to 16");
         o.scale = *n;
         return std::string();
       }},
  };
  return table;
}

ParsedCommandLine usage_error(const std::string& line) {
  ParsedCommandLine r;
  r.exit_code = kExitUsage;
  r.err = std::string(kProgram) + ": " + line + "\nTry '" + kProgram +
          " --help' for more information.\n";
  return r;
}

// An unknown name, or an abbreviation of more than one option.
ParsedCommandLine unknown_option(std::string_view arg, const std::vector<option>& longopts) {
  std::string_view name = arg.substr(2, arg.find('=') - 2);
  int matches = 0;
  for (const option& o : longopts)
    if (o.name && std::string_view(o.name).starts_with(name)) ++matches;
  if (!name.empty() && matches > 1)
    return usage_error("option '--" + std::string(name) + "' is ambiguous");
  return usage_error("unknown option '" + std::string(arg) + "'");
}

bool whole_number_0_to_5(const std::string& s) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return std::stoi(s) <= 5;
}

}  // namespace

std::string start_part_warning(const std::string& argument,
                               std::int16_t (*start_part)(const char*)) {
  if (!start_part || whole_number_0_to_5(argument)) return "";
  const int part = start_part(argument.c_str());
  std::string line =
      "cobaltrune: warning: start part '" + argument + "' is not a whole number from 0 to 5; ";
  if (part >= 0 && part <= 5)
    return line + "the demo reads it as " + std::to_string(part) + " (" + start_part_title(part) +
           ")\n";
  return line + "the demo reads it as " + std::to_string(part) +
         " and will end with \"Cannot start there\" after the menus\n";
}

std::string parts_text() {
  std::string text;
  for (int i = 0; i < kStartParts; ++i)
    text += std::to_string(i) + "  " + start_part_title(i) + "\n";
  return text;
}

std::string machines_text() {
  std::string text;
  const pc::Machine& standard = pc::default_machine();
  for (const pc::Machine& m : pc::machines()) {
    std::string name = m.name;
    name.resize(std::max<std::size_t>(name.size() + 2, 12), ' ');
    text += name + m.title + (&m == &standard ? " (the default)" : "") + "\n";
  }
  return text;
}

const pc::Machine& options_machine(const Options& o) {
  return o.machine ? *o.machine : pc::default_machine();
}

namespace {

// `words` after `line`, wrapped into lines of at most 76 characters.
std::string wrapped(std::string line, const std::string& words) {
  std::string text;
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    std::string word = words.substr(at, end - at);
    if (line.size() + 1 + word.size() > 76) {
      text += line + "\n";
      line = word;
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
    at = end + 1;
  }
  return text + line + "\n";
}

// "START_PART is the part to start at: 0 intro; 1 ...; 5 credits and greetings."
std::string start_parts_sentence() {
  std::string s = "START_PART is the part to start at:";
  for (int i = 0; i < kStartParts; ++i) {
    s.append(" ").append(std::to_string(i)).append(" ").append(start_part_title(i));
    s += i + 1 < kStartParts ? ";" : ".";
  }
  return s;
}

}  // namespace

std::string usage_text() {
  return "Usage: cobaltrune [OPTION]... [START_PART]\n"
         "Runs the Cobaltrune demo: in a window with sound where there is a display,\n" +
         wrapped("otherwise headless.", start_parts_sentence()) +
         "\n"
         "  -h, --help          show this help and exit\n"
         "  --list-parts        list the start parts and exit\n"
         "  --list-machines     list the machines the demo can run on and exit\n"
         "  --version           show the version and exit\n"
         "  --headless          no window, no audio device; run as fast as possible\n"
         "  --data DIR          folder of the data files zt.000..zt.017\n"
         "                      (default: where the program is installed, else the\n"
         "                      build's data folder)\n"
         "  --sound none|gus    answer the sound card menu\n"
         "  --gus-port PORT     answer the port menu (210..260, hexadecimal) and put\n"
         "                      the emulated card there; implies --sound gus\n"
         "  --machine NAME      the PC the demo runs on: 386sx-16, 486dx2-66 (the\n"
         "                      default) or pentium-90; its processor and video bus\n"
         "                      decide how fast the demo's own work goes\n"
         "  --keys LIST         key presses at virtual times in seconds, such as\n"
         "                      12.5:space,61:right,90:esc; keys: a..z, 0..9, space,\n"
         "                      enter, esc, tab, backspace, up, down, left, right,\n"
         "                      f1..f10\n"
         "  --no-auto-key       headless: do not press Enter by itself when the demo\n"
         "                      waits for a key and the picture stays still for 3 s\n"
         "  --time-limit T      end a run still going at T seconds (exit code 124)\n"
         "  --timeline          print the run's part starts and its end on standard\n"
         "                      output, a JSON line each as a run with no output\n"
         "                      finds them, and write nothing else; needs the menus\n"
         "                      answered\n"
         "  --seek T            start at T seconds (or m:ss) of the run: what comes\n"
         "                      before is replayed with no output, so frames, sound\n"
         "                      and events from T are those of a whole run; needs\n"
         "                      --sound none, or --sound gus with --gus-port\n"
         "  --record DIR        write DIR/frames.idx (indexed frames and palettes from\n"
         "                      the first graphics mode on) and DIR/events.jsonl\n"
         "  --events FILE       write the event log alone, one JSON object a line\n"
         "  --png DIR           write the displayed frames as PNG pictures (the text\n"
         "                      screen at 720x400), and DIR/end-screen.png at the end\n"
         "  --every N           with --png: every Nth frame only (default 1)\n"
         "  --png-rgb           with --png: true-colour pictures (indexed by default)\n"
         "  --wav FILE          write the sound (44.1 kHz, 16-bit stereo)\n"
         "  --video FILE        encode picture and sound with ffmpeg; the container\n"
         "                      follows the name: .mp4, .mkv, .mov, .webm (VP9, Opus)\n"
         "  --video-profile P   native: every frame at 70.086 a second, 640x400 (4:3);\n"
         "                      share: 1440x1080 at 60 a second for video sites;\n"
         "                      archive: lossless, native size and rate\n"
         "  --video-size N      with share: 1080 (default) or 2160 lines\n"
         "  --hold-end SECONDS  with --video: the end screen stays this long at the\n"
         "                      video's end, the sound ended (default 5; 0 leaves it out)\n"
         "  --report DIR        write DIR/index.html, a page of the run for any browser:\n"
         "                      its figures, a timeline of parts, sync marks, waits and\n"
         "                      keys, pictures every 5 s, the sound's spectrogram and\n"
         "                      loudness, and links to every file the run wrote\n"
         "  --page-url URL      with --report: each picture links to the browser page\n"
         "                      at URL (as ./run.sh --web serves it) at its moment\n"
         "  --trace-ports FILE  log every port access, a line each:\n"
         "                      <ns> <out8|out16|in8|in16> <port hex> <value hex>\n"
         "  --fullscreen        start the window in full screen\n"
         "  --scale N           window size 320x240 times N (1..16, default 3)\n"
         "  --renderer auto|gpu|software\n"
         "                      how the window draws: on the GPU, or in software\n"
         "                      into the window; auto (the default) draws on the\n"
         "                      GPU unless OpenGL is a software rasteriser\n"
         "  --verbose           say how the window draws, when the first picture\n"
         "                      came and the run's length became known, and (at the\n"
         "                      end) how late the sound was\n"
         "  --terminal          the banner, menus and end screen on the terminal\n"
         "                      only; the window opens at the first picture\n"
         "\n"
         "In the window: F11 or Alt+Enter toggles full screen, Pause pauses,\n"
         "Ctrl+F5 saves a screenshot, Ctrl+F9 quits at once, closing the window ends\n"
         "the demo. Seeking: Ctrl+Left/Right 5 s back/on, Ctrl+Shift+Left/Right 30 s,\n"
         "Ctrl+PageDown to the start of the next part, Ctrl+PageUp to the start of the\n"
         "part playing (within its first second, of the part before), Ctrl+Home to the\n"
         "start; in a pause Left/Right step a frame back/on.\n"
         "Exit codes: the demo's own (0, or 255 after a fatal error), 64 for a bad\n"
         "command line, 65 for a --seek past the run's end, 124 at the time limit,\n"
         "130 after Ctrl-C (143 after a kill, 129 when the terminal closes), 1 for an\n"
         "I/O error.\n";
}

std::string version_text() {
  return "cobaltrune " COBALT_VERSION "\n";
}

bool options_answer_menus(const Options& o) {
  return o.sound == SoundChoice::None || (o.sound == SoundChoice::Gus && o.gus_port != 0);
}

std::optional<pc::Nanos> parse_moment(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return parse_seconds(text);
  const std::string_view minutes = text.substr(0, colon);
  const std::string_view seconds = text.substr(colon + 1);
  // m:ss, the seconds below 60 and given with two digits, as a clock shows them.
  if (minutes.empty() || minutes.size() > 6 || seconds.size() < 2 || seconds[0] > '5' ||
      (seconds.size() > 2 && seconds[2] != '.'))
    return std::nullopt;
  if (!std::all_of(minutes.begin(), minutes.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::optional<pc::Nanos> s = parse_seconds(seconds);
  if (!s) return std::nullopt;
  pc::Nanos m = 0;
  for (char c : minutes) m = m * 10 + (c - '0');
  return m * 60'000'000'000 + *s;
}

bool port_picks_gus(Options* o) {
  if (o->sound == SoundChoice::None) return false;
  o->sound = SoundChoice::Gus;
  return true;
}

std::optional<int> parse_port(std::string_view s) {
  if (s.size() > 2 && (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X"))
    s.remove_prefix(2);
  else if (!s.empty() && (s.back() == 'h' || s.back() == 'H'))
    s.remove_suffix(1);
  std::optional<int> v = parse_int(s, 16);
  if (!v || *v < 0x210 || *v > 0x260 || (*v & 0xF) != 0) return std::nullopt;
  return v;
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
  ParsedCommandLine r;
  Options& o = r.options;
  o.demo_args.push_back(argc > 0 && argv[0] ? argv[0] : kProgram);

  // getopt_long's table: a row's value is its index plus kHelp, above any
  // character a short option could be.
  const std::vector<OptionRule>& rules = option_rules();
  constexpr int kHelp = 1000, kVersion = 1001, kListParts = 1002, kListMachines = 1003,
                kFirstRule = 1004;
  std::vector<option> longopts;
  longopts.push_back({"help", no_argument, nullptr, kHelp});
  longopts.push_back({"version", no_argument, nullptr, kVersion});
  longopts.push_back({"list-parts", no_argument, nullptr, kListParts});
  longopts.push_back({"list-machines", no_argument, nullptr, kListMachines});
  for (std::size_t i = 0; i < rules.size(); ++i)
    longopts.push_back({rules[i].name, rules[i].takes_value ? required_argument : no_argument,
                        nullptr, kFirstRule + static_cast<int>(i)});
  longopts.push_back({nullptr, 0, nullptr, 0});
  auto name_of = [&](int value) {
    return std::string(longopts[static_cast<std::size_t>(value - kHelp)].name);
  };

  // getopt may reorder the array of pointers (never the strings); give it a copy.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);

  // "-": what is not an option comes back in order as 1, so the demo's
  // argument keeps its place; ":": a missing value comes back as ':'.
  // No short options but -h: "-1" and the like are the demo's too, whole.
  opterr = 0;
  optind = 0;  // start afresh on every call
  int short_element = -1;
  bool gus_port_given = false;
  for (;;) {
    int element = optind == 0 ? 1 : optind;  // the element getopt looks at next
    int c = getopt_long(argc, args.data(), "-:", longopts.data(), nullptr);
    if (c == -1) break;
    if (c == 1) {
      o.demo_args.emplace_back(optarg);
    } else if (c == '?' && optopt == 'h' && std::string_view(argv[element]) == "-h") {
      ParsedCommandLine done;
      done.out = usage_text();
      return done;
    } else if (c == '?' && optopt != 0 && optopt < kHelp) {
      // A short option character: the whole element goes to the demo once.
      if (element != short_element) o.demo_args.emplace_back(argv[element]);
      short_element = element;
    } else if (c == '?' && optopt == 0) {
      return unknown_option(argv[element], longopts);
    } else if (c == '?') {
      return usage_error("option '--" + name_of(optopt) + "' takes no value");
    } else if (c == ':') {
      return usage_error("option '--" + name_of(optopt) + "' needs a value");
    } else if (c == kHelp || c == kVersion || c == kListParts || c == kListMachines) {
      ParsedCommandLine done;
      done.out = c == kHelp        ? usage_text()
                 : c == kVersion   ? version_text()
                 : c == kListParts ? parts_text()
                                   : machines_text();
      return done;
    } else {
      const OptionRule& rule = rules[static_cast<std::size_t>(c - kFirstRule)];
      std::string_view value = optarg ? optarg : "";
      std::string error = rule.apply(o, value);
      if (!error.empty())
        return usage_error("--" + std::string(rule.name) + " '" + std::string(value) +
                           "': " + error);
      if (std::string_view(rule.name) == "gus-port") gus_port_given = true;
    }
  }
  // Everything after "--" is the demo's, another "--" included.
  for (int i = optind; i < argc; ++i) o.demo_args.emplace_back(argv[i]);

  if (gus_port_given && !port_picks_gus(&o))
    return usage_error("--gus-port needs --sound gus, not none");
  if (o.seek > 0 && !options_answer_menus(o))
    return usage_error(
        "--seek needs the menus answered: --sound none, or --sound gus with --gus-port");
  if (o.timeline && !options_answer_menus(o))
    return usage_error(
        "--timeline needs the menus answered: --sound none, or --sound gus with --gus-port");
  if (o.timeline && (o.seek > 0 || !o.record_dir.empty() || !o.events_file.empty() ||
                     !o.png_dir.empty() || !o.wav_file.empty() || !o.video_file.empty() ||
                     !o.report_dir.empty() || !o.trace_file.empty()))
    return usage_error("--timeline writes nothing but its lines: it takes no --seek or output");
  if (o.seek > 0 && o.seek >= o.time_limit)
    return usage_error("--seek needs a time before the --time-limit");
  if (o.every != 1 && o.png_dir.empty()) return usage_error("--every applies only with --png");
  if (!o.page_url.empty() && o.report_dir.empty())
    return usage_error("--page-url applies only with --report");
  if (o.video_file.empty() && (o.video_profile != VideoProfile::Native || o.video_lines))
    return usage_error("--video-profile and --video-size apply only with --video");
  if (o.video_lines && o.video_profile != VideoProfile::Share)
    return usage_error("--video-size applies only with --video-profile share");
  if (!o.video_file.empty()) {
    VideoPlan plan;
    std::string error;
    if (!plan_video(o.video_profile, o.video_lines ? o.video_lines : 1080, o.video_file, &plan,
                    &error))
      return usage_error(error);
  }
  if (o.hold_end_given && o.video_file.empty())
    return usage_error("--hold-end applies only with --video");
  if (o.png_rgb && o.png_dir.empty()) return usage_error("--png-rgb applies only with --png");
  r.run = true;
  return r;
}

}  // namespace host
