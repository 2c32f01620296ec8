// Stand-ins for the demo parts that are not built yet: each says so in the
// events log and returns at once. Each goes as its part lands.
#include "machine/pc.h"
#include "parts/parts.h"

namespace {
void not_built(const char* name) {
  pc::log_event("not_built", {{"name", name}});
}
}  // namespace

void run_warp_bear(std::int16_t) {
  not_built("run_warp_bear");
}
void run_title() {
  not_built("run_title");
}
