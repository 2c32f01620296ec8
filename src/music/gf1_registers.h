// The GF1's register numbers and the control values that the driver and the
// player write into them.
#pragma once

#include <cstdint>

namespace gf1 {

// Voice registers (of the voice in the voice-select port), written by these
// numbers; the current volume and the IRQ source are read at 89h and 8Fh.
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
constexpr std::uint8_t kReadVolume = 0x89;
constexpr std::uint8_t kReadIrqSource = 0x8F;

// Global registers.
constexpr std::uint8_t kDmaControl = 0x41;
constexpr std::uint8_t kDramLow = 0x43;
constexpr std::uint8_t kDramHigh = 0x44;
constexpr std::uint8_t kTimerControl = 0x45;
constexpr std::uint8_t kSamplingControl = 0x49;
constexpr std::uint8_t kReset = 0x4C;

// Voice control and ramp control: bit 0 stopped, bit 1 stop; bit 3 loops the
// voice, bit 6 runs the ramp downwards. Zero plays once, or ramps once up.
constexpr std::uint8_t kStop = 0x03;
constexpr std::uint8_t kPlayOnce = 0x00;
constexpr std::uint8_t kPlayLooped = 0x08;
constexpr std::uint8_t kRampUp = 0x00;
constexpr std::uint8_t kRampDown = 0x40;

// Reset register: held in reset, running, and running with the DAC output and
// the master interrupt enabled.
constexpr std::uint8_t kResetHold = 0x00;
constexpr std::uint8_t kResetRun = 0x01;
constexpr std::uint8_t kResetRunDacIrq = 0x07;

// Mix control port (the base port itself): line in off with line out on, or both off.
constexpr std::uint8_t kMixLineOutOn = 0x01;
constexpr std::uint8_t kMixAllOff = 0x03;

}  // namespace gf1
