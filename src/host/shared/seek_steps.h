// The seeks a player offers (a window's keys, a page's buttons): where each
// step goes from the moment shown, when frames are handed over, and the
// progress line a long seek draws.
#pragma once

#include <cstdint>
#include <vector>

#include "host/shared/replay.h"
#include "machine/frame.h"
#include "machine/pc.h"

namespace host {

// The seeks the window offers, from the moment shown (`position`).
enum class SeekStep {
  Back5,
  Forward5,
  Back30,
  Forward30,
  PreviousPart,  // the start of the part shown, or of the one before within 1 s of its start
  NextPart,
  Start,
  FrameBack,  // the frame before the one shown (position: when it was handed over)
  FrameForward,
};
// Where a step goes: a virtual time, or kNextPart when the next part's start
// is not known yet (Replay::skip_to_next_part finds it).
constexpr pc::Nanos kNextPart = -1;
// A seek's progress as a thin line along the bottom of the frame, the part
// done (0..1) in the brightest of its colours, the rest in the darkest.
void draw_seek_progress(pc::Frame* f, double done);
// The brightest and the darkest of a DAC's 256 colours (the first of each
// when several tie), what the host draws its own marks on a picture in.
void dac_extremes(const std::uint8_t* dac, std::uint8_t* bright, std::uint8_t* dark);

// When frame n is handed to the host at the earliest (its last visible line
// drawn), and the last frame handed over by virtual time t.
pc::Nanos frame_handover(std::uint64_t n);
std::uint64_t frame_handed_by(pc::Nanos t);
pc::Nanos seek_step_target(SeekStep step, pc::Nanos position, const std::vector<PartStart>& parts);

}  // namespace host
