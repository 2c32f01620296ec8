// Scripted key presses for headless runs: "12.5:space,61:right,90:esc".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pc.h"

namespace host {

// A key as the BIOS buffer holds it: ASCII code and scan code. Extended keys
// (cursor and function keys) have ASCII 0.
struct BiosKey {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
};

struct ScriptedKey {
  pc::Nanos t = 0;  // virtual time of the press
  BiosKey key;
};

// Key names: a single letter (case kept) or digit, space, enter, esc, tab,
// backspace, up, down, left, right, f1..f10. Names are case-insensitive.
std::optional<BiosKey> key_by_name(std::string_view name);

// Seconds as a decimal number ("90", "12.5", "0.001") to nanoseconds; at
// most nine decimals, no sign, no exponent.
std::optional<pc::Nanos> parse_seconds(std::string_view text);

// Parses a comma-separated list of TIME:KEY entries, appending to `out` in
// time order (entries at the same time keep their order). On error returns
// false and says why in `error`.
bool parse_key_script(std::string_view list, std::vector<ScriptedKey>* out, std::string* error);

}  // namespace host
