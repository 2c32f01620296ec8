// Probes of the machine's state for the tests: video memory by plane, the
// DAC and VGA registers as they stand, the far heap's use and its faults.
#pragma once

#include <cstdint>

#include "machine/pc.h"

namespace pc {

// Plane p (0..3) byte at plane offset.
std::uint8_t vram_plane_byte(int plane, std::uint16_t offset);
// The DAC as it stands: 768 six-bit components.
const std::uint8_t* dac_colours();
// A VGA register as it stands.
std::uint8_t crtc_register(std::uint8_t index);
std::uint8_t sequencer_register(std::uint8_t index);

// Fault injection: the nth far allocation from now (1 = the next) fails; 0
// turns it off.
void heap_fail_nth(int n);
std::uint32_t heap_bytes_in_use();

}  // namespace pc
