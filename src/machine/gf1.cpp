// The GF1's ports and register file.
//
// Ports, relative to the card's base B:
//   B+0     mix control (write): bit 1 set turns line out off
//   B+6     IRQ status (read): nothing is ever pending here
//   B+102h  voice select, 0..31
//   B+103h  register select; the read numbers of the voice registers are 80h..8Fh
//   B+104h  data low: a 16-bit register's low byte, held until the high byte comes
//   B+105h  data high: a 16-bit register's high byte, or an 8-bit register
//   B+107h  DRAM data at the address in 43h/44h
//
// Every access first renders the audio owed up to the present virtual time,
// so a write takes effect on the exact sample and a read sees the voice as it
// stands.
#include "machine/gf1.h"

#include <algorithm>
#include <cstring>

#include "machine/gf1_state.h"

namespace pc::gf1 {

Card g_card;
std::uint8_t g_dram[kAddressSpace + kDramSpare];

namespace {

enum Port : std::uint16_t {
  kMixControl = 0x000,
  kIrqStatus = 0x006,
  kVoiceSelect = 0x102,
  kRegisterSelect = 0x103,
  kDataLow = 0x104,
  kDataHigh = 0x105,
  kDramData = 0x107,
};

enum Register : std::uint8_t {
  kVoiceControl = 0x00,
  kFrequency = 0x01,
  kLoopStartHigh = 0x02,
  kLoopStartLow = 0x03,
  kEndHigh = 0x04,
  kEndLow = 0x05,
  kRampRate = 0x06,
  kRampStart = 0x07,
  kRampEnd = 0x08,
  kVolume = 0x09,
  kPositionHigh = 0x0A,
  kPositionLow = 0x0B,
  kPan = 0x0C,
  kRampControl = 0x0D,
  kActiveVoices = 0x0E,
  kDramAddressLow = 0x43,
  kDramAddressHigh = 0x44,
  kReset = 0x4C,
  kReadVoiceBase = 0x80,  // 80h..8Fh read 00h..0Fh
  kIrqSource = 0x8F,
};

bool is_16bit_write(std::uint8_t reg) {
  switch (reg) {
    case kFrequency:
    case kLoopStartHigh:
    case kLoopStartLow:
    case kEndHigh:
    case kEndLow:
    case kVolume:
    case kPositionHigh:
    case kPositionLow:
    case kDramAddressLow:
      return true;
    default:
      return false;
  }
}

bool is_16bit_read(std::uint8_t reg) {
  return reg >= kReadVoiceBase && reg < kIrqSource &&
         is_16bit_write(static_cast<std::uint8_t>(reg - kReadVoiceBase));
}

Voice& selected_voice() {
  return g_card.voices[g_card.voice_select & (kVoices - 1)];
}

// High registers hold address bits 19..7 in bits 12..0, which are bits 28..16
// of a 20.9 position; low registers hold bits 6..0 and the fraction, which
// are its bits 15..0. Start and end keep four fraction bits.
std::uint32_t with_high(std::uint32_t pos_q9, std::uint16_t value) {
  return (pos_q9 & 0xFFFF) | (static_cast<std::uint32_t>(value & 0x1FFF) << 16);
}
std::uint32_t with_low(std::uint32_t pos_q9, std::uint16_t value, std::uint16_t keep) {
  return (pos_q9 & ~0xFFFFu) | (value & keep);
}
constexpr std::uint16_t kBoundFraction = 0xFFE0;  // address bits 6..0, fraction bits 8..5
constexpr std::uint16_t kFullFraction = 0xFFFF;

void write_register(std::uint8_t reg, std::uint16_t value) {
  Voice& v = selected_voice();
  const auto low8 = static_cast<std::uint8_t>(value);
  switch (reg) {
    case kVoiceControl:
      v.control = low8 & 0x7F;  // bit 7 is the card's own IRQ-pending status
      break;
    case kFrequency:
      v.frequency = value;
      break;
    case kLoopStartHigh:
      v.loop_start_q9 = with_high(v.loop_start_q9, value);
      break;
    case kLoopStartLow:
      v.loop_start_q9 = with_low(v.loop_start_q9, value, kBoundFraction);
      break;
    case kEndHigh:
      v.end_q9 = with_high(v.end_q9, value);
      break;
    case kEndLow:
      v.end_q9 = with_low(v.end_q9, value, kBoundFraction);
      break;
    case kRampRate:
      v.ramp_rate = low8;
      break;
    case kRampStart:
      v.ramp_start = low8;
      break;
    case kRampEnd:
      v.ramp_end = low8;
      break;
    case kVolume:
      v.volume_q9 = static_cast<std::uint32_t>(value >> 4) << 9;
      break;
    case kPositionHigh:
      v.pos_q9 = with_high(v.pos_q9, value);
      break;
    case kPositionLow:
      v.pos_q9 = with_low(v.pos_q9, value, kFullFraction);
      break;
    case kPan:
      v.pan = low8 & 0x0F;
      break;
    case kRampControl:
      v.ramp_control = low8 & 0x7F;
      break;
    case kActiveVoices: {
      g_card.active_voices_reg = low8;
      const int voices = std::clamp((low8 & 0x1F) + 1, kMinActiveVoices, kVoices);
      if (voices != g_card.active_voices) mixer_set_active_voices(voices);
      break;
    }
    case kDramAddressLow:
      g_card.dram_address = (g_card.dram_address & 0xF0000) | value;
      break;
    case kDramAddressHigh:
      g_card.dram_address = (g_card.dram_address & 0x0FFFF) | ((low8 & 0x0Fu) << 16);
      break;
    case kReset:
      g_card.reset = low8 & 0x07;
      break;
    default:
      // DMA (41h, 42h), timers (45h..48h), sampling (49h) and the rest: this
      // card never raises an interrupt or moves data by itself.
      break;
  }
}

std::uint16_t read_register(std::uint8_t reg) {
  const Voice& v = selected_voice();
  switch (reg) {
    case kReadVoiceBase + kVoiceControl:
      return v.control;
    case kReadVoiceBase + kFrequency:
      return v.frequency;
    case kReadVoiceBase + kLoopStartHigh:
      return (v.loop_start_q9 >> 16) & 0x1FFF;
    case kReadVoiceBase + kLoopStartLow:
      return v.loop_start_q9 & kBoundFraction;
    case kReadVoiceBase + kEndHigh:
      return (v.end_q9 >> 16) & 0x1FFF;
    case kReadVoiceBase + kEndLow:
      return v.end_q9 & kBoundFraction;
    case kReadVoiceBase + kRampRate:
      return v.ramp_rate;
    case kReadVoiceBase + kRampStart:
      return v.ramp_start;
    case kReadVoiceBase + kRampEnd:
      return v.ramp_end;
    case kReadVoiceBase + kVolume:
      return static_cast<std::uint16_t>((v.volume_q9 >> 9) << 4);
    case kReadVoiceBase + kPositionHigh:
      return (v.pos_q9 >> 16) & 0x1FFF;
    case kReadVoiceBase + kPositionLow:
      return v.pos_q9 & 0xFFFF;
    case kReadVoiceBase + kPan:
      return v.pan;
    case kReadVoiceBase + kRampControl:
      return v.ramp_control;
    case kReadVoiceBase + kActiveVoices:
      return g_card.active_voices_reg;
    case kReset:
      return g_card.reset;
    default:
      return 0;  // DMA 41h, sampling 49h, IRQ source 8Fh: nothing pending
  }
}

std::uint8_t dram_read() {
  const std::uint32_t a = g_card.dram_address;
  return a < kDramSize ? g_dram[a] : 0;
}

void dram_write(std::uint8_t value) {
  const std::uint32_t a = g_card.dram_address;
  if (a < kDramSize) g_dram[a] = value;  // above the fitted 512 KB the write is lost
}

}  // namespace
}  // namespace pc::gf1

namespace pc {

using namespace gf1;

void gf1_power_on() {
  const std::uint16_t base = g_card.base;  // a jumper: survives power-on
  g_card = Card{};
  g_card.base = base;
  std::memset(g_dram, 0, sizeof g_dram);
  voice_tables_init();
  mixer_power_on();
}

void gf1_set_card_base(std::uint16_t base) {
  g_card.base = base;
}

bool gf1_owns_port(std::uint16_t port) {
  return owns_offset(port_offset(port));
}

void gf1::port_write(std::uint16_t offset, std::uint8_t value) {
  mixer_catch_up();
  g_card.read_high_valid = false;
  switch (offset) {
    case kMixControl:
      g_card.mix_control = value;
      break;
    case kVoiceSelect:
      g_card.voice_select = value & (kVoices - 1);
      break;
    case kRegisterSelect:
      g_card.register_select = value;
      break;
    case kDataLow:
      g_card.data_low = value;
      break;
    case kDataHigh: {
      const std::uint8_t reg = g_card.register_select;
      if (is_16bit_write(reg))
        write_register(reg, static_cast<std::uint16_t>(value << 8 | g_card.data_low));
      else
        write_register(reg, value);
      break;
    }
    case kDramData:
      dram_write(value);
      break;
    default:
      break;
  }
}

std::uint8_t gf1::port_read(std::uint16_t offset) {
  mixer_catch_up();
  const std::uint8_t reg = g_card.register_select;
  const bool latched = g_card.read_high_valid;
  g_card.read_high_valid = false;
  switch (offset) {
    case kIrqStatus:
      return 0;
    case kVoiceSelect:
      return g_card.voice_select;
    case kRegisterSelect:
      return reg;
    case kDataLow: {
      // A 16-bit read is low byte then high byte; the high byte comes from
      // the same moment as the low one.
      const std::uint16_t value = read_register(reg);
      g_card.read_high = static_cast<std::uint8_t>(value >> 8);
      g_card.read_high_valid = is_16bit_read(reg);
      return static_cast<std::uint8_t>(value);
    }
    case kDataHigh: {
      if (latched) return g_card.read_high;
      const std::uint16_t value = read_register(reg);
      return static_cast<std::uint8_t>(is_16bit_read(reg) ? value >> 8 : value);
    }
    case kDramData:
      return dram_read();
    default:
      return 0xFF;  // nothing else answers on this card
  }
}

void gf1_out8(std::uint16_t port, std::uint8_t value) {
  const std::uint16_t offset = port_offset(port);
  if (owns_offset(offset)) port_write(offset, value);
}

std::uint8_t gf1_in8(std::uint16_t port) {
  const std::uint16_t offset = port_offset(port);
  return owns_offset(offset) ? port_read(offset) : 0xFF;
}

std::uint8_t gf1_dram_byte(std::uint32_t address) {
  return address < kDramSize ? g_dram[address] : 0;
}

bool gf1_voice_stopped(int voice) {
  mixer_catch_up();
  return g_card.voices[voice & (kVoices - 1)].control & (kVoiceStopped | kVoiceStop);
}

void gf1_set_vector_mixing(bool on) {
  voice_set_vector_mixing(on);
}

}  // namespace pc
