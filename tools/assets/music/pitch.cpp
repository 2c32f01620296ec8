#include "pitch.h"

#include <cmath>

#include "music/pitch.h"

namespace music {

double player_rate(std::uint8_t note, std::uint32_t c2) {
  return note_playback_rate(note, c2);
}

double midi_hz(double midi) {
  return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

std::uint8_t note_byte(int written_midi) {
  int octave = written_midi / 12 - 1;
  return static_cast<std::uint8_t>(octave << 4 | written_midi % 12);
}

}  // namespace music
