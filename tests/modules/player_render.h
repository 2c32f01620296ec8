// Plays a module through the project's own loader, player and GF1 emulation
// and collects the card's output, the way the demo hears it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Renders `seconds` of the module `name` in `dir` from order position
// `order`, at `ticks_per_row`; 44.1 kHz interleaved stereo from the moment
// the first row plays (the upload and the wait for it left out). Empty if the
// module does not load.
std::vector<std::int16_t> render_with_player(const std::string& dir, const std::string& name,
                                             int order, int row_ticks, double seconds);
