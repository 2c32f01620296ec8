// GUS driver: register access, reset, DRAM upload and voice programming of the
// GF1, all by programmed I/O through the card's ports at the chosen base.
//
// Port map, relative to the base B:
//   B+0     mix control (write)        B+103h  register select
//   B+6     IRQ status (read)          B+104h  data low (16-bit data)
//   B+102h  voice select               B+105h  data high (8-bit registers)
//   B+107h  DRAM data
#include "music/gus.h"

#include "machine/pc.h"
#include "music/gf1_registers.h"

namespace {

constexpr std::uint8_t kFourteenVoices = 0xCD;  // bits 7..6 set, 14 - 1 in bits 5..0
constexpr std::uint16_t kQuietVolume = 28000;   // 6D60h
constexpr std::uint8_t kFastestRamp = 63;

GusPorts ports_for(std::uint16_t base) {
  return GusPorts{base,
                  static_cast<std::uint16_t>(base + 0x006),
                  static_cast<std::uint16_t>(base + 0x102),
                  static_cast<std::uint16_t>(base + 0x103),
                  static_cast<std::uint16_t>(base + 0x104),
                  static_cast<std::uint16_t>(base + 0x105),
                  static_cast<std::uint16_t>(base + 0x107)};
}

// Clears pending DMA, sampling and voice interrupt requests by reading them.
void clear_pending_requests() {
  gus_read8(gf1::kDmaControl);
  gus_read8(gf1::kSamplingControl);
  gus_read8(gf1::kReadIrqSource);
}

// The GF1 address register pair: bits 6..0 of the address in bits 15..9 of the
// low register (fraction zero), bits 19..7 in bits 12..0 of the high one.
std::uint16_t address_low(std::uint32_t a) {
  return static_cast<std::uint16_t>((a << 9) & 0xFE00);
}
constexpr std::uint16_t kDefaultBase = 0x220;  // until gus_init names the card's

std::uint16_t address_high(std::uint32_t a) {
  return static_cast<std::uint16_t>((a >> 7) & 0x1FFF);
}

}  // namespace

GusPorts gus_ports = ports_for(kDefaultBase);

void gus_write8(std::uint8_t reg, std::uint8_t value) {
  pc::outp(gus_ports.register_select, reg);
  pc::outp(gus_ports.data_high, value);
}

void gus_write16(std::uint8_t reg, std::uint16_t value) {
  pc::outp(gus_ports.register_select, reg);
  pc::outpw(gus_ports.data_low, value);
}

std::uint8_t gus_read8(std::uint8_t reg) {
  pc::outp(gus_ports.register_select, reg);
  return pc::inp(gus_ports.data_high);
}

std::uint16_t gus_read16(std::uint8_t reg) {
  pc::outp(gus_ports.register_select, reg);
  return pc::inpw(gus_ports.data_low);
}

void gus_select_voice(std::uint8_t voice) {
  pc::outp(gus_ports.voice_select, voice);
}

// The card needs a few bus cycles between some writes; six status reads are
// the wait, not a timed delay.
void gus_delay() {
  for (int i = 0; i < 6; ++i) pc::inp(gus_ports.irq_status);
}

void gus_poke(std::uint32_t address, std::uint8_t value) {
  gus_write16(gf1::kDramLow, static_cast<std::uint16_t>(address & 0xFFFF));
  gus_write8(gf1::kDramHigh, static_cast<std::uint8_t>((address >> 16) & 0x0F));
  pc::outp(gus_ports.dram_data, value);
}

void gus_init(std::uint16_t base) {
  gus_ports = ports_for(base);
  gus_reset();
  pc::outp(gus_ports.mix_control, gf1::kMixLineOutOn);
}

void gus_reset() {
  gus_write8(gf1::kReset, gf1::kResetHold);
  gus_delay();
  gus_write8(gf1::kReset, gf1::kResetRun);
  gus_delay();
  gus_write8(gf1::kDmaControl, 0);
  gus_write8(gf1::kTimerControl, 0);
  gus_write8(gf1::kSamplingControl, 0);
  gus_write8(gf1::kActiveVoices, kFourteenVoices);
  pc::inp(gus_ports.irq_status);
  clear_pending_requests();
  for (std::uint8_t v = 0; v < 32; ++v) {
    gus_select_voice(v);
    gus_write8(gf1::kVoiceControl, gf1::kStop);
    gus_write8(gf1::kRampControl, gf1::kStop);
  }
  clear_pending_requests();
  gus_write8(gf1::kReset, gf1::kResetRunDacIrq);
  // Only the 14 active voices get a ramp rate and the quiet level.
  for (std::uint8_t v = 0; v < 14; ++v) {
    gus_select_voice(v);
    gus_write8(gf1::kRampRate, kFastestRamp);
    gus_write16(gf1::kVolume, kQuietVolume);
  }
}

void gus_shutdown() {
  gus_reset();
  pc::outp(gus_ports.mix_control, gf1::kMixAllOff);
}

void gus_set_addresses(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end) {
  gus_write16(gf1::kCurrentLow, address_low(start));
  gus_write16(gf1::kCurrentHigh, address_high(start));
  gus_delay();
  gus_write16(gf1::kLoopStartLow, address_low(loop_start));
  gus_write16(gf1::kLoopStartHigh, address_high(loop_start));
  gus_delay();
  gus_write16(gf1::kEndLow, address_low(end));
  gus_write16(gf1::kEndHigh, address_high(end));
  gus_delay();
}

// Restarts the selected voice at a new pitch from wherever it stands, with a
// single volume ramp from its current volume to the target. The ramp registers
// take the lower bound as start, so the direction bit says which way to go.
void gus_start_voice(std::uint16_t frequency, std::uint16_t volume, std::uint8_t mode) {
  gus_write8(gf1::kRampControl, gf1::kStop);
  gus_write8(gf1::kVoiceControl, gf1::kStop);
  const std::uint16_t current = gus_read16(gf1::kReadVolume);
  std::uint8_t direction = gf1::kRampUp;
  std::uint16_t low = current;
  std::uint16_t high = volume;
  if (volume < current) {
    direction = gf1::kRampDown;
    low = volume;
    high = current;
  }
  gus_write16(gf1::kVolume, current);
  // 07h and 08h are 8-bit registers in the data high port: a 16-bit write
  // leaves the volume's high byte there as the ramp bound.
  gus_write16(gf1::kRampStart, low);
  gus_write16(gf1::kRampEnd, high);
  gus_write16(gf1::kFrequency, frequency);
  gus_write8(gf1::kVoiceControl, mode);
  gus_write8(gf1::kRampControl, direction);
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  gus_ports = ports_for(kDefaultBase);
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
