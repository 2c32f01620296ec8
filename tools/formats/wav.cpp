/*
 * Builds the fixed 44-byte header first, then file grows it and stores the samples behind it in
 * place.
 */
#include "formats/wav.h"

#include <algorithm>

namespace formats::wav {

Bytes header(std::uint32_t data_bytes, std::uint32_t rate_hz, std::uint16_t channels) {
  const std::uint32_t frame_bytes = 2u * channels;
  Bytes h(44, 0);
  std::copy_n("RIFF", 4, h.begin());
  // The RIFF size leaves out its own first 8 bytes, so 1000 bytes of data give 1036.
  put32(h, 4, 36 + data_bytes);
  std::copy_n("WAVEfmt ", 8, h.begin() + 8);
  put32(h, 16, 16);  // the fmt chunk's size
  put16(h, 20, 1);   // PCM
  put16(h, 22, channels);
  put32(h, 24, rate_hz);
  // Bytes a second: 44100 Hz in stereo is 44100 * 4 = 176400.
  put32(h, 28, rate_hz * frame_bytes);
  put16(h, 32, frame_bytes);
  put16(h, 34, 16);  // bits a sample
  std::copy_n("data", 4, h.begin() + 36);
  put32(h, 40, data_bytes);
  return h;
}

Bytes file(const std::vector<std::int16_t>& samples, std::uint32_t rate_hz,
           std::uint16_t channels) {
  Bytes out = header(static_cast<std::uint32_t>(2 * samples.size()), rate_hz, channels);
  // Room comes first, since put16 is given offsets inside the buffer.
  out.resize(44 + 2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    put16(out, 44 + 2 * i, static_cast<std::uint16_t>(samples[i]));
  return out;
}

}  // namespace formats::wav
