// A song written row by row over the whole order list, then cut into
// patterns. Rows are counted from the start of the song (order * 64 + row).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "s3m_file.h"

namespace music {

// What an instrument's builder needs to know to make its sample.
struct SynthContext {
  double cycles_per_sample = 0;  // fundamental at the reference rate (pitched)
  double rate = 0;               // playback rate of the reference note, samples a second
  double high_rate = 0;          // playback rate of the highest note played
  double max_cycles = 0.45;      // highest partial allowed, cycles a sample, for every note used
};

struct Instrument {
  std::string name;
  bool pitched = true;
  int transpose = 0;   // pitched: written = sounding + 12 * transpose, set by build()
  int drum_note = 60;  // unpitched: the written note it is played at
  bool dip = false;    // soften the cut of a still-sounding note before the next one
  // Looped sounds only: a note that follows a still-sounding note of the same
  // instrument in the same pattern is written without its instrument, so that
  // our player bends the running voice to the new pitch (legato, no click)
  // where other players strike the sample anew.
  bool legato = false;
  std::function<Sample(const SynthContext&)> build;
};

using Channels = std::initializer_list<int>;

struct TailStep {
  int offset;  // rows after the note
  int volume;  // 0..63, or -1 for a note cut
};

struct Song {
  explicit Song(int orders);

  int add(Instrument instrument);  // returns the instrument index

  // A note: pitch is the sounding MIDI note for pitched instruments and an
  // offset in semitones from the drum note for unpitched ones. The tail writes
  // volumes (and a cut) after it, until the next note on the channel.
  void note(int row, Channels ch, int inst, int pitch, int volume, std::vector<TailStep> tail = {});
  // A note held for `length` rows, then faded out over `fade` rows and cut.
  void hold(int row, Channels ch, int inst, int pitch, int volume, int length, int fade);
  void volume(int row, Channels ch, int volume);
  // Volume ramp from..to over rows [row, row + rows), in even steps of loudness.
  void ramp(int row, Channels ch, int from, int to, int rows);
  void cut(int row, Channels ch);
  void mark(int row);

  int rows() const { return static_cast<int>(order_count) * kRows; }

  Module build(const std::string& title, std::uint8_t speed, std::uint8_t tempo,
               std::array<bool, kChannels> left, std::uint8_t master_volume);

  struct Event {
    int row;
    int inst;  // -1: a volume or cut only
    int pitch;
    int volume;
    std::vector<TailStep> tail;
  };
  std::size_t order_count;
  std::vector<Instrument> instruments;
  std::vector<std::vector<Event>> events;  // per channel
  std::vector<int> marks;
};

// The tail of a chord that the next one (at next_volume) follows after
// `length` rows on another channel: a step down on its last row, then more
// than 12 dB under the new chord (in our player and in linear ones) on the new
// chord's first row, and silence, then a cut.
std::vector<TailStep> handover_tail(int length, int volume, int next_volume);

// Loudness of our player's volume steps, in dB below volume 63.
double player_db(int volume);
// The volume whose loudness in our player is nearest `db` (0 or less).
int volume_for_db(double db);

}  // namespace music
