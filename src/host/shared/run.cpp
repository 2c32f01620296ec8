// The run's set-up and its restart loop.
#include "host/shared/run.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/control.h"

namespace host {

void queue_menu_answers(const Program& program, const Options& o) {
  if (o.sound == SoundChoice::None && program.no_sound_answer)
    pc::con_queue_answer(program.no_sound_answer);
  if (o.sound != SoundChoice::Gus || !program.gus_answer) return;
  pc::con_queue_answer(program.gus_answer);
  const auto port = std::find(program.ports.begin(), program.ports.end(), o.gus_port);
  if (o.gus_port && port != program.ports.end())
    pc::con_queue_answer(std::to_string(port - program.ports.begin() + 1));
}

int run_program(const Program& program, const Options& o, const std::string& data_dir,
                pc::Host& host, Replay* replay, const std::function<void()>& restart) {
  std::vector<std::string> args = o.demo_args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (;;) {
    pc::power_on(&host, o.machine);
    pc::set_data_dir(data_dir.c_str());
    if (o.time_limit != pc::kNever) pc::set_time_limit(o.time_limit);
    // The emulated card is jumpered where the user says it is.
    if (o.gus_port) pc::gf1_set_card_base(static_cast<std::uint16_t>(o.gus_port));
    queue_menu_answers(program, o);
    const int code = pc::run(program.entry, static_cast<int>(argv.size() - 1), argv.data());
    if (!replay || !replay->pending()) return code;
    if (restart) restart();
  }
}

}  // namespace host
