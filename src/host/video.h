// The video of a run, made by ffmpeg: the frames go through a pipe into an
// H.264 encoder while the sound is kept aside; at the end one more ffmpeg
// call puts the two together into the file asked for. Two steps keep the
// program from ever waiting on ffmpeg's reading order of two pipes.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/outputs.h"
#include "machine/host.h"

namespace host {

// The display's own frame rate, 25,175,000 / 359,200 frames a second
// (about 70.086), as a reduced fraction for ffmpeg.
constexpr const char* kVideoFrameRate = "125875/1796";

// The full path of `program` on PATH, or empty.
std::string find_program(const char* program);

// Runs a program with these arguments and waits for it; its stdout goes to
// /dev/null. Returns the exit status, or -1 if it could not start.
int run_and_wait(const std::vector<std::string>& args);

class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();

  // Starts the encoder; false with the reason when ffmpeg is missing or the
  // files cannot be made.
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return pid_ > 0; }
  void frame(const pc::Frame& f);
  void audio(const std::int16_t* lr, std::size_t frames) { sound_.write(lr, frames); }
  // False once a write has failed (ffmpeg gone, disk full).
  bool ok() const { return error_.empty() && sound_.file().ok(); }
  std::string error() const { return error_.empty() ? sound_.file().error() : error_; }
  // Finishes the file; false with the reason if anything failed.
  bool close(std::string* error);

 private:
  void abandon();
  std::string path_;
  std::string picture_path_;  // the encoded frames, before the sound is added
  std::string sound_path_;    // raw 16-bit stereo
  WavWriter sound_;
  std::string ffmpeg_;
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::string error_;
};

}  // namespace host
