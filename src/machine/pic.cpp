// The interrupt controller (IRQ 0, the timer, is the only line in use) and
// the CPU's side of interrupts: the interrupt flag, the vector table and
// the delivery of a pending IRQ 0 between the program's operations.
//
// Port map:
//   20h  command: 20h (non-specific) or 60h (specific, IRQ 0) ends the
//        interrupt in service
//   21h  interrupt mask (IRQ 0 masked when bit 0 is set)
#include <algorithm>

#include "machine/internal.h"

namespace pc {

namespace {

enum Port : std::uint16_t { kCommand = 0x20, kMask = 0x21 };
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint8_t kSpecificEndOfIrq0 = 0x60;
constexpr int kIrq0Vector = 8;

bool if_flag = true;           // the CPU's interrupt flag
bool irq0_pending = false;     // a tick is waiting for delivery (several merge)
bool irq0_in_service = false;  // delivered, no end-of-interrupt yet
bool in_handler = false;
std::uint8_t mask = 0;
InterruptHandler vectors[256];
std::uint32_t bios_ticks = 0;

// The BIOS's own timer handler: advances the time-of-day count and ends the
// interrupt.
void bios_timer_handler() {
  ++bios_ticks;
  outp(kCommand, kEndOfInterrupt);
}

}  // namespace

namespace detail {

void pic_power_on() {
  if_flag = true;
  irq0_pending = irq0_in_service = in_handler = false;
  mask = 0;
  std::fill(std::begin(vectors), std::end(vectors), nullptr);
  vectors[kIrq0Vector] = bios_timer_handler;
  bios_ticks = 0;
}

void pic_raise_irq0() {
  irq0_pending = true;
}

void deliver_interrupts() {
  while (irq0_pending && if_flag && !irq0_in_service && !in_handler && !(mask & 1)) {
    irq0_pending = false;
    irq0_in_service = true;
    if_flag = false;
    in_handler = true;
    if (vectors[kIrq0Vector])
      vectors[kIrq0Vector]();
    else
      irq0_in_service = false;  // no handler: nothing would ever end it
    in_handler = false;
    if_flag = true;
  }
}

void pic_out(std::uint16_t port, std::uint8_t value) {
  if (port == kMask) {
    mask = value;
    return;
  }
  if (value == kEndOfInterrupt || value == kSpecificEndOfIrq0) irq0_in_service = false;
}

std::uint8_t pic_in(std::uint16_t port) {
  return port == kMask ? mask : 0;
}

}  // namespace detail

void cli() {
  if_flag = false;
}
void sti() {
  if_flag = true;
  detail::deliver_interrupts();
}
bool interrupts_enabled() {
  return if_flag;
}

InterruptHandler getvect(int vector) {
  return vectors[vector & 0xFF];
}
void setvect(int vector, InterruptHandler handler) {
  vectors[vector & 0xFF] = handler;
}
std::uint32_t bios_tick_count() {
  return bios_ticks;
}

}  // namespace pc
