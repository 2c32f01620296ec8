// How the player turns a note into the GF1's frequency control: one table of
// the twelve semitones and one formula, shared with the music generator
// (which tunes its samples to them) and the tests.
#pragma once

#include <cmath>
#include <cstdint>

// C..B in Hz of octave 0 shifted up six octaves, C = 1046.
inline constexpr std::uint16_t note_frequency_table[12] = {1046, 1108, 1174, 1244, 1318, 1396,
                                                           1479, 1567, 1661, 1760, 1864, 1975};

// GF1 frequency control value of a note byte (octave << 4 | semitone 0..11)
// for an instrument's C2 frequency; 0 for a byte that names no note.
//
// An instrument at C2 = 8363 Hz plays its own rate at C-4 (base 261). The
// card steps value / 1024 samples an output sample at 44.1 kHz, so value =
// base x ratio x 8363 x 1024 / (44,100 x 261.6) = base x ratio x 0.742,
// rounded up to 0.75: notes sound 1 % (18 cents) sharp. This is the timer
// tick's only floating-point work; on this machine the interrupt runs on the
// foreground's own thread between two of its operations, so no
// floating-point state needs saving around it.
inline std::uint16_t note_pitch(std::uint8_t note, std::uint32_t c2_frequency) {
  const unsigned semitone = note & 0x0F;
  const unsigned octave = note >> 4;
  if (semitone >= 12) return 0;
  const std::uint32_t base =
      (static_cast<std::uint32_t>(note_frequency_table[semitone]) << octave) >> 6;
  constexpr double kValuePerBase = 0.75;
  const double ratio = c2_frequency / 8363.0;
  const double value = std::floor(base * (ratio * kValuePerBase));
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(value));
}

// Samples a second that the card plays at the note's frequency control, at
// its 44.1 kHz output rate: bit 0 of the value is not used.
inline double note_playback_rate(std::uint8_t note, std::uint32_t c2_frequency) {
  return (note_pitch(note, c2_frequency) >> 1) / 512.0 * 44100.0;
}
