// S3M player: walks the loaded module one row every ticks_per_row timer ticks
// and plays channels 0..7 on GUS voices 0..7. No effect is carried out; a cell
// with any command and the info byte 80h is a sync mark for the demo parts.
//
// gus_tick and silent_tick run inside the timer interrupt and walk the rows in
// lock step, so the marks come at the same ticks with sound and without.
#include "music/player.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "machine/pc.h"
#include "music/gf1_registers.h"
#include "music/gus.h"

namespace {
constexpr std::uint16_t kFirstModuleTicksPerRow = 33;
}

volatile std::uint16_t ticks_per_row = kFirstModuleTicksPerRow;
volatile std::uint16_t playing = 0;
volatile std::uint16_t music_sync_flag = 0;
volatile std::uint16_t music_tick_count = 0;

ChannelState channel_state[kPatternChannels];
std::uint16_t order_index;
std::uint16_t current_pattern;
std::uint16_t current_row;
PatternCell* cell_pointer;
std::uint16_t tick_counter;

// Channel volume 0..63 to GF1 volume; 0 is the reset's quiet level, not silence.
const std::uint16_t gus_volume_table[64] = {
    28000, 40048, 43216, 43856, 44496, 47104, 47424, 47696,  //
    48000, 48272, 48544, 48832, 49120, 51312, 51440, 51584,  //
    51712, 51840, 51968, 52096, 52208, 52336, 52464, 52592,  //
    52704, 52848, 52960, 53072, 53200, 55328, 55392, 55456,  //
    55504, 55568, 55648, 55696, 55744, 55824, 55872, 55920,  //
    55984, 56032, 56096, 56144, 56208, 56272, 56320, 56384,  //
    56448, 56512, 56544, 56608, 56688, 56720, 56784, 56832,  //
    56896, 56928, 57008, 57040, 57120, 57168, 57232, 57280,  //
};

namespace {

constexpr std::uint16_t kLoudest = 63;

bool pattern_loaded(std::uint8_t pattern) {
  return pattern < module_header.pattern_count() && pattern < kMaxPatterns &&
         pattern_table[pattern] != nullptr;
}

// The first order position from `pos` on that names a loaded pattern. The end
// mark (or the end of the table) wraps to 0; entries such as the skip mark 254
// are passed over. -1 when the whole list names nothing playable.
int playable_order(int pos) {
  bool wrapped = false;
  for (;;) {
    if (pos >= kOrderTableSize || order_table[pos] == kOrderEnd) {
      if (wrapped) return -1;
      wrapped = true;
      pos = 0;
      continue;
    }
    if (pattern_loaded(order_table[pos])) return pos;
    ++pos;
  }
}

void enter_order(int pos) {
  if (pos < 0) {
    cell_pointer = nullptr;  // nothing to play: the ticks only count
    return;
  }
  order_index = static_cast<std::uint16_t>(pos);
  current_pattern = order_table[pos];
  cell_pointer = pattern_table[current_pattern];
}

// A row with one or more marks raises one mark: the flag is a single pending
// mark. Marks are raised before the channels touch the card so that the mark
// falls at the same moment with sound and without.
void raise_sync_marks(const PatternCell* row) {
  for (int ch = 0; ch < kPatternChannels; ++ch) {
    if (row[ch].command != 255 && row[ch].info == kSyncInfo) {
      music_sync_flag = 1;
      music_tick_count = 0;
      pc::log_event("sync", {{"order", order_index}, {"row", current_row}});
      return;
    }
  }
}

void play_channel(std::uint8_t ch, const PatternCell& cell) {
  ChannelState& c = channel_state[ch];
  gus_select_voice(ch);
  if (cell.note != kNoteEmpty) {
    gus_write8(gf1::kVoiceControl, gf1::kStop);
    // A cut, and the note bytes with semitones 12..15 that name no note,
    // leave the voice stopped until the next note.
    if (cell.note == kNoteCut || (cell.note & 0x0F) >= 12) {
      c.active = 0;
    } else {
      // The pitch takes the C2 frequency of the instrument the channel held
      // before this cell: an instrument in the same cell only changes the
      // sample.
      c.frequency = note_pitch(cell.note, instrument_table[c.instrument].c2_frequency());
      c.volume = kLoudest;
      c.active = 1;
    }
  }
  // Index 31 stands for file instrument numbers above 31, which name no
  // record: such an instrument byte is passed over.
  if (cell.instrument < kMaxInstruments) {
    const Instrument& ins = instrument_table[cell.instrument];
    c.instrument = cell.instrument;
    c.looped = ins.looped();
    c.start = ins.dram_address();
    if (c.looped) {
      c.loop_start = c.start + ins.loop_begin();
      c.end = c.start + ins.loop_end();
    } else {
      c.loop_start = c.start;
      c.end = c.start + ins.length() - 1;
    }
    gus_write8(gf1::kVoiceControl, gf1::kStop);
    gus_set_addresses(c.start, c.loop_start, c.end);
  }
  if (cell.volume != 255) c.volume = cell.volume > kLoudest ? kLoudest : cell.volume;
  // An active channel is started again on every row, from where it stands.
  if (c.active)
    gus_start_voice(c.frequency, gus_volume_table[c.volume],
                    c.looped ? gf1::kPlayLooped : gf1::kPlayOnce);
}

void tick(bool with_card) {
  if (++tick_counter != ticks_per_row) return;
  tick_counter = 0;
  if (!playing || !cell_pointer) return;
  const PatternCell* row = cell_pointer;
  raise_sync_marks(row);
  if (with_card)
    for (std::uint8_t ch = 0; ch < kPatternChannels; ++ch) play_channel(ch, row[ch]);
  cell_pointer += kPatternChannels;
  if (++current_row == kPatternRows) {
    current_row = 0;
    enter_order(playable_order(order_index + 1));
  }
}

}  // namespace

void gus_tick() {
  tick(true);
}

void silent_tick() {
  tick(false);
}

void start_music(std::uint16_t order_position) {
  int end_mark = 0;
  while (end_mark < kOrderTableSize && order_table[end_mark] != kOrderEnd) ++end_mark;
  current_row = 0;
  order_index = 0;
  current_pattern = order_table[0];
  enter_order(playable_order(order_position < end_mark ? order_position : 0));
  for (ChannelState& c : channel_state) c = ChannelState{};
  tick_counter = 0;
  playing = 1;  // last: a tick never sees a half-set state
}

// The voices go on as they were: looped samples keep sounding.
void stop_music() {
  playing = 0;
}

void wait_music_sync() {
  pc::log_event("wait_sync_begin");
  while (!music_sync_flag) pc::idle();
  music_sync_flag = 0;
  pc::log_event("wait_sync_end");
}

void free_module() {
  const int count =
      module_header.pattern_count() < kMaxPatterns ? module_header.pattern_count() : kMaxPatterns;
  for (int i = 0; i < count; ++i) {
    if (pattern_table[i]) pc::farfree(pattern_table[i]);
    pattern_table[i] = nullptr;  // a second free_module finds nothing to free
  }
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  ticks_per_row = kFirstModuleTicksPerRow;
  playing = 0;
  music_sync_flag = 0;
  music_tick_count = 0;
  std::fill(std::begin(channel_state), std::end(channel_state), ChannelState{});
  order_index = 0;
  current_pattern = 0;
  current_row = 0;
  cell_pointer = nullptr;
  tick_counter = 0;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
