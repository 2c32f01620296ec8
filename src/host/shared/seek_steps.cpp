// Seek steps, frame hand-over times and the seek's progress line.
#include "host/shared/seek_steps.h"

#include <algorithm>

#include "machine/vga_timing.h"

namespace host {

void dac_extremes(const std::uint8_t* dac, std::uint8_t* bright, std::uint8_t* dark) {
  int most = -1, least = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const int sum = dac[3 * i] + dac[3 * i + 1] + dac[3 * i + 2];
    if (sum > most) most = sum, *bright = static_cast<std::uint8_t>(i);
    if (sum < least) least = sum, *dark = static_cast<std::uint8_t>(i);
  }
}

void draw_seek_progress(pc::Frame* f, double done) {
  done = std::clamp(done, 0.0, 1.0);
  const bool text = f->mode == 3 && !f->text.empty();
  const int width = text ? pc::kTextWidth : pc::kFrameWidth;
  const int height = text ? pc::kTextHeight : pc::kFrameHeight;
  const int lines = text ? 4 : 2;
  const int filled = static_cast<int>(done * width + 0.5);
  for (int y = height - lines - 1; y < height - 1; ++y) {
    std::uint8_t bright = 15, dark = 0;
    dac_extremes(text ? f->dac : pc::row_dac(*f, y), &bright, &dark);
    std::uint8_t* row =
        text ? &f->text[static_cast<std::size_t>(y * width)] : &f->pixels[y * width];
    for (int x = 0; x < width; ++x) row[x] = x < filled ? bright : dark;
  }
}

pc::Nanos frame_handover(std::uint64_t n) {
  return pc::vga::dots_to_ns(static_cast<std::int64_t>(n) * pc::vga::kDotsPerFrame +
                             pc::vga::kVisibleEndDot);
}

std::uint64_t frame_handed_by(pc::Nanos t) {
  const std::int64_t dots = pc::vga::ns_to_dots(t) - pc::vga::kVisibleEndDot;
  return dots < 0 ? 0 : static_cast<std::uint64_t>(dots / pc::vga::kDotsPerFrame);
}

pc::Nanos seek_step_target(SeekStep step, pc::Nanos position, const std::vector<PartStart>& parts) {
  constexpr pc::Nanos kSecond = 1'000'000'000;
  const std::uint64_t frame = frame_handed_by(position);
  switch (step) {
    case SeekStep::Back5:
      return std::max<pc::Nanos>(position - 5 * kSecond, 0);
    case SeekStep::Forward5:
      return position + 5 * kSecond;
    case SeekStep::Back30:
      return std::max<pc::Nanos>(position - 30 * kSecond, 0);
    case SeekStep::Forward30:
      return position + 30 * kSecond;
    case SeekStep::Start:
      return 0;
    case SeekStep::FrameBack:
      return frame > 0 ? frame_handover(frame - 1) : 0;
    case SeekStep::FrameForward:
      return frame_handover(frame + 1);
    case SeekStep::PreviousPart: {
      // As a player's "previous": within a second of a start, the one before.
      pc::Nanos to = 0;
      for (const PartStart& p : parts)
        if (p.t < position - kSecond) to = p.t;
      return to;
    }
    case SeekStep::NextPart:
      for (const PartStart& p : parts)
        if (p.t > position) return p.t;
      return kNextPart;
  }
  return position;
}

}  // namespace host
