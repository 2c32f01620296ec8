// WAV files of 16-bit PCM.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/bytes.h"

namespace formats::wav {

// The 44-byte header of `data_bytes` of 16-bit samples.
Bytes header(std::uint32_t data_bytes, std::uint32_t rate_hz = 44100, std::uint16_t channels = 2);

// Header and samples (interleaved, stored low byte first).
Bytes file(const std::vector<std::int16_t>& samples, std::uint32_t rate_hz = 44100,
           std::uint16_t channels = 2);

}  // namespace formats::wav
