// The two pictures of the bear that the slide show loads at its end and the
// zoom uses and frees: 64,000-byte far blocks, null while nobody holds them.
#pragma once

#include "platform/vga.h"

extern ScreenBuffer* bear_picture;  // the still of the bear, zt.001
extern ScreenBuffer* bear_cells;    // its 11 animation cells, zt.011
