#include "player_render.h"

#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/host.h"
#include "machine/pc.h"
#include "music/gus.h"
#include "music/player.h"
#include "music/s3m.h"

namespace {

struct Collector : pc::Host {
  std::vector<std::int16_t> out;
  void audio(const std::int16_t* lr, std::size_t frames) override {
    out.insert(out.end(), lr, lr + 2 * frames);
  }
};

}  // namespace

std::vector<std::int16_t> render_with_player(const std::string& dir, const std::string& name,
                                             int order, int row_ticks, double seconds) {
  Collector host;
  pc::power_on(&host);
  pc::gf1_set_card_base(0x220);
  pc::set_data_dir(dir.c_str());
  gus_init(0x220);
  if (!load_s3m_gus(name.c_str())) return {};
  ticks_per_row = static_cast<std::uint16_t>(row_ticks);
  start_music(static_cast<std::uint16_t>(order));
  // The timer interrupt's period: divisor 4244 of the 1,193,182 Hz clock.
  const pc::Nanos start = pc::now();
  const std::int64_t ticks = static_cast<std::int64_t>(seconds * 1193182.0 / 4244.0);
  std::vector<std::int16_t> chunk(2 * 4096);
  for (std::int64_t k = 1; k <= ticks; ++k) {
    pc::Nanos due = start + k * 4244 * 1000000000LL / 1193182;
    if (pc::now() < due) pc::spend(due - pc::now());
    if (k == row_ticks) {
      // The first row plays on this tick: the output starts with it, not
      // with the upload and the wait before it.
      pc::gf1_render_until(pc::now());
      while (pc::gf1_take_audio(chunk.data(), 4096)) {
      }
      host.out.clear();
    }
    gus_tick();
    pc::gf1_render_until(pc::now());
    while (std::size_t n = pc::gf1_take_audio(chunk.data(), 4096))
      host.out.insert(host.out.end(), chunk.begin(),
                      chunk.begin() + static_cast<std::ptrdiff_t>(2 * n));
  }
  stop_music();
  free_module();
  return host.out;
}
