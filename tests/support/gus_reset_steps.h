// gus_reset as the card sees it: one table of its register accesses, which
// the driver's test compares with the port trace and the card's tests play
// on the machine to reset the card as the driver does.
#pragma once

#include <cstdint>
#include <span>

namespace card_test {

struct ResetStep {
  enum class Op { Write8, Write16, Read8, Status, Delay } op;
  std::uint8_t reg = 0;
  std::uint16_t value = 0;
  // More than 0: the step is made for each voice 0 .. voices - 1, selected
  // first; neighbouring steps with the same count share one pass over them.
  int voices = 0;
};

using Op = ResetStep::Op;
// Reset held, then released, each followed by the driver's delay (six
// reads of the status port); DMA, timer and sampling control cleared; 14
// active voices; pending interrupts read away; every voice stopped, its
// volume ramp too; again; the card running with its DACs and interrupts on;
// the 14 voices' ramps at full rate and their volume at 28000.
constexpr ResetStep kGusReset[] = {
    {Op::Write8, 0x4C, 0},
    {Op::Delay},
    {Op::Write8, 0x4C, 1},
    {Op::Delay},
    {Op::Write8, 0x41, 0},
    {Op::Write8, 0x45, 0},
    {Op::Write8, 0x49, 0},
    {Op::Write8, 0x0E, 0xCD},
    {Op::Status},
    {Op::Read8, 0x41},
    {Op::Read8, 0x49},
    {Op::Read8, 0x8F},
    {Op::Write8, 0x00, 3, 32},
    {Op::Write8, 0x0D, 3, 32},
    {Op::Read8, 0x41},
    {Op::Read8, 0x49},
    {Op::Read8, 0x8F},
    {Op::Write8, 0x4C, 7},
    {Op::Write8, 0x06, 63, 14},
    {Op::Write16, 0x09, 28000, 14},
};

// Plays the steps on `card`, which has select(voice), write8(reg, value),
// write16(reg, value), read8(reg), status() and delay().
template <class Card>
void play_reset(Card& card, std::span<const ResetStep> steps = kGusReset) {
  auto one = [&card](const ResetStep& s) {
    switch (s.op) {
      case Op::Write8:
        card.write8(s.reg, static_cast<std::uint8_t>(s.value));
        break;
      case Op::Write16:
        card.write16(s.reg, s.value);
        break;
      case Op::Read8:
        card.read8(s.reg);
        break;
      case Op::Status:
        card.status();
        break;
      case Op::Delay:
        card.delay();
        break;
    }
  };
  for (std::size_t i = 0; i < steps.size();) {
    std::size_t end = i + 1;
    if (steps[i].voices > 0)
      while (end < steps.size() && steps[end].voices == steps[i].voices) ++end;
    if (steps[i].voices == 0) {
      one(steps[i]);
    } else {
      for (int v = 0; v < steps[i].voices; ++v) {
        card.select(v);
        for (std::size_t k = i; k < end; ++k) one(steps[k]);
      }
    }
    i = end;
  }
}

}  // namespace card_test
