// The GF1's internal state, shared by its register file (gf1.cpp), its
// voices (gf1_voice.cpp) and its mixer (gf1_mixer.cpp).
#pragma once

#include <cstdint>

#include "machine/pc.h"

namespace pc::gf1 {

constexpr int kVoices = 32;
constexpr int kMinActiveVoices = 14;
constexpr std::uint32_t kAddressSpace = 1u << 20;  // 20 address lines
constexpr std::uint32_t kDramSize = 512 * 1024;    // fitted; 80000h and up reads 0

// Voice control 00h.
constexpr std::uint8_t kVoiceStopped = 0x01;  // set by the card at a one-shot end
constexpr std::uint8_t kVoiceStop = 0x02;
constexpr std::uint8_t kVoiceLoop = 0x08;

// Volume ramp control 0Dh.
constexpr std::uint8_t kRampStopped = 0x01;
constexpr std::uint8_t kRampStop = 0x02;
constexpr std::uint8_t kRampLoop = 0x08;
constexpr std::uint8_t kRampBidirectional = 0x10;
constexpr std::uint8_t kRampDown = 0x40;

// Reset 4Ch.
constexpr std::uint8_t kResetRun = 0x01;
constexpr std::uint8_t kResetDac = 0x02;

// Mix control, base + 0.
constexpr std::uint8_t kMixLineOutOff = 0x02;

struct Voice {
  std::uint8_t control = kVoiceStopped | kVoiceStop;  // 00h
  std::uint16_t frequency = 0;                        // 01h: step = (value >> 1) / 512
  // Positions are address << 9 | fraction (20.9 fixed point).
  std::uint32_t loop_start_q9 = 0;  // 02h/03h
  std::uint32_t end_q9 = 0;         // 04h/05h
  std::uint32_t pos_q9 = 0;         // 0Ah/0Bh
  // Volume: the 12-bit exponent:mantissa value << 9, the low 9 bits the
  // ramp's fraction (the slowest ramp adds 1/512 of a step a sample).
  std::uint32_t volume_q9 = 0;                           // 09h
  std::uint8_t ramp_rate = 0;                            // 06h: bits 5..0 increment, 7..6 range
  std::uint8_t ramp_start = 0;                           // 07h: top 8 bits of the lower bound
  std::uint8_t ramp_end = 0;                             // 08h: top 8 bits of the upper bound
  std::uint8_t ramp_control = kRampStopped | kRampStop;  // 0Dh
  std::uint8_t pan = 7;                                  // 0Ch: 0 left .. 15 right
};

struct Card {
  std::uint16_t base = 0x220;
  std::uint8_t voice_select = 0;     // base + 102h
  std::uint8_t register_select = 0;  // base + 103h
  std::uint8_t data_low = 0;         // low byte of a 16-bit write, until the high byte comes
  std::uint8_t read_high = 0;        // high byte of the 16-bit value read at base + 104h
  bool read_high_valid = false;
  std::uint32_t dram_address = 0;   // 43h/44h
  std::uint8_t reset = 0;           // 4Ch
  std::uint8_t mix_control = 0x03;  // line out off until the program turns it on
  std::uint8_t active_voices_reg = 0xCD;
  int active_voices = 14;  // 14..32: the output rate is 617,400 / active_voices
  Voice voices[kVoices];
};

extern Card g_card;
// Spare bytes after the address space, always 0: interpolation reads a + 1,
// and the vector mixer loads sixteen bytes at an address up to 19 bytes
// past the last (for positions past a run's end, whose samples it drops).
constexpr std::uint32_t kDramSpare = 48;
extern std::uint8_t g_dram[kAddressSpace + kDramSpare];

// The card's port at offset (port - base) from its base, as the port bus
// decodes it: B+0..B+Fh and B+100h..B+10Fh answer.
inline bool owns_offset(std::uint16_t offset) {
  return offset <= 0x0F || (offset >= 0x100 && offset <= 0x10F);
}
inline std::uint16_t port_offset(std::uint16_t port) {
  return static_cast<std::uint16_t>(port - g_card.base);
}
// An access to one of the card's own ports, by its offset.
void port_write(std::uint16_t offset, std::uint8_t value);
std::uint8_t port_read(std::uint16_t offset);

// Mixer (gf1_mixer.cpp).
void mixer_power_on();
// Virtual time from which another host frame is owed.
extern Nanos g_mixer_due;
void mixer_render_owed();
inline void mixer_catch_up() {  // renders everything owed up to pc::now()
  if (pc::now() >= g_mixer_due) mixer_render_owed();
}
void mixer_set_active_voices(int voices);

// Voices (gf1_voice.cpp): adds n output samples of one voice into l and r
// (16-bit scale) and advances it. A stopped voice stands still but sounds
// at its position and volume; its ramp runs on.
void voice_render(Voice& v, std::int32_t* l, std::int32_t* r, int n);
void voice_tables_init();
// Whether voice_render mixes eight samples at a time (where the processor
// can); the output is the same either way.
void voice_set_vector_mixing(bool on);

}  // namespace pc::gf1
