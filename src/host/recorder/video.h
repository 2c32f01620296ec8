// The video of a run, made by ffmpeg. The frame stream is cut into chunks of
// a few seconds; each chunk is encoded by an encoder of its own (in this
// process with ffmpeg's libraries where the profile allows, else an ffmpeg
// started for it), as many side by side as there are cores, so that
// encoders which cannot use the cores by themselves still keep them busy. Every chunk starts with a
// keyframe, and the chunks are joined without encoding them again. The
// sound is encoded beside the picture by one more ffmpeg, and the join puts
// the two into the file asked for. Until then everything lives in a folder
// of part files next to it, so an unfinished video never replaces a
// finished one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/recorder/subprocess.h"
#include "host/shared/options.h"
#include "host/shared/video_input.h"
#include "host/shared/video_plan.h"
#include "machine/host.h"

namespace host {

// The ffmpeg that encodes one chunk of the picture: raw frames of the plan's
// input from `input` (a path, or pipe:0) into the NUT file `output`.
std::vector<std::string> ffmpeg_chunk_args(const VideoPlan& plan, const std::string& input,
                                           const std::string& output);

class VideoEncoder {
 public:
  VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  ~VideoEncoder();

  // Checks that ffmpeg can make the profile, removes the part files of an
  // earlier unfinished run, and starts the sound encoder; false with the
  // reason on failure. Nothing of the run has happened yet.
  bool open(const std::string& path, VideoProfile profile, int lines, std::string* error);
  bool is_open() const { return open_; }
  // The video starts at virtual time `t` (a seek's target): its first
  // frame is the one on screen then, and its time 0 is `t`, as the sound's.
  // Before any frame.
  void start_at(pc::Nanos t);
  // Displayed frame `number` (counted from power-on, as the machine does).
  // Frames before the start are only remembered: the last of them is on
  // screen at the start.
  void frame(const pc::Frame& f, std::uint64_t number);
  void audio(const std::int16_t* lr, std::size_t frames);
  // False once anything has failed (an encoder gone, disk full).
  bool ok() const;
  std::string error() const;

  // Progress while the encoders finish: frames encoded and frames in all.
  using EncodeProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
  // Finishes the file, the run having ended at virtual time `end`; false
  // with the reason if anything failed, the part files removed either way.
  // `abandon` is asked now and then: when it says yes, the encoders are
  // stopped and no file is made.
  bool close(pc::Nanos end, const EncodeProgress& progress, const std::function<bool()>& abandon,
             std::string* error);

 private:
  // A chunk's frames; a frame equal to the one before is shared, not copied
  // (stills, and the share profile's repeats).
  struct Chunk {
    int index = 0;
    std::vector<std::shared_ptr<const pc::Frame>> frames;
  };
  void emit(const std::shared_ptr<const pc::Frame>& f);
  std::shared_ptr<const pc::Frame> keep(const pc::Frame& f);
  void submit();
  void worker();
  void worker_done();
  bool encode_chunk(const Chunk& c);
  bool encode_chunk_here(const Chunk& c);
  std::string chunk_path(int index) const;
  void fail(const std::string& message);
  std::string stall_message() const;
  void stop_children();
  void remove_parts();
  bool join(std::string* error);

  bool open_ = false;
  std::string path_;
  std::string parts_dir_;
  VideoPlan plan_;
  bool in_process_ = false;  // the chunks are encoded here, not by ffmpegs

  // The picture: chunks waiting for a worker, and the workers.
  std::unique_ptr<Chunk> current_;
  int next_chunk_ = 0;
  std::uint64_t frames_out_ = 0;           // frames handed to chunks
  pc::Nanos start_ = 0;                    // the virtual time of the video's time 0
  std::int64_t start_dots_ = 0;            // the same in dots of the dot clock
  std::uint64_t first_ = 0;                // the frame on screen at start_: video frame 0
  std::shared_ptr<const pc::Frame> last_;  // the latest frame: on screen now
  std::vector<std::thread> workers_;
  int workers_left_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Chunk>> queue_;
  std::size_t max_queued_ = 1;
  bool no_more_chunks_ = false;
  bool stopping_ = false;
  std::vector<pid_t> running_;  // encoders now running, to stop on abandon
  std::vector<std::uint64_t> chunk_sizes_;
  std::atomic<std::uint64_t> frames_encoded_{0};
  StallWatch stall_;  // the encoders, once a signal asked the run to end
  std::string error_;

  // The sound: raw samples into a pipe of its own encoder.
  pid_t sound_pid_ = -1;
  int sound_pipe_ = -1;
  std::uint64_t sound_frames_ = 0;
  std::vector<std::uint8_t> sound_buffer_;
};

}  // namespace host
