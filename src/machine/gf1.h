// The Gravis UltraSound's GF1 synthesiser, as the machine's port bus sees it.
//
// The card sits at one base port (jumpered, 220h by default). The port bus
// offers it every access; it answers only its own ports, so a program that
// writes to another base reaches nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "machine/control.h"
#include "machine/pc.h"

namespace pc {

void gf1_power_on();  // all voices stopped, held in reset, DRAM cleared
// gf1_set_card_base, the card's jumpers, is the hosts' (control.h).

// True when the port belongs to the card at its base (B+0..B+Fh, B+100h..B+10Fh).
bool gf1_owns_port(std::uint16_t port);
void gf1_out8(std::uint16_t port, std::uint8_t value);
std::uint8_t gf1_in8(std::uint16_t port);

// Renders the audio owed up to virtual time t into the card's output queue.
void gf1_render_until(Nanos t);
// Takes up to max_frames rendered stereo frames at 44.1 kHz (interleaved
// left/right) out of the queue; returns how many were taken.
std::size_t gf1_take_audio(std::int16_t* lr, std::size_t max_frames);
// The rendered frames in the queue, interleaved, in place (valid until the
// next render or drop), and dropping the first `frames` of them once used.
std::span<const std::int16_t> gf1_queued_audio();
void gf1_drop_audio(std::size_t frames);

// Inspection for tests.
std::uint8_t gf1_dram_byte(std::uint32_t address);
bool gf1_voice_stopped(int voice);
// The mixer's vector path (eight samples at a time, where the processor has
// AVX2) is on from power-on; tests turn it off to compare it with the plain
// one, which must give the same output.
void gf1_set_vector_mixing(bool on);

}  // namespace pc
