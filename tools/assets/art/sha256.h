// SHA-256 of a byte string, as lowercase hexadecimal; used to check that the
// data files come out the same on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace art {

std::string sha256_hex(const std::uint8_t* data, std::size_t size);

}  // namespace art
