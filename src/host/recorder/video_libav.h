// A chunk of the video encoded in this process by ffmpeg's own libraries
// (libavcodec, libavformat), with the settings an ffmpeg would be given for
// it, so that the chunk is the same either way; what costs is gone: an
// ffmpeg started for every chunk and every frame copied through a pipe. The
// libraries are loaded only when a video is made, so that a run without
// one never pays their start. A plan that needs ffmpeg's filters, or a
// system without the libraries, goes through ffmpeg instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/shared/video_plan.h"

namespace host {

// True when the chunks of `plan` can be encoded here: its video arguments
// are only an encoder, its options and the pixels' aspect, and the
// libraries load and have that encoder. Loads them the first time (not thread-safe: ask before
// the encoders start).
bool encodes_in_process(const VideoPlan& plan);

class InProcessChunk {
 public:
  InProcessChunk();
  InProcessChunk(const InProcessChunk&) = delete;
  InProcessChunk& operator=(const InProcessChunk&) = delete;
  ~InProcessChunk();

  // Opens the encoder and the chunk's file (NUT) at `path`; false with the
  // reason. Needs encodes_in_process(plan).
  bool open(const VideoPlan& plan, const std::string& path, std::string* error);
  // Where the next picture goes: video_input_bytes(plan.input) bytes in the
  // plan's input format, kept from the picture before.
  std::uint8_t* picture();
  // Encodes the picture written there as the next frame.
  bool add(std::string* error);
  // Encodes what the encoder holds back and closes the file.
  bool finish(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace host
