#include "pitch.h"

#include <cmath>

namespace music {

double player_rate(std::uint8_t note, std::uint32_t c2) {
  static const std::uint32_t kTable[12] = {1046, 1108, 1174, 1244, 1318, 1396,
                                           1479, 1567, 1661, 1760, 1864, 1975};
  std::uint32_t base = (kTable[note & 15] << (note >> 4)) >> 6;
  double ratio = c2 / 8363.0;
  auto value = static_cast<std::uint16_t>(std::floor(base * (ratio * 0.75f)));
  return (value >> 1) / 512.0 * 44100.0;
}

double midi_hz(double midi) {
  return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

std::uint8_t note_byte(int written_midi) {
  int octave = written_midi / 12 - 1;
  return static_cast<std::uint8_t>(octave << 4 | written_midi % 12);
}

}  // namespace music
