// One run of a program on the machine, the same for every host.
#pragma once

#include <functional>
#include <string>

#include "host/shared/options.h"
#include "host/shared/program.h"
#include "host/shared/replay.h"
#include "machine/host.h"

namespace host {

// Powers the machine on for `host` and runs the program as the options say:
// the data folder, the time limit, the card's base port, the menus'
// answers, the program's arguments. A run that stopped for a seek
// (`replay`, when given, has one pending) starts again from power-on, after
// `restart`, quiet up to the seek's target; any other end of the run is the
// end of the program. Returns the exit code of the program's last run.
int run_program(const Program& program, const Options& o, const std::string& data_dir,
                pc::Host& host, Replay* replay = nullptr,
                const std::function<void()>& restart = {});

// Queues the answers --sound and --gus-port give the program's menus.
void queue_menu_answers(const Program& program, const Options& o);

}  // namespace host
