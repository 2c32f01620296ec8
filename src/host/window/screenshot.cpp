#include "host/window/screenshot.h"

#include <cstdio>
#include <filesystem>

#include "host/recorder/picture.h"

namespace host {

std::string save_screenshot(const pc::Frame& f, std::uint64_t number, bool four_three,
                            std::string* error) {
  const char* kind = four_three ? "-4x3" : "";
  std::string name;
  std::error_code ec;
  for (int n = 1; n < 1000 && name.empty(); ++n) {
    char buf[64];
    if (n == 1)
      std::snprintf(buf, sizeof buf, "cobaltrune-%06llu%s.png",
                    static_cast<unsigned long long>(number), kind);
    else
      std::snprintf(buf, sizeof buf, "cobaltrune-%06llu%s-%d.png",
                    static_cast<unsigned long long>(number), kind, n);
    if (!std::filesystem::exists(buf, ec) && !ec) name = buf;
  }
  if (name.empty()) {
    *error = "no free name for the screenshot of frame " + std::to_string(number);
    return "";
  }
  bool saved;
  if (four_three) {
    const std::vector<std::uint8_t> rgb = frame_to_rgb_scaled(f, kShotWidth, kShotHeight);
    saved = write_png(name, rgb.data(), kShotWidth, kShotHeight, error);
  } else {
    const Picture p = frame_picture(f);
    saved = write_png(name, p.rgb.data(), p.width, p.height, error);
  }
  return saved ? name : "";
}

}  // namespace host
