// The I/O port bus: every access costs its time, is traced when the host
// asks for it, and reaches the device that answers at that port.
//
// Port map:
//   20h, 21h     interrupt controller            (pic.cpp)
//   40h..43h     interval timer                  (pit.cpp)
//   3C0h..3DFh   VGA                             (vga_ports.cpp)
//   B+0..B+Fh,   GF1 synthesiser at its base B   (gf1*.cpp)
//   B+100h..10Fh
// Nothing else answers: writes are lost, reads give FFh as on an empty bus.
#include "machine/gf1_state.h"
#include "machine/internal.h"

namespace pc {

namespace {

// Who answers at a port, decoded once an access: the GF1 first, since the
// music's register writes and sample uploads are most of the bus's traffic.
enum class Device : std::uint8_t { None, Gf1, Vga, Pic, Pit };

inline Device device_at(std::uint16_t port) {
  if (gf1::owns_offset(gf1::port_offset(port))) return Device::Gf1;
  if (detail::vga_owns_port(port)) return Device::Vga;
  if (port == 0x20 || port == 0x21) return Device::Pic;
  if (port >= 0x40 && port <= 0x43) return Device::Pit;
  return Device::None;
}

inline Nanos port_cost(Device d) {
  switch (d) {
    case Device::Gf1:
      return detail::g_cost.gus_port;
    case Device::Vga:
      return detail::g_cost.vga_port;
    default:
      return detail::g_cost.board_port;
  }
}

inline void trace(PortOp op, std::uint16_t port, std::uint16_t value) {
  Host& h = host();
  if (h.trace) [[unlikely]]
    h.port_access(now(), op, port, value);
}

inline void bus_out(Device d, std::uint16_t port, std::uint8_t value) {
  switch (d) {
    case Device::Gf1:
      gf1::port_write(gf1::port_offset(port), value);
      break;
    case Device::Vga:
      detail::vga_out(port, value);
      break;
    case Device::Pic:
      detail::pic_out(port, value);
      break;
    case Device::Pit:
      detail::pit_out(port, value);
      break;
    case Device::None:
      break;
  }
}

inline std::uint8_t bus_in(Device d, std::uint16_t port) {
  switch (d) {
    case Device::Gf1:
      return gf1::port_read(gf1::port_offset(port));
    case Device::Vga:
      return detail::vga_in(port);
    case Device::Pic:
      return detail::pic_in(port);
    case Device::Pit:
      return detail::pit_in(port);
    case Device::None:
      break;
  }
  return 0xFF;
}

std::uint16_t next_port(std::uint16_t port) {
  return static_cast<std::uint16_t>(port + 1);
}

}  // namespace

void outp(std::uint16_t port, std::uint8_t value) {
  const Device d = device_at(port);
  spend(port_cost(d));
  trace(PortOp::Out8, port, value);
  bus_out(d, port, value);
}

void outpw(std::uint16_t port, std::uint16_t value) {
  const Device d = device_at(port);
  spend(port_cost(d));
  trace(PortOp::Out16, port, value);
  bus_out(d, port, static_cast<std::uint8_t>(value));
  bus_out(device_at(next_port(port)), next_port(port), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t inp(std::uint16_t port) {
  const Device d = device_at(port);
  spend(port_cost(d));
  std::uint8_t value = bus_in(d, port);
  trace(PortOp::In8, port, value);
  return value;
}

std::uint16_t inpw(std::uint16_t port) {
  const Device d = device_at(port);
  spend(port_cost(d));
  std::uint16_t value = bus_in(d, port);
  value |= static_cast<std::uint16_t>(bus_in(device_at(next_port(port)), next_port(port)) << 8);
  trace(PortOp::In16, port, value);
  return value;
}

void outsb(std::uint16_t port, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) outp(port, data[i]);
}

}  // namespace pc
