// cobaltrune in a browser page. The page turns its URL parameters into the
// command line of the native program (--sound, --gus-port, --keys and the
// start part), so the same parser checks them and says what is wrong.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "host/options.h"
#include "host/replay.h"
#include "machine/gf1.h"
#include "machine/pc.h"
#include "web/page_api.h"
#include "web/web_host.h"

namespace {

// Where the page puts the data files before the run starts.
constexpr const char* kDataDir = "/data";

// Lets the browser breathe during the scan of the part starts.
void breathe() {
  static double last = 0;
  if (emscripten_get_now() - last < 50) return;
  emscripten_sleep(0);
  last = emscripten_get_now();
}

}  // namespace

int main(int argc, char** argv) {
  host::ParsedCommandLine cl = host::parse_command_line(argc, argv);
  if (!cl.run) {
    // A bad URL parameter: the parser's message, on the text screen.
    const std::string& text = cl.err.empty() ? cl.out : cl.err;
    cobalt_console_write(text.data(), text.size(), 0);
    cobalt_finished(cl.exit_code, 0, 0);
    return cl.exit_code;
  }
  host::Options& o = cl.options;
  const auto still = static_cast<std::int64_t>(cobalt_still_frame());
  static web::WebHost host(o, still);
  // The parts' starts for the page's seek bar, from a run with no output, when
  // the address answers the menus (else they come as the run reaches them).
  if (still < 0 && host::options_answer_menus(o)) {
    pc::Nanos end = 0;
    host.replay().note_parts(
        host::scan_part_starts(o, run_demo, kDataDir, 1'200'000'000'000, breathe, &end));
    host.set_scan_end(end);
  }

  std::vector<char*> args;
  for (std::string& a : o.demo_args) args.push_back(a.data());
  args.push_back(nullptr);
  // A seek stops the run and starts it again from power-on.
  for (;;) {
    pc::power_on(&host);
    pc::set_data_dir(kDataDir);
    if (o.gus_port) pc::gf1_set_card_base(static_cast<std::uint16_t>(o.gus_port));
    host::queue_menu_answers(o);
    const int code = pc::run(run_demo, static_cast<int>(args.size() - 1), args.data());
    if (!host.replay().pending()) return code;
    host.restart();
  }
}
