// Key names and the --keys list.
#include "host/shared/key_script.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

// Scan codes of the US keyboard, row by row.
constexpr std::string_view kLetters = "qwertyuiopasdfghjklzxcvbnm";
constexpr std::uint8_t kLetterScan[26] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                          0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                          0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};

struct NamedKey {
  std::string_view name;
  BiosKey key;
};
constexpr NamedKey kNamed[] = {
    {"space", {' ', 0x39}},   {"enter", {'\r', 0x1C}}, {"esc", {27, 0x01}}, {"tab", {'\t', 0x0F}},
    {"backspace", {8, 0x0E}}, {"up", {0, 0x48}},       {"down", {0, 0x50}}, {"left", {0, 0x4B}},
    {"right", {0, 0x4D}},     {"f1", {0, 0x3B}},       {"f2", {0, 0x3C}},   {"f3", {0, 0x3D}},
    {"f4", {0, 0x3E}},        {"f5", {0, 0x3F}},       {"f6", {0, 0x40}},   {"f7", {0, 0x41}},
    {"f8", {0, 0x42}},        {"f9", {0, 0x43}},       {"f10", {0, 0x44}},
};

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q.append(1, '\'').append(s).append(1, '\'');
  return q;
}

}  // namespace

std::optional<BiosKey> key_by_name(std::string_view name) {
  if (name.size() == 1) {
    char c = name[0];
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::size_t i = kLetters.find(l); l >= 'a' && l <= 'z' && i != std::string_view::npos)
      return BiosKey{static_cast<std::uint8_t>(c), kLetterScan[i]};
    if (c >= '1' && c <= '9')
      return BiosKey{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c - '1' + 2)};
    if (c == '0') return BiosKey{'0', 0x0B};
    return std::nullopt;
  }
  std::string l = lower(name);
  if (l == "escape") l = "esc";
  if (l == "return") l = "enter";
  for (const NamedKey& k : kNamed)
    if (k.name == l) return k.key;
  return std::nullopt;
}

std::optional<pc::Nanos> parse_seconds(std::string_view text) {
  std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && frac.empty()) return std::nullopt;
  if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
  if (whole.size() > 9 || frac.size() > 9) return std::nullopt;  // beyond 31 years or 1 ns
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(whole) || !digits(frac)) return std::nullopt;
  pc::Nanos ns = 0;
  for (char c : whole) ns = ns * 10 + (c - '0');
  ns *= 1000000000;
  pc::Nanos scale = 100000000;
  for (char c : frac) {
    ns += (c - '0') * scale;
    scale /= 10;
  }
  return ns;
}

bool parse_key_script(std::string_view list, std::vector<ScriptedKey>* out, std::string* error) {
  std::vector<ScriptedKey> keys;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view entry = list.substr(pos, comma - pos);
    std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) {
      *error = quoted(entry) + " is not TIME:KEY";
      return false;
    }
    std::optional<pc::Nanos> t = parse_seconds(entry.substr(0, colon));
    if (!t) {
      *error = quoted(entry.substr(0, colon)) + " is not a time in seconds";
      return false;
    }
    std::optional<BiosKey> key = key_by_name(entry.substr(colon + 1));
    if (!key) {
      *error = "unknown key " + quoted(entry.substr(colon + 1));
      return false;
    }
    keys.push_back({*t, *key});
    pos = comma + 1;
  }
  out->insert(out->end(), keys.begin(), keys.end());
  std::stable_sort(out->begin(), out->end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.t < b.t; });
  return true;
}

}  // namespace host
