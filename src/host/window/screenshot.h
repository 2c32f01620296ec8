// The window's screenshots: the frame on screen as a PNG in the current
// folder, at the picture's own size (320x200, the text screen 720x400) or at
// 4:3 (1600x1200, every pixel of the picture a whole block), named by the
// frame's number as the page names its own.
#pragma once

#include <cstdint>
#include <string>

#include "machine/frame.h"

namespace host {

// Saves `f`, frame `number`; returns the file's name, or "" with the reason
// in `error`. A name taken already (another run's) gets "-2", "-3", ...
std::string save_screenshot(const pc::Frame& f, std::uint64_t number, bool four_three,
                            std::string* error);

}  // namespace host
