// The raw pictures the video's encoders read: each displayed frame as one
// of a few pixel formats, each row in the colours it was drawn with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/frame.h"

namespace host {

enum class VideoInput {
  Yuv420Doubled,  // each pixel a 2x2 block of 4:2:0 (BT.601), 640x400
  Yuv444Bt709,    // 4:4:4 (BT.709), 320x200
  Bgr0,           // 32-bit BGR, 320x200
};

// ffmpeg's name of the format (its -pixel_format).
const char* video_pixel_format(VideoInput input);
// The bytes of one frame in the format.
std::size_t video_input_bytes(VideoInput input);
// Frame `f` in the format into `out` (video_input_bytes of it); a text
// screen (720x400) is scaled to 320x200 by nearest neighbour first. Returns
// the bytes written.
std::size_t frame_to_video_input(const pc::Frame& f, VideoInput input, std::uint8_t* out);

}  // namespace host
