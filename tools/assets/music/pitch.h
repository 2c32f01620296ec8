// How our player turns a note into a playback rate, so that the samples can be
// tuned to it.
#pragma once

#include <cstdint>

namespace music {

// One C2 frequency for every instrument: the player takes the pitch of a note
// from the instrument the channel held before the cell, so all of them must
// agree. At this value the GF1 steps at least one sample per output sample for
// every note from octave 5 up, which keeps the pitch steps fine (a few cents).
constexpr std::uint32_t kC2 = 22301;

// Playback rate in samples a second of a note byte (octave << 4 | semitone) in
// our player: the GF1 frequency value, its low bit dropped, at 44.1 kHz.
double player_rate(std::uint8_t note, std::uint32_t c2 = kC2);

// Equal-tempered frequency of a sounding pitch given as a MIDI number (69 = A 440).
double midi_hz(double midi);

// The note byte of a written pitch, MIDI numbering (60 = C-4 in the file).
std::uint8_t note_byte(int written_midi);

}  // namespace music
