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
#include "machine/gf1.h"
#include "machine/internal.h"

namespace pc {

namespace {

Nanos port_cost(std::uint16_t port) {
  return gf1_owns_port(port) ? cost::kGusPort : cost::kPort;
}

void trace(PortOp op, std::uint16_t port, std::uint16_t value) {
  Host& h = host();
  if (h.tracing()) h.port_access(now(), op, port, value);
}

void bus_out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x20 || port == 0x21)
    detail::pic_out(port, value);
  else if (port >= 0x40 && port <= 0x43)
    detail::pit_out(port, value);
  else if (detail::vga_owns_port(port))
    detail::vga_out(port, value);
  else if (gf1_owns_port(port))
    gf1_out8(port, value);
}

std::uint8_t bus_in(std::uint16_t port) {
  if (port == 0x20 || port == 0x21) return detail::pic_in(port);
  if (port >= 0x40 && port <= 0x43) return detail::pit_in(port);
  if (detail::vga_owns_port(port)) return detail::vga_in(port);
  if (gf1_owns_port(port)) return gf1_in8(port);
  return 0xFF;
}

}  // namespace

void outp(std::uint16_t port, std::uint8_t value) {
  spend(port_cost(port));
  trace(PortOp::Out8, port, value);
  bus_out(port, value);
}

void outpw(std::uint16_t port, std::uint16_t value) {
  spend(port_cost(port));
  trace(PortOp::Out16, port, value);
  bus_out(port, static_cast<std::uint8_t>(value));
  bus_out(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t inp(std::uint16_t port) {
  spend(port_cost(port));
  std::uint8_t value = bus_in(port);
  trace(PortOp::In8, port, value);
  return value;
}

std::uint16_t inpw(std::uint16_t port) {
  spend(port_cost(port));
  std::uint16_t value = bus_in(port);
  value |= static_cast<std::uint16_t>(bus_in(static_cast<std::uint16_t>(port + 1)) << 8);
  trace(PortOp::In16, port, value);
  return value;
}

void outsb(std::uint16_t port, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) outp(port, data[i]);
}

}  // namespace pc
