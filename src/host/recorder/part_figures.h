// What each part shows on the machine of the run: the retraces it lasts, how
// many of them bring a new picture, and for the warp its draws a phase and a
// frame. A slower machine shows fewer pictures where a part draws as fast as
// it can or every frame; the report's table of the parts says how many.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/frame.h"
#include "machine/host.h"

namespace host {

struct PartFigure {
  std::string entry;               // run_star_field
  std::uint64_t first_frame = 0;   // the first frame handed over in the part
  std::uint64_t retraces = 0;      // frames handed over while it ran
  std::uint64_t new_pictures = 0;  // of those, the ones unlike the frame before
  // Retraces without a new picture between the part's first new picture and
  // its last, outside its waits for a sync mark: the frames it dropped.
  std::uint64_t dropped = 0;
  std::uint64_t still_run = 0;    // such retraces since the latest new picture
  pc::Nanos begin = 0, end = -1;  // -1: running at the end
};
struct WarpPhase {
  int draws = 0;
  pc::Nanos begin = 0, end = 0;  // the first draw's end and the last's
  std::uint64_t first_frame = 0, last_frame = 0;
};

// Whether a part changes the picture at every retrace (or draws without
// waiting for one), so that a retrace without a new picture is a frame it
// dropped: the orbit, the stars, the warp, the zoom and the greetings.
bool draws_every_frame(const std::string& entry);

class PartFigures {
 public:
  void event(const pc::Event& e);
  // Every frame handed over, its picture read; `repeats`: the machine read
  // it as the picture of the frame before (pc::frame_repeats_picture).
  void frame(bool repeats);

  const std::vector<PartFigure>& parts() const { return parts_; }
  const WarpPhase& warp_phase(int phase) const { return warp_[phase - 1]; }

  // The table for the report page (no script, no style of its own), headed
  // with the machine's title. A run seen from `from` on (--seek) hands over
  // no frame before it: the parts that ended by then are left out, and the
  // one it began in is counted from there.
  std::string html(const std::string& machine, pc::Nanos from = 0) const;

 private:
  std::vector<PartFigure> parts_;
  WarpPhase warp_[3];
  bool seen_ = false;     // a frame, since the first is a new picture
  bool waiting_ = false;  // in a wait for a sync mark
};

}  // namespace host
