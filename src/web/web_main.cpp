// cobaltrune in a browser page. The page hands over its address's parameters
// as NAME=VALUE arguments (sound, port, keys, start, t, and `defaults` when
// the menus are to take their defaults); a bad one is refused in one
// sentence in the page's words. With `scan` first, the program runs in the
// page's worker instead: a run with no output that tells the page the parts'
// starts and the run's end.
#include <emscripten.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/key_script.h"
#include "host/shared/options.h"
#include "host/shared/program.h"
#include "host/shared/quiet_runs.h"
#include "host/shared/replay.h"
#include "host/shared/run.h"
#include "machine/pc.h"
#include "web/page_api.h"
#include "web/web_host.h"

namespace {

// Where the page puts the data files before the run starts.
constexpr const char* kDataDir = "/data";
constexpr int kDefaultPort = 0x220;

struct Address {
  host::Options options;
  pc::Nanos moment = 0;  // t=: where the run opens
  bool scan = false;     // the worker's scan, not the run
};

// Applies one NAME=VALUE; returns what is wrong with it, or "".
std::string apply(Address& a, std::string_view name, std::string_view value, bool& defaults) {
  host::Options& o = a.options;
  std::string v(value);
  if (name == "sound") {
    if (value == "none")
      o.sound = host::SoundChoice::None;
    else if (value == "gus")
      o.sound = host::SoundChoice::Gus;
    else
      return "sound=" + v + " is not a sound choice: use none or gus";
  } else if (name == "port") {
    std::optional<int> p = host::parse_port(value);
    if (!p) return "port " + v + " is not a GUS port: use 210 to 260";
    o.gus_port = *p;
  } else if (name == "machine") {
    o.machine = pc::find_machine(value);
    if (!o.machine) {
      std::string names;
      for (const pc::Machine& m : pc::machines())
        names += (names.empty() ? "" : ", ") + std::string(m.name);
      return "machine=" + v + " is not a machine: use " + names;
    }
  } else if (name == "keys") {
    std::string error;
    if (!host::parse_key_script(value, &o.keys, &error)) return "keys=" + v + ": " + error;
  } else if (name == "start") {
    o.demo_args.push_back(v);
  } else if (name == "t") {
    std::optional<pc::Nanos> t = host::parse_moment(value);
    if (!t) return "t=" + v + " is not a moment: use seconds (90) or minutes and seconds (1:30)";
    a.moment = *t;
    defaults = true;
  } else if (name == "defaults") {
    defaults = true;
  } else if (name == "scan") {
    a.scan = true;
  }
  return "";
}

// The options of the page's arguments, or the sentence that refuses them.
std::optional<Address> parse_address(int argc, char** argv, std::string& error) {
  Address a;
  host::Options& o = a.options;
  o.demo_args.push_back("cobaltrune");
  bool defaults = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    std::size_t eq = arg.find('=');
    error = apply(a, arg.substr(0, eq), eq == arg.npos ? "" : arg.substr(eq + 1), defaults);
    if (!error.empty()) return std::nullopt;
  }
  if (o.gus_port && !host::port_picks_gus(&o)) {
    error = "a port goes with sound=gus, not with sound=none";
    return std::nullopt;
  }
  if (defaults && o.sound == host::SoundChoice::Ask) o.sound = host::SoundChoice::Gus;
  if (defaults && o.sound == host::SoundChoice::Gus && !o.gus_port) o.gus_port = kDefaultPort;
  return a;
}

// The worker's scan: the parts' starts and the run's end, for the page's bar,
// each told as the scan reaches it; it tells how far it has come as it goes,
// so the bar fills meanwhile.
void scan_progress() {
  static double last = 0;
  if (emscripten_get_now() - last < 100) return;
  last = emscripten_get_now();
  cobalt_scan_progress(static_cast<double>(pc::now()) / 1e9);
}

int scan(const host::Options& o, const host::Program& demo) {
  host::ScanCalls calls;
  calls.part = [](int, double seconds, std::string_view name) {
    cobalt_scan_part(seconds, std::string(name).c_str());
  };
  calls.end = [](double seconds) { cobalt_scan_end(seconds); };
  calls.each_frame = scan_progress;
  host::scan_part_starts(o, demo, kDataDir, calls);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<Address> parsed = parse_address(argc, argv, error);
  if (!parsed) {
    cobalt_address_error(error.c_str());
    return host::kExitUsage;
  }
  static host::Options o = parsed->options;
  static const host::Program demo = host::demo_program();
  if (parsed->scan) return scan(o, demo);
  const auto still = static_cast<std::int64_t>(cobalt_still_frame());
  static web::WebHost host(o, still);
  // t=: the run opens at that moment, replayed with no output up to it.
  if (still < 0 && parsed->moment > 0) host.replay().set_target(parsed->moment);
  // After the program's end the page can still seek: Home plays it again.
  for (;;) {
    const int code =
        host::run_program(demo, o, kDataDir, host, &host.replay(), [] { host.restart(); });
    if (still >= 0 || !host.await_seek_after_end()) return code;
  }
}
