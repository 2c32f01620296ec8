// cobaltrune in a browser page. The page turns its URL parameters into the
// command line of the native program (--sound, --gus-port, --keys and the
// start part), so the same parser checks them and says what is wrong.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "host/options.h"
#include "machine/gf1.h"
#include "machine/pc.h"
#include "web/page_api.h"
#include "web/web_host.h"

namespace {

// Where the page puts the data files before the run starts.
constexpr const char* kDataDir = "/data";

// The answers that the sound card and port menus would read from the page.
void queue_menu_answers(const host::Options& o) {
  if (o.sound == host::SoundChoice::None) pc::con_queue_answer("1");
  if (o.sound != host::SoundChoice::Gus) return;
  pc::con_queue_answer("2");
  if (o.gus_port) pc::con_queue_answer(std::to_string((o.gus_port - 0x200) / 0x10));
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
  static web::WebHost host(o, static_cast<std::int64_t>(cobalt_still_frame()));
  pc::power_on(&host);
  pc::set_data_dir(kDataDir);
  if (o.gus_port) pc::gf1_set_card_base(static_cast<std::uint16_t>(o.gus_port));
  queue_menu_answers(o);

  std::vector<char*> args;
  for (std::string& a : o.demo_args) args.push_back(a.data());
  args.push_back(nullptr);
  return pc::run(run_demo, static_cast<int>(args.size() - 1), args.data());
}
