// GUS driver: the GF1 synthesiser by programmed I/O at the chosen base port.
#pragma once

#include <cstdint>

struct GusPorts {
  std::uint16_t mix_control;      // B
  std::uint16_t irq_status;       // B + 6
  std::uint16_t voice_select;     // B + 102h
  std::uint16_t register_select;  // B + 103h
  std::uint16_t data_low;         // B + 104h
  std::uint16_t data_high;        // B + 105h
  std::uint16_t dram_data;        // B + 107h
};
extern GusPorts gus_ports;  // the 220h values until gus_init

void gus_write8(std::uint8_t reg, std::uint8_t value);
void gus_write16(std::uint8_t reg, std::uint16_t value);
std::uint8_t gus_read8(std::uint8_t reg);
std::uint16_t gus_read16(std::uint8_t reg);
void gus_select_voice(std::uint8_t voice);
void gus_delay();
void gus_poke(std::uint32_t address, std::uint8_t value);
void gus_init(std::uint16_t base);
void gus_reset();
void gus_shutdown();
void gus_set_addresses(std::uint32_t start, std::uint32_t loop_start, std::uint32_t end);
void gus_start_voice(std::uint16_t frequency, std::uint16_t volume, std::uint8_t mode);
