// Loading the data files: PCX pictures into 320-wide buffers, and whole files
// into far memory. Loaders return 1 / a pointer on success and 0 / null on
// failure, and print nothing.
#pragma once

#include <cstdint>

#include "machine/pc.h"
#include "platform/vga.h"

int load_pcx(const char* name, ScreenBuffer* picture, Palette* palette);
int decode_pcx_line(pc::FileHandle file, std::uint8_t* row);
std::uint8_t* load_file(const char* name);
void free_file(std::uint8_t* block);
