// The two modules of the demo.
#pragma once

#include "s3m_file.h"
#include "score.h"

namespace music {

// Rows (from the song start) of the sync marks in the effects module.
struct MarkInfo {
  int row;
  const char* part;
  const char* phase;
};
const std::vector<MarkInfo>& effects_marks();

Module compose_effects();  // zt.00d: the effect parts, 33 ticks a row
Module compose_credits();  // zt.00e: credits and greetings, 55 ticks a row

}  // namespace music
