// Little-endian fields, block alignment and whole-file output: what the file
// writers of this kit share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 or 32 bits of `v` at `at`, low byte first. The bytes
// must already be there.
void put16(Bytes& b, std::size_t at, std::uint32_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);

// Pads with zeros to a multiple of 16 bytes; returns the new size.
std::size_t align16(Bytes& b);

// Writes the whole file; false when it cannot be created or written.
bool write_file(const std::string& path, const Bytes& bytes);

}  // namespace formats
