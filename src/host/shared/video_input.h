// The raw pictures the video's encoders read: each displayed frame as one
// of a few pixel formats, each row in the colours it was drawn with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/frame.h"

namespace host {

enum class VideoInput {
  Yuv420Doubled,  // each pixel a 2x2 block of 4:2:0 (BT.601), 640x400
  Yuv444Doubled,  // each pixel a 2x2 block of 4:4:4 (BT.709), 640x400
  Bgr0,           // 32-bit BGR, 320x200
};

// ffmpeg's name of the format (its -pixel_format).
const char* video_pixel_format(VideoInput input);
// The size of one frame in the format (the plans need it where the
// formats are not built), and its bytes.
constexpr int video_input_width(VideoInput input) {
  return input == VideoInput::Bgr0 ? pc::kFrameWidth : 2 * pc::kFrameWidth;
}
constexpr int video_input_height(VideoInput input) {
  return input == VideoInput::Bgr0 ? pc::kFrameHeight : 2 * pc::kFrameHeight;
}
std::size_t video_input_bytes(VideoInput input);
// Frame `f` in the format into `out` (video_input_bytes of it). The text
// screen (720x400) fills the same frame, each pixel of it the mean of the
// text screen's under it (720 columns into 640 or 320), so that the glyphs
// keep their strokes. Returns the bytes written.
std::size_t frame_to_video_input(const pc::Frame& f, VideoInput input, std::uint8_t* out);

}  // namespace host
