// The ffmpeg encoders of --video: the frames cut into chunks, encoded side
// by side, and joined with the sound.
#include "host/recorder/video.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/recorder/interrupt.h"
#include "host/recorder/outputs.h"
#include "host/recorder/video_libav.h"
#include "machine/vga_timing.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// The cores this process may run on (taskset narrows them).
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

const char* profile_name(VideoProfile p) {
  switch (p) {
    case VideoProfile::Native:
      return "native";
    case VideoProfile::Share:
      return "share";
    case VideoProfile::Archive:
      return "archive";
  }
  return "?";
}

// Is `name` one of the part files this encoder makes?
bool is_part_file(const std::string& name) {
  return (name.rfind("chunk-", 0) == 0 && name.size() > 10 &&
          name.substr(name.size() - 4) == ".nut") ||
         name == "sound.nut" || name == "chunks.txt" || name == "joined";
}

// Why `ffmpeg -encoders` gave no list: not there, not runnable, or what it
// said when it failed.
std::string ffmpeg_probe_problem(const ProgramAnswer& probe) {
  if (!probe.started) {
    // A program on PATH that cannot start (its interpreter or a library
    // gone) fails with "no such file" too: it is installed, but broken.
    const std::string found = program_on_path("ffmpeg");
    if (found.empty())
      return "--video needs ffmpeg, which is not installed (on Debian: apt-get install ffmpeg)";
    return "cannot start ffmpeg ('" + found + "'): " + std::strerror(probe.start_errno);
  }
  if (probe.stalled) return "ffmpeg stalled when asked what it can encode ('ffmpeg -encoders')";
  std::string said;
  for (std::size_t at = 0; at < probe.err.size();) {
    std::size_t end = probe.err.find('\n', at);
    if (end == std::string::npos) end = probe.err.size();
    if (end > at) said = probe.err.substr(at, end - at);  // its last line
    at = end + 1;
  }
  std::string problem = "ffmpeg does not run: 'ffmpeg -encoders' ";
  problem += probe.status > 128 ? "was killed by signal " + std::to_string(probe.status - 128)
                                : "ended with exit " + std::to_string(probe.status);
  return said.empty() ? problem : problem + ": " + said;
}

}  // namespace

std::vector<std::string> ffmpeg_chunk_args(const VideoPlan& plan, const std::string& input,
                                           const std::string& output) {
  char size[32];
  std::snprintf(size, sizeof size, "%dx%d", plan.input_width, plan.input_height);
  std::vector<std::string> args = {
      "ffmpeg",      "-hide_banner", "-loglevel",  "error",         "-nostats",
      "-y",          "-f",           "rawvideo",   "-pixel_format", video_pixel_format(plan.input),
      "-video_size", size,           "-framerate", plan.rate,       "-i",
      input};
  args.insert(args.end(), plan.video_args.begin(), plan.video_args.end());
  // One thread an encoder: the chunks keep every core busy side by side.
  args.insert(args.end(), {"-threads", "1", "-f", "nut", output});
  return args;
}

VideoEncoder::~VideoEncoder() {
  if (!open_) return;
  std::string ignored;
  close(
      0, [](std::uint64_t, std::uint64_t) {}, [] { return true; }, &ignored);
}

std::string VideoEncoder::stall_message() const {
  char grace[16];
  std::snprintf(grace, sizeof grace, "%.1f", static_cast<double>(StallWatch::kGraceMs) / 1000);
  return std::string("ffmpeg stalled (it took nothing for ") + grace +
         " s after the signal): it was ended, and the video '" + path_ + "' is not made";
}

std::string VideoEncoder::chunk_path(int index) const {
  char name[32];
  std::snprintf(name, sizeof name, "/chunk-%05d.nut", index);
  return parts_dir_ + name;
}

void VideoEncoder::remove_parts() {
  std::error_code ec;
  if (!fs::is_directory(parts_dir_, ec)) return;
  for (const auto& entry : fs::directory_iterator(parts_dir_, ec))
    if (is_part_file(entry.path().filename().string())) fs::remove(entry.path(), ec);
  fs::remove(parts_dir_, ec);  // only when empty: nothing of anyone else's goes
}

bool VideoEncoder::open(const std::string& path, VideoProfile profile, int lines,
                        std::string* error) {
  if (!plan_video(profile, lines, path, &plan_, error)) return false;
  const ProgramAnswer probe = run_for_output({"ffmpeg", "-hide_banner", "-encoders"});
  if (!probe.ok()) {
    *error = ffmpeg_probe_problem(probe);
    return false;
  }
  if (std::string missing = missing_encoder(plan_, probe.out); !missing.empty()) {
    *error = std::string("--video-profile ") + profile_name(profile) + " for '" + path +
             "' needs ffmpeg's encoder " + missing + ", which the installed ffmpeg lacks";
    return false;
  }
  path_ = path;
  parts_dir_ = path + ".parts";
  // Part files left by a run that never finished go first.
  remove_parts();
  // The part files' folder goes beside the video, in a folder that is there.
  if (std::string problem = parent_folder_problem(path); !problem.empty()) {
    *error = "cannot create '" + path + "': " + problem;
    return false;
  }
  if (!make_dir(parts_dir_, error)) return false;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                   "-f",     "s16le",        "-ar",       "44100", "-ac",      "2",
                                   "-i",     "pipe:0"};
  args.insert(args.end(), plan_.audio_args.begin(), plan_.audio_args.end());
  args.insert(args.end(), {"-f", "nut", parts_dir_ + "/sound.nut"});
  sound_pid_ = spawn_program(args, fds[0]);
  ::close(fds[0]);
  if (sound_pid_ < 0) {
    ::close(fds[1]);
    remove_parts();
    *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  sound_pipe_ = fds[1];
  stall_.moved();
  set_non_blocking(sound_pipe_);

  in_process_ = encodes_in_process(plan_);
  int workers = usable_cores();
  // Two waiting chunks keep every worker fed: the demo makes frames far
  // faster than any encoder takes them.
  max_queued_ = 2;
  workers_left_ = workers;
  for (int i = 0; i < workers; ++i)
    workers_.emplace_back([this] {
      worker();
      worker_done();
    });
  open_ = true;
  return true;
}

// The first failure stops every encoder: the video cannot be made any more.
void VideoEncoder::fail(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = message;
  }
  stop_children();
}

bool VideoEncoder::ok() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_.empty();
}

std::string VideoEncoder::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::shared_ptr<const pc::Frame> VideoEncoder::keep(const pc::Frame& f) {
  if (last_ && *last_ == f) return last_;
  return std::make_shared<const pc::Frame>(f);
}

void VideoEncoder::start_at(pc::Nanos t) {
  start_ = std::max<pc::Nanos>(t, 0);
  start_dots_ = pc::vga::ns_to_dots(start_);
  first_ = static_cast<std::uint64_t>(start_dots_ / kDotsPerFrame);
}

void VideoEncoder::frame(const pc::Frame& f, std::uint64_t number) {
  if (!open_) return;
  std::shared_ptr<const pc::Frame> kept = keep(f);
  // Before the first retrace the screen already shows what the first frame
  // does (the banner): the video starts on it. So does a seeked video when
  // no frame before its start was seen.
  if (!last_) last_ = kept;
  if (number < first_) {  // before the start: on screen at it, if the last
    last_ = std::move(kept);
    return;
  }
  // Frame `number` is on screen from its first visible line, at number x
  // kDotsPerFrame dots of the dot clock.
  if (!plan_.resample_to_60) {
    // Video frame n is frame first_ + n; from power-on, frame 0 is the
    // screen before the first one.
    while (first_ + frames_out_ < number) emit(last_);
    emit(kept);
  } else {
    // Output frame n shows the frame on screen at start_ + n/60 s: the one
    // before this while that comes before this one's time, that is while
    // start_dots_ x 60 + n x kDotClockHz < number x kDotsPerFrame x 60.
    constexpr auto kDotClock = static_cast<std::uint64_t>(kDotClockHz);
    constexpr auto kDotsPerShareFrame = static_cast<std::uint64_t>(kDotsPerFrame * kShareFrameRate);
    const auto start = static_cast<std::uint64_t>(start_dots_) * kShareFrameRate;
    while (start + frames_out_ * kDotClock < number * kDotsPerShareFrame) emit(last_);
  }
  last_ = std::move(kept);
}

void VideoEncoder::emit(const std::shared_ptr<const pc::Frame>& f) {
  if (!current_) {
    current_ = std::make_unique<Chunk>();
    current_->index = next_chunk_++;
    current_->frames.reserve(static_cast<std::size_t>(plan_.chunk_frames));
  }
  current_->frames.push_back(f);
  ++frames_out_;
  if (current_->frames.size() >= static_cast<std::size_t>(plan_.chunk_frames)) submit();
}

void VideoEncoder::submit() {
  if (!current_ || current_->frames.empty()) return;
  chunk_sizes_.push_back(current_->frames.size());
  std::unique_lock<std::mutex> lock(mutex_);
  // The demo runs far ahead of the encoders: it waits here, which bounds
  // the frames held in memory. (An encoder that stops reading is found by
  // the worker writing to it, which then stops them all.)
  changed_.wait(lock, [this] { return queue_.size() < max_queued_ || stopping_; });
  if (!stopping_) queue_.push_back(std::move(current_));
  current_.reset();
  changed_.notify_all();
}

void VideoEncoder::worker() {
  for (;;) {
    std::unique_ptr<Chunk> chunk;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || no_more_chunks_ || stopping_; });
      if (stopping_ || queue_.empty()) return;
      chunk = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    if (!encode_chunk(*chunk)) return;
  }
}

void VideoEncoder::worker_done() {
  std::lock_guard<std::mutex> lock(mutex_);
  --workers_left_;
  changed_.notify_all();
}

bool VideoEncoder::encode_chunk(const Chunk& c) {
  if (in_process_) return encode_chunk_here(c);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fail(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    return false;
  }
  const std::vector<std::string> args = ffmpeg_chunk_args(plan_, "pipe:0", chunk_path(c.index));
  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      ::close(fds[0]);
      ::close(fds[1]);
      return false;
    }
    pid = spawn_program(args, fds[0]);
    if (pid > 0) running_.push_back(pid);
  }
  stall_.moved();
  int spawn_errno = errno;
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    fail(std::string("cannot start ffmpeg: ") + std::strerror(spawn_errno));
    return false;
  }
  set_non_blocking(fds[1]);
  std::vector<std::uint8_t> buffer(video_input_bytes(plan_.input));
  bool written = true;
  // A frame held on screen comes again as the same frame: the buffer still
  // holds it, converted.
  const pc::Frame* converted = nullptr;
  std::size_t n = 0;
  for (const std::shared_ptr<const pc::Frame>& f : c.frames) {
    if (f.get() != converted) {
      n = frame_to_video_input(*f, plan_.input, buffer.data());
      converted = f.get();
    }
    if (!write_watched(fds[1], buffer.data(), n, &stall_)) {
      written = false;
      break;
    }
    ++frames_encoded_;
  }
  ::close(fds[1]);
  // An encoder that stalled is ended, so that the wait for it ends.
  if (!written && stall_.stalled()) fail(stall_message());
  int status = wait_for_program(pid);
  bool stopping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.erase(std::find(running_.begin(), running_.end(), pid));
    stopping = stopping_;
  }
  if (stopping) return false;
  if (!written || status != 0) {
    fail("ffmpeg could not encode the frames for '" + path_ + "' (exit " + std::to_string(status) +
         "; its message is above)");
    return false;
  }
  return true;
}

bool VideoEncoder::encode_chunk_here(const Chunk& c) {
  auto stopping = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  };
  InProcessChunk chunk;
  std::string why;
  bool done = chunk.open(plan_, chunk_path(c.index), &why);
  // A frame held on screen comes again as the same frame: the encoder's
  // picture still holds it, converted.
  const pc::Frame* converted = nullptr;
  for (std::size_t i = 0; done && i < c.frames.size(); ++i) {
    if (stopping()) return false;
    const pc::Frame* f = c.frames[i].get();
    std::uint8_t* picture = chunk.picture();
    if (!picture) {
      why = "out of memory for the video's frames";
      done = false;
      break;
    }
    if (f != converted) {
      frame_to_video_input(*f, plan_.input, picture);
      converted = f;
    }
    done = chunk.add(&why);
    ++frames_encoded_;
    stall_.moved();
  }
  if (done) done = chunk.finish(&why);
  if (stopping()) return false;
  if (!done) {
    fail("ffmpeg's libraries could not encode the frames for '" + path_ + "': " + why);
    return false;
  }
  return true;
}

void VideoEncoder::audio(const std::int16_t* lr, std::size_t frames) {
  if (sound_pipe_ < 0 || frames == 0) return;
  // ffmpeg reads little-endian samples.
  sound_buffer_.resize(frames * 4);
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    auto v = static_cast<std::uint16_t>(lr[i]);
    sound_buffer_[2 * i] = static_cast<std::uint8_t>(v);
    sound_buffer_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  if (!write_watched(sound_pipe_, sound_buffer_.data(), sound_buffer_.size(), &stall_)) {
    fail(stall_.stalled()
             ? stall_message()
             : "ffmpeg stopped taking the sound for '" + path_ + "' (its message is above)");
    ::close(sound_pipe_);
    sound_pipe_ = -1;
    return;
  }
  sound_frames_ += frames;
}

void VideoEncoder::stop_children() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  for (pid_t pid : running_) kill_program(pid);
  if (sound_pid_ > 0) kill_program(sound_pid_);
  changed_.notify_all();
}

bool VideoEncoder::join(std::string* error) {
  std::string list = parts_dir_ + "/chunks.txt";
  {
    std::FILE* f = std::fopen(list.c_str(), "w");
    if (!f) {
      *error = "cannot create '" + list + "': " + std::strerror(errno);
      return false;
    }
    // Each chunk's length in microseconds, rounded so that the sum up to
    // every join stays within half a microsecond of the exact time: every
    // frame keeps its own time across the joins.
    std::uint64_t frames = 0;
    long long start_us = 0;
    for (std::size_t i = 0; i < chunk_sizes_.size(); ++i) {
      frames += chunk_sizes_[i];
      double end = plan_.resample_to_60 ? static_cast<double>(frames) * 1e6 / kShareFrameRate
                                        : static_cast<double>(frames) *
                                              (1e6 * kFrameRateDenominator) / kFrameRateNumerator;
      long long end_us = std::llround(end);
      long long us = end_us - start_us;
      start_us = end_us;
      std::fprintf(f, "file 'chunk-%05zu.nut'\nduration %lld.%06lld\n", i, us / 1000000,
                   us % 1000000);
    }
    if (std::fclose(f) != 0) {
      *error = "cannot write '" + list + "': " + std::strerror(errno);
      return false;
    }
  }
  std::string joined = parts_dir_ + "/joined";
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                   "-y",     "-f",           "concat",    "-i",    list};
  bool sound = sound_frames_ > 0;
  if (sound)
    args.insert(args.end(), {"-i", parts_dir_ + "/sound.nut", "-map", "0:v", "-map", "1:a"});
  args.insert(args.end(), {"-c", "copy"});
  if (sound) args.insert(args.end(), plan_.join_audio_args.begin(), plan_.join_audio_args.end());
  args.insert(args.end(), plan_.join_args.begin(), plan_.join_args.end());
  args.insert(args.end(), {"-f", plan_.muxer, joined});
  pid_t pid = spawn_program(args);
  // The join reads the part files, not the run: it is given up only when
  // the video is abandoned (a third signal).
  int status = pid > 0 ? wait_for_program(pid, video_abandon_asked) : -1;
  if (status != 0) {
    *error = "ffmpeg could not write '" + path_ + "' (exit " + std::to_string(status) + ")";
    return false;
  }
  if (std::rename(joined.c_str(), path_.c_str()) != 0) {
    *error = "cannot write '" + path_ + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

bool VideoEncoder::close(pc::Nanos end, const EncodeProgress& progress,
                         const std::function<bool()>& abandon, std::string* error) {
  if (!open_) return true;
  open_ = false;
  if (plan_.resample_to_60 && last_)
    while (frames_out_ * 1'000'000'000 <
           static_cast<std::uint64_t>(std::max<pc::Nanos>(end - start_, 0)) * kShareFrameRate)
      emit(last_);
  if (!abandon()) submit();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    no_more_chunks_ = true;
    changed_.notify_all();
  }
  if (sound_pipe_ >= 0) ::close(sound_pipe_);
  sound_pipe_ = -1;

  // Wait for the chunks, telling how far they are, unless told to give up.
  bool abandoned = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(100),
                            [this] { return workers_left_ == 0; }))
        break;
    }
    progress(frames_encoded_, frames_out_);
    if (!abandoned && abandon()) {
      abandoned = true;
      stop_children();
    }
  }
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  int sound_status =
      sound_pid_ > 0 ? wait_for_program(sound_pid_, [this] { return stall_.stalled(); }) : -1;
  if (sound_status < 0 && stall_.stalled() && ok()) fail(stall_message());
  sound_pid_ = -1;

  bool done = false;
  std::string failure = this->error();
  if (abandoned) {
    *error = "the video '" + path_ + "' was abandoned unfinished";
  } else if (!failure.empty()) {
    *error = failure;
  } else if (sound_frames_ > 0 && sound_status != 0) {
    *error = "ffmpeg could not encode the sound for '" + path_ + "' (exit " +
             std::to_string(sound_status) + ")";
  } else if (chunk_sizes_.empty()) {
    *error = "no frames for the video '" + path_ + "'";
  } else {
    progress(frames_out_, frames_out_);
    done = join(error);
  }
  remove_parts();
  return done;
}

}  // namespace host
