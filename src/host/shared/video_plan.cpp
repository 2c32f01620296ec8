// What each video profile asks of ffmpeg.
#include "host/shared/video_plan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace host {

namespace {

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

std::string video_frame_rate() {
  return std::to_string(kFrameRateNumerator) + "/" + std::to_string(kFrameRateDenominator);
}

bool plan_video(VideoProfile profile, int lines, const std::string& path, VideoPlan* plan,
                std::string* error) {
  VideoPlan p;
  std::string ext = lower_extension(path);
  // "out/.mp4" is a hidden name with no extension, not a video file's name.
  const std::string name = std::filesystem::path(path).filename().string();
  if (ext.empty() && name.size() > 1 && name[0] == '.' && name.find('.', 1) == std::string::npos) {
    *error = "--video '" + path + "' needs a name before its " + name;
    return false;
  }
  bool webm = ext == ".webm";
  if (ext == ".mp4" || ext == ".m4v")
    p.muxer = "mp4";
  else if (ext == ".mov")
    p.muxer = "mov";
  else if (ext == ".mkv")
    p.muxer = "matroska";
  else if (webm)
    p.muxer = "webm";
  else {
    *error = "--video '" + path + "' needs to end in .mp4, .mkv, .mov or .webm";
    return false;
  }
  // The display's rate needs a time scale of its own to give every frame
  // its exact time.
  if (p.muxer == "mp4" || p.muxer == "mov")
    p.join_args = {"-movflags", "+faststart", "-video_track_timescale",
                   profile == VideoProfile::Share ? std::to_string(kShareFrameRate)
                                                  : std::to_string(kFrameRateNumerator)};
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"};
  const std::vector<std::string> vp9 = {"-c:v",      "libvpx-vp9", "-crf",      "20",
                                        "-b:v",      "0",          "-deadline", "realtime",
                                        "-cpu-used", "8",          "-row-mt",   "1"};
  switch (profile) {
    case VideoProfile::Native:
      // 320x200 doubled to 640x400, each pixel 5:6 wide:tall, giving 4:3.
      p.input = VideoPlan::Input::Yuv420Doubled;
      p.video_args = webm ? vp9 : h264;
      p.video_args.insert(p.video_args.end(), {"-vf", "setsar=5/6"});
      p.encoders = {webm ? "libvpx-vp9" : "libx264", webm ? "libopus" : "aac"};
      p.audio_args = {"-c:a", webm ? "libopus" : "aac", "-b:a", webm ? "160k" : "192k"};
      break;
    case VideoProfile::Share: {
      // 4:3 at `lines`: the largest whole multiple of the pixels that fits
      // by nearest neighbour, then a smooth filter to the size, so edges stay
      // crisp and every source pixel has the same size within one pixel.
      int height = lines, width = lines * 4 / 3;
      int up_x = width / pc::kFrameWidth, up_y = height / pc::kFrameHeight;
      char filter[200];
      std::snprintf(filter, sizeof filter,
                    "scale=%d:%d:flags=neighbor,scale=%d:%d:flags=bilinear,format=yuv420p,setsar=1",
                    up_x * pc::kFrameWidth, up_y * pc::kFrameHeight, width, height);
      // From the doubled picture (where the text screen fits), whose pixels
      // keep the source's 2x2 blocks through the whole multiple.
      p.input = VideoPlan::Input::Yuv444Doubled;
      p.rate = std::to_string(kShareFrameRate);
      p.resample_to_60 = true;
      p.chunk_frames = 2 * kShareFrameRate;  // slow to encode: start-up costs little
      p.video_args = webm ? vp9 : h264;
      p.video_args.insert(p.video_args.end(),
                          {"-vf", filter, "-colorspace", "bt709", "-color_primaries", "bt709",
                           "-color_trc", "bt709", "-color_range", "tv"});
      p.encoders = {webm ? "libvpx-vp9" : "libx264", webm ? "libopus" : "aac"};
      p.audio_args = {"-c:a", webm ? "libopus" : "aac", "-b:a", "192k"};
      break;
    }
    case VideoProfile::Archive:
      if (webm) {
        *error = "--video-profile archive needs .mkv, .mp4 or .mov ('" + path +
                 "': WebM holds no lossless sound)";
        return false;
      }
      p.input = VideoPlan::Input::Bgr0;
      p.chunk_frames = 1024;
      if (p.muxer == "matroska") {
        p.video_args = {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slicecrc", "1"};
        p.encoders = {"ffv1", "flac"};
        p.audio_args = {"-c:a", "flac"};
      } else {
        p.video_args = {"-c:v", "libx264rgb", "-preset", "veryfast", "-qp", "0"};
        // NUT holds no ALAC: the sound waits as plain samples and the join
        // turns it into ALAC. (Waiting in FLAC, the join's decoder would
        // complain of the empty packet FLAC ends a NUT stream with.)
        p.encoders = {"libx264rgb", "alac"};
        p.audio_args = {"-c:a", "pcm_s16le"};
        p.join_audio_args = {"-c:a", "alac"};
      }
      p.video_args.insert(p.video_args.end(), {"-vf", "setsar=5/6"});
      break;
  }
  p.input_width = video_input_width(p.input);
  p.input_height = video_input_height(p.input);
  *plan = p;
  return true;
}

std::string missing_encoder(const VideoPlan& plan, const std::string& encoders_list) {
  // Lines such as " V....D libx264   libx264 H.264 / AVC ...": the name is
  // the second word.
  std::vector<std::string> have;
  std::istringstream in(encoders_list);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string flags, name;
    if (words >> flags >> name) have.push_back(name);
  }
  for (const std::string& e : plan.encoders)
    if (std::find(have.begin(), have.end(), e) == have.end()) return e;
  return {};
}

}  // namespace host
