// The ffmpeg encoders of --video.
#include "host/video.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "host/outputs.h"
#include "host/picture.h"

extern char** environ;

namespace host {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- processes

pid_t spawn_program(const std::vector<std::string>& args, int stdin_fd, int stdout_fd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // The children start with default signal actions, SIGPIPE included.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

int wait_for_program(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool run_for_output(const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = spawn_program(args, -1, fds[1]);
  int spawn_errno = errno;
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    errno = spawn_errno;
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return wait_for_program(pid) == 0;
}

namespace {

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The cores this process may run on (taskset narrows them).
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string lower_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// ---------------------------------------------------------------- colour tables

// Y'CbCr of an 8-bit RGB colour in studio range, packed Y | Cb << 8 | Cr << 16.
std::uint32_t ycbcr(double r, double g, double b, double kr, double kb) {
  double y = kr * r + (1 - kr - kb) * g + kb * b;
  double cb = (b - y) / (2 * (1 - kb));
  double cr = (r - y) / (2 * (1 - kr));
  auto level = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return level(16 + 219 * y / 255) | level(128 + 224 * cb / 255) << 8 |
         level(128 + 224 * cr / 255) << 16;
}

void build_table(const std::uint8_t* dac, VideoPlan::Input input, std::uint32_t* table) {
  for (int i = 0; i < 256; ++i) {
    std::uint8_t r = dac_to_8bit(dac[3 * i]), g = dac_to_8bit(dac[3 * i + 1]),
                 b = dac_to_8bit(dac[3 * i + 2]);
    switch (input) {
      case VideoPlan::Input::Yuv420Doubled:  // standard definition: BT.601
        table[i] = ycbcr(r, g, b, 0.299, 0.114);
        break;
      case VideoPlan::Input::Yuv444Bt709:  // high definition: BT.709
        table[i] = ycbcr(r, g, b, 0.2126, 0.0722);
        break;
      case VideoPlan::Input::Bgr0:
        table[i] = b | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(r) << 16;
        break;
    }
  }
}

}  // namespace

namespace {

// One source row of a frame: indices and the table of the colours they
// were drawn with.
class RowSource {
 public:
  RowSource(const pc::Frame& f, VideoPlan::Input input, int width, int height)
      : f_(f), input_(input), width_(width), height_(height) {
    if (!f.text.empty()) {
      // The text screen, nearest neighbour to the input's size.
      row_.resize(static_cast<std::size_t>(width));
      for (int x = 0; x < width; ++x)
        column_.push_back(
            static_cast<std::size_t>((x * pc::kTextWidth + pc::kTextWidth / 2) / width));
      build_table(f.dac, input, table_);
    }
  }
  // Row y of `height` rows, `width` indices wide.
  const std::uint8_t* row(int y) {
    if (!f_.text.empty()) {
      int source = (y * pc::kTextHeight + pc::kTextHeight / 2) / height_;
      const std::uint8_t* line = &f_.text[static_cast<std::size_t>(source) * pc::kTextWidth];
      for (std::size_t x = 0; x < row_.size(); ++x) row_[x] = line[column_[x]];
      return row_.data();
    }
    if (const std::uint8_t* dac = pc::row_dac(f_, y); dac != dac_) {
      dac_ = dac;
      build_table(dac, input_, table_);
    }
    return f_.pixels + y * pc::kFrameWidth;
  }
  const std::uint32_t* table() const { return table_; }

 private:
  const pc::Frame& f_;
  VideoPlan::Input input_;
  int width_, height_;
  const std::uint8_t* dac_ = nullptr;
  std::uint32_t table_[256] = {};
  std::vector<std::uint8_t> row_;
  std::vector<std::size_t> column_;
};

}  // namespace

std::size_t frame_to_video_input(const pc::Frame& f, VideoPlan::Input input, std::uint8_t* out) {
  constexpr int kW = pc::kFrameWidth, kH = pc::kFrameHeight;
  RowSource source(f, input, kW, kH);
  switch (input) {
    case VideoPlan::Input::Yuv420Doubled: {
      // Each pixel a 2x2 block: the luma doubled both ways, one chroma
      // sample per source pixel, so 4:2:0 keeps the colours sharp.
      std::uint8_t* y_plane = out;
      std::uint8_t* u_plane = out + 4 * kW * kH;
      std::uint8_t* v_plane = u_plane + kW * kH;
      for (int y = 0; y < kH; ++y) {
        const std::uint8_t* px = source.row(y);
        const std::uint32_t* table = source.table();
        std::uint8_t* row = y_plane + 2 * y * 2 * kW;
        for (int x = 0; x < kW; ++x) {
          std::uint32_t c = table[px[x]];
          row[2 * x] = row[2 * x + 1] = static_cast<std::uint8_t>(c);
          u_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 8);
          v_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 16);
        }
        std::memcpy(row + 2 * kW, row, 2 * kW);
      }
      return 6 * kW * kH;
    }
    case VideoPlan::Input::Yuv444Bt709: {
      std::uint8_t* u_plane = out + kW * kH;
      std::uint8_t* v_plane = u_plane + kW * kH;
      for (int y = 0; y < kH; ++y) {
        const std::uint8_t* px = source.row(y);
        const std::uint32_t* table = source.table();
        for (int x = 0; x < kW; ++x) {
          std::uint32_t c = table[px[x]];
          out[y * kW + x] = static_cast<std::uint8_t>(c);
          u_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 8);
          v_plane[y * kW + x] = static_cast<std::uint8_t>(c >> 16);
        }
      }
      return 3 * kW * kH;
    }
    case VideoPlan::Input::Bgr0: {
      for (int y = 0; y < kH; ++y) {
        const std::uint8_t* px = source.row(y);
        const std::uint32_t* table = source.table();
        for (int x = 0; x < kW; ++x) std::memcpy(out + 4 * (y * kW + x), &table[px[x]], 4);
      }
      return 4 * kW * kH;
    }
  }
  return 0;
}

std::size_t video_input_bytes(const VideoPlan& plan) {
  switch (plan.input) {
    case VideoPlan::Input::Yuv420Doubled:
      return 6 * pc::kFrameWidth * pc::kFrameHeight;
    case VideoPlan::Input::Yuv444Bt709:
      return 3 * pc::kFrameWidth * pc::kFrameHeight;
    case VideoPlan::Input::Bgr0:
      return 4 * pc::kFrameWidth * pc::kFrameHeight;
  }
  return 0;
}

// ---------------------------------------------------------------- plans

bool plan_video(VideoProfile profile, int lines, const std::string& path, VideoPlan* plan,
                std::string* error) {
  VideoPlan p;
  std::string ext = lower_extension(path);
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
    *error = "'" + path + "' needs to end in .mp4, .mkv, .mov or .webm";
    return false;
  }
  // The display's rate needs a time scale of its own to give every frame
  // its exact time.
  if (p.muxer == "mp4" || p.muxer == "mov")
    p.join_args = {"-movflags", "+faststart", "-video_track_timescale",
                   profile == VideoProfile::Share ? "60" : "125875"};
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"};
  const std::vector<std::string> vp9 = {"-c:v",      "libvpx-vp9", "-crf",      "20",
                                        "-b:v",      "0",          "-deadline", "realtime",
                                        "-cpu-used", "8",          "-row-mt",   "1"};
  switch (profile) {
    case VideoProfile::Native:
      // 320x200 doubled to 640x400, each pixel 5:6 wide:tall, giving 4:3.
      p.input = VideoPlan::Input::Yuv420Doubled;
      p.input_width = 2 * pc::kFrameWidth;
      p.input_height = 2 * pc::kFrameHeight;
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
      p.input = VideoPlan::Input::Yuv444Bt709;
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
        *error = "the archive profile needs .mkv, .mp4 or .mov ('" + path +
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
        p.encoders = {"libx264rgb", "alac"};
        p.audio_args = {"-c:a", "alac"};
      }
      p.video_args.insert(p.video_args.end(), {"-vf", "setsar=5/6"});
      break;
  }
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

// ---------------------------------------------------------------- encoder

namespace {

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

const char* input_format(VideoPlan::Input input) {
  switch (input) {
    case VideoPlan::Input::Yuv420Doubled:
      return "yuv420p";
    case VideoPlan::Input::Yuv444Bt709:
      return "yuv444p";
    case VideoPlan::Input::Bgr0:
      return "bgr0";
  }
  return "";
}

// Is `name` one of the part files this encoder makes?
bool is_part_file(const std::string& name) {
  return (name.rfind("chunk-", 0) == 0 && name.size() > 10 &&
          name.substr(name.size() - 4) == ".nut") ||
         name == "sound.nut" || name == "chunks.txt" || name == "joined";
}

}  // namespace

VideoEncoder::~VideoEncoder() {
  if (!open_) return;
  std::string ignored;
  close(
      0, [](std::uint64_t, std::uint64_t) {}, [] { return true; }, &ignored);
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
  std::string encoders;
  if (!run_for_output({"ffmpeg", "-hide_banner", "-encoders"}, &encoders)) {
    if (errno == ENOENT)
      *error = "--video needs ffmpeg, which is not installed (on Debian: apt-get install ffmpeg)";
    else
      *error = "ffmpeg does not run ('ffmpeg -encoders' failed)";
    return false;
  }
  if (std::string missing = missing_encoder(plan_, encoders); !missing.empty()) {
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
  if (last_ && last_->mode == f.mode &&
      std::memcmp(last_->pixels, f.pixels, sizeof f.pixels) == 0 &&
      std::memcmp(last_->dac, f.dac, sizeof f.dac) == 0)
    return last_;
  return std::make_shared<const pc::Frame>(f);
}

void VideoEncoder::frame(const pc::Frame& f, std::uint64_t number) {
  if (!open_) return;
  std::shared_ptr<const pc::Frame> kept = keep(f);
  if (!last_) last_ = std::make_shared<const pc::Frame>();  // the screen before the first retrace
  // Frame `number` is on screen from its first visible line, at number x
  // 359,200 dots of 1/25,175,000 s.
  if (!plan_.resample_to_60) {
    // Video frame n is frame n: frame 0 is the blank screen after power-on.
    while (frames_out_ < number) emit(last_);
    emit(kept);
  } else {
    // Output frame n shows the frame on screen at n/60 s: the one before
    // this while n/60 s comes before this one's time, that is while
    // n x 25,175,000 < number x 359,200 x 60 (here both divided by 25).
    while (frames_out_ * 1'007'000 < number * 862'080) emit(last_);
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
  // the frames held in memory.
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
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fail(std::string("cannot start ffmpeg: ") + std::strerror(errno));
    return false;
  }
  char size[32];
  std::snprintf(size, sizeof size, "%dx%d", plan_.input_width, plan_.input_height);
  std::vector<std::string> args = {
      "ffmpeg",      "-hide_banner", "-loglevel",  "error",         "-nostats",
      "-y",          "-f",           "rawvideo",   "-pixel_format", input_format(plan_.input),
      "-video_size", size,           "-framerate", plan_.rate,      "-i",
      "pipe:0"};
  args.insert(args.end(), plan_.video_args.begin(), plan_.video_args.end());
  args.insert(args.end(),
              {"-threads", std::to_string(threads_per_encoder_), "-f", "nut", chunk_path(c.index)});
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
  int spawn_errno = errno;
  ::close(fds[0]);
  if (pid < 0) {
    ::close(fds[1]);
    fail(std::string("cannot start ffmpeg: ") + std::strerror(spawn_errno));
    return false;
  }
  std::vector<std::uint8_t> buffer(video_input_bytes(plan_));
  bool written = true;
  for (const std::shared_ptr<const pc::Frame>& f : c.frames) {
    std::size_t n = frame_to_video_input(*f, plan_.input, buffer.data());
    if (!write_all(fds[1], buffer.data(), n)) {
      written = false;
      break;
    }
    ++frames_encoded_;
  }
  ::close(fds[1]);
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

void VideoEncoder::audio(const std::int16_t* lr, std::size_t frames) {
  if (sound_pipe_ < 0 || frames == 0) return;
  // ffmpeg reads little-endian samples.
  sound_buffer_.resize(frames * 4);
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    auto v = static_cast<std::uint16_t>(lr[i]);
    sound_buffer_[2 * i] = static_cast<std::uint8_t>(v);
    sound_buffer_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  if (!write_all(sound_pipe_, sound_buffer_.data(), sound_buffer_.size())) {
    fail("ffmpeg stopped taking the sound for '" + path_ + "' (its message is above)");
    ::close(sound_pipe_);
    sound_pipe_ = -1;
    return;
  }
  sound_frames_ += frames;
}

void VideoEncoder::stop_children() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  for (pid_t pid : running_) kill(pid, SIGKILL);
  if (sound_pid_ > 0) kill(sound_pid_, SIGKILL);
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
                                        : static_cast<double>(frames) * 1796e6 / 125875;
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
  args.insert(args.end(), plan_.join_args.begin(), plan_.join_args.end());
  args.insert(args.end(), {"-f", plan_.muxer, joined});
  pid_t pid = spawn_program(args);
  int status = pid > 0 ? wait_for_program(pid) : -1;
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
    while (frames_out_ * 1'000'000'000 < static_cast<std::uint64_t>(end) * kShareFrameRate)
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
  int sound_status = sound_pid_ > 0 ? wait_for_program(sound_pid_) : -1;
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
