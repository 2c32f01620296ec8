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

namespace {

// GF1 register numbers (reads of the current volume and IRQ source use the
// read numbers 89h and 8Fh).
constexpr std::uint8_t kVoiceControl = 0x00;
constexpr std::uint8_t kFrequency = 0x01;
constexpr std::uint8_t kLoopStartHigh = 0x02;
constexpr std::uint8_t kLoopStartLow = 0x03;
constexpr std::uint8_t kEndHigh = 0x04;
constexpr std::uint8_t kEndLow = 0x05;
constexpr std::uint8_t kRampRate = 0x06;
constexpr std::uint8_t kRampStart = 0x07;
constexpr std::uint8_t kRampEnd = 0x08;
constexpr std::uint8_t kVolume = 0x09;
constexpr std::uint8_t kCurrentHigh = 0x0A;
constexpr std::uint8_t kCurrentLow = 0x0B;
constexpr std::uint8_t kRampControl = 0x0D;
constexpr std::uint8_t kActiveVoices = 0x0E;
constexpr std::uint8_t kDmaControl = 0x41;
constexpr std::uint8_t kDramLow = 0x43;
constexpr std::uint8_t kDramHigh = 0x44;
constexpr std::uint8_t kTimerControl = 0x45;
constexpr std::uint8_t kSamplingControl = 0x49;
constexpr std::uint8_t kReset = 0x4C;
constexpr std::uint8_t kReadVolume = 0x89;
constexpr std::uint8_t kReadIrqSource = 0x8F;

constexpr std::uint8_t kStop = 3;               // voice control / ramp control: stop
constexpr std::uint8_t kRampUp = 0x00;          // ramp once, increasing
constexpr std::uint8_t kRampDown = 0x40;        // ramp once, decreasing
constexpr std::uint8_t kFourteenVoices = 0xCD;  // bits 7..6 set, 14 - 1 in bits 5..0
constexpr std::uint16_t kQuietVolume = 28000;   // 6D60h
constexpr std::uint8_t kFastestRamp = 63;

constexpr std::uint8_t kMixLineOutOn = 0x01;  // line in off, line out on
constexpr std::uint8_t kMixAllOff = 0x03;     // line in and line out off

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
  gus_read8(kDmaControl);
  gus_read8(kSamplingControl);
  gus_read8(kReadIrqSource);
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
  gus_write16(kDramLow, static_cast<std::uint16_t>(address & 0xFFFF));
  gus_write8(kDramHigh, static_cast<std::uint8_t>((address >> 16) & 0x0F));
  pc::outp(gus_ports.dram_data, value);
}

void gus_init(std::uint16_t base) {
  gus_ports = ports_for(base);
  gus_reset();
  pc::outp(gus_ports.mix_control, kMixLineOutOn);
}

void gus_reset() {
  gus_write8(kReset, 0);  // hold the synthesiser in reset
  gus_delay();
  gus_write8(kReset, 1);  // release it
  gus_delay();
  gus_write8(kDmaControl, 0);
  gus_write8(kTimerControl, 0);
  gus_write8(kSamplingControl, 0);
  gus_write8(kActiveVoices, kFourteenVoices);
  pc::inp(gus_ports.irq_status);
  clear_pending_requests();
  for (std::uint8_t v = 0; v < 32; ++v) {
    gus_select_voice(v);
    gus_write8(kVoiceControl, kStop);
    gus_write8(kRampControl, kStop);
  }
  clear_pending_requests();
  gus_write8(kReset, 7);  // run, DAC output and master interrupt enabled
  // Only the 14 active voices get a ramp rate and the quiet level.
  for (std::uint8_t v = 0; v < 14; ++v) {
    gus_select_voice(v);
    gus_write8(kRampRate, kFastestRamp);
    gus_write16(kVolume, kQuietVolume);
  }
}

void gus_shutdown() {
  gus_reset();
  pc::outp(gus_ports.mix_control, kMixAllOff);
}

void gus_set_addresses(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end) {
  gus_write16(kCurrentLow, address_low(start));
  gus_write16(kCurrentHigh, address_high(start));
  gus_delay();
  gus_write16(kLoopStartLow, address_low(loop_start));
  gus_write16(kLoopStartHigh, address_high(loop_start));
  gus_delay();
  gus_write16(kEndLow, address_low(end));
  gus_write16(kEndHigh, address_high(end));
  gus_delay();
}

// Restarts the selected voice at a new pitch from wherever it stands, with a
// single volume ramp from its current volume to the target. The ramp registers
// take the lower bound as start, so the direction bit says which way to go.
void gus_start_voice(std::uint16_t frequency, std::uint16_t volume, std::uint8_t mode) {
  gus_write8(kRampControl, kStop);
  gus_write8(kVoiceControl, kStop);
  const std::uint16_t current = gus_read16(kReadVolume);
  std::uint8_t direction = kRampUp;
  std::uint16_t low = current;
  std::uint16_t high = volume;
  if (volume < current) {
    direction = kRampDown;
    low = volume;
    high = current;
  }
  gus_write16(kVolume, current);
  // 07h and 08h are 8-bit registers in the data high port: a 16-bit write
  // leaves the volume's high byte there as the ramp bound.
  gus_write16(kRampStart, low);
  gus_write16(kRampEnd, high);
  gus_write16(kFrequency, frequency);
  gus_write8(kVoiceControl, mode);
  gus_write8(kRampControl, direction);
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  gus_ports = ports_for(kDefaultBase);
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
