// What a video profile asks of ffmpeg: the container, the encoders, the
// raw picture fed in and the rates, all timed by the display's dot clock.
#pragma once

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "host/shared/options.h"
#include "host/shared/video_input.h"
#include "machine/frame.h"
#include "machine/vga_timing.h"

namespace host {

// The display's dot clock and the dots of one frame (800 a line, 449 lines):
// a frame lasts 359,200 / 25,175,000 s, about 70.086 a second. The video's
// frame rate and its containers' time scale are this ratio, reduced.
constexpr std::int64_t kDotClockHz = 25'175'000;
constexpr std::int64_t kDotsPerFrame = pc::vga::kDotsPerFrame;
constexpr std::int64_t kFrameRateNumerator = kDotClockHz / std::gcd(kDotClockHz, kDotsPerFrame);
constexpr std::int64_t kFrameRateDenominator = kDotsPerFrame / std::gcd(kDotClockHz, kDotsPerFrame);
// The display's frame rate as ffmpeg reads it, "125875/1796".
std::string video_frame_rate();
// The share profile's rate: what video sites show.
constexpr int kShareFrameRate = 60;

struct VideoPlan {
  std::string muxer;                    // ffmpeg's name of the container
  std::vector<std::string> encoders;    // the encoders it needs, as `ffmpeg -encoders` lists them
  std::vector<std::string> video_args;  // after the input: filters, codec, quality
  std::vector<std::string> audio_args;  // codec and rate of the sound's part file (NUT)
  // The sound's codec in the file asked for when it differs from the part
  // file's (ALAC, which NUT cannot hold); empty: the part file's, copied.
  std::vector<std::string> join_audio_args;
  std::vector<std::string> join_args;  // extra arguments of the join (e.g. +faststart)
  using Input = VideoInput;
  Input input = Input::Yuv420Doubled;
  int input_width = pc::kFrameWidth;
  int input_height = pc::kFrameHeight;
  std::string rate = video_frame_rate();  // frames a second, as ffmpeg reads it
  bool resample_to_60 = false;            // share: frame n is what is on screen at n/60 s
  int chunk_frames = 256;                 // output frames a chunk
};

// The plan for this profile, size and file name; false with the reason when
// the combination cannot be made (an extension no profile writes, WebM for
// the archive). The command line asks it too, so a bad name stops the run
// before it starts.
bool plan_video(VideoProfile profile, int lines, const std::string& path, VideoPlan* plan,
                std::string* error);
// The first encoder of the plan missing from `ffmpeg -encoders` output.
std::string missing_encoder(const VideoPlan& plan, const std::string& encoders_list);

}  // namespace host
