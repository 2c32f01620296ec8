// The DAC, the VGA's colour table of 256 six-bit red, green, blue entries.
//
// Port map:
//   3C6h  pel mask
//   3C7h  read index (restarts the component count)
//   3C8h  write index (restarts the component count)
//   3C9h  data: red, green, blue in turn; the index advances after blue
#include "machine/internal.h"
#include "machine/vga_state.h"

namespace pc {

namespace vga {

Dac dac;

void dac_out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C6:
      dac.pel_mask = value;
      break;
    case 0x3C7:
      dac.read_index = value;
      dac.read_component = 0;
      break;
    case 0x3C8:
      dac.write_index = value;
      dac.write_component = 0;
      break;
    case 0x3C9: {
      // A component written as it stands changes nothing shown: no row is
      // read for it, and a frame that took only such writes is untouched.
      std::uint8_t& component = dac.colours[3 * dac.write_index + dac.write_component];
      if (component != (value & 0x3F)) {
        detail::dac_will_change();
        component = value & 0x3F;
      }
      if (++dac.write_component == 3) {
        dac.write_component = 0;
        ++dac.write_index;
      }
      break;
    }
    default:
      break;
  }
}

std::uint8_t dac_in(std::uint16_t port) {
  switch (port) {
    case 0x3C6:
      return dac.pel_mask;
    case 0x3C8:
      return dac.write_index;
    case 0x3C9: {
      std::uint8_t v = dac.colours[3 * dac.read_index + dac.read_component];
      if (++dac.read_component == 3) {
        dac.read_component = 0;
        ++dac.read_index;
      }
      return v;
    }
    default:
      return 0xFF;
  }
}

namespace {
// The 16 standard colours of the BIOS.
constexpr std::uint8_t kStandard[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
    {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
    {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
    {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
constexpr std::uint8_t kGreyRamp[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                        28, 32, 36, 40, 45, 50, 56, 63};
}  // namespace

// Mode 13h: the standard colours, a grey ramp, the rest black (the demo loads
// its own palettes before anything is seen). Mode 0Dh: DAC 0..7 and 16..23
// hold the 16 standard colours, which its attribute palette maps to colours
// 0..15, repeated over DAC 0..63. Text mode: the EGA's 64 colours (rgbRGB).
void dac_load_defaults(std::uint8_t mode) {
  for (auto& c : dac.colours) c = 0;
  for (int i = 0; i < 256; ++i) {
    std::uint8_t* c = &dac.colours[3 * i];
    if (mode == 0x13) {
      if (i < 16)
        for (int k = 0; k < 3; ++k) c[k] = kStandard[i][k];
      else if (i < 32)
        for (int k = 0; k < 3; ++k) c[k] = kGreyRamp[i - 16];
    } else if (mode == 0x0D) {
      if (i < 64)
        for (int k = 0; k < 3; ++k) c[k] = kStandard[(i & 7) | ((i & 0x10) ? 8 : 0)][k];
    } else if (i < 64) {
      c[0] = static_cast<std::uint8_t>(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
      c[1] = static_cast<std::uint8_t>(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
      c[2] = static_cast<std::uint8_t>((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
    }
  }
  dac.write_index = dac.read_index = 0;
  dac.write_component = dac.read_component = 0;
  dac.pel_mask = 0xFF;
}

}  // namespace vga

const std::uint8_t* dac_colours() {
  return vga::dac.colours;
}

}  // namespace pc
