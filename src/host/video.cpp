// The ffmpeg encoder of --video.
#include "host/video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/picture.h"

extern char** environ;

namespace host {

namespace {

// Starts `args` with its stdin on `stdin_fd` (or /dev/null) and stdout on
// /dev/null, in a process group of its own so that a Ctrl-C at the terminal
// reaches only this program, which then finishes the encoder properly.
pid_t spawn(const std::vector<std::string>& args, int stdin_fd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

std::string find_program(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(pos, colon - pos);
    std::string full = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st;
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
      return full;
    pos = colon + 1;
  }
  return {};
}

int run_and_wait(const std::vector<std::string>& args) {
  pid_t pid = spawn(args, -1);
  return pid > 0 ? wait_for(pid) : -1;
}

VideoEncoder::~VideoEncoder() {
  if (is_open()) {
    std::string ignored;
    close(&ignored);
  }
}

bool VideoEncoder::open(const std::string& path, std::string* error) {
  ffmpeg_ = find_program("ffmpeg");
  if (ffmpeg_.empty()) {
    *error = "--video needs ffmpeg, which is not installed (on Debian: apt-get install ffmpeg)";
    return false;
  }
  path_ = path;
  picture_path_ = path + ".part-video.mkv";
  sound_path_ = path + ".part-sound.wav";
  if (!make_parent_dirs(path, error) || !sound_.open(sound_path_, error)) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // 320x200 doubled to 640x400 so that the 4:2:0 colour planes keep one
  // sample per source pixel; each pixel is 5:6 wide:tall, giving 4:3.
  std::vector<std::string> args = {
      ffmpeg_,      "-hide_banner",  "-loglevel",
      "error",      "-nostats",      "-y",
      "-f",         "rawvideo",      "-pixel_format",
      "rgb24",      "-video_size",   "320x200",
      "-framerate", kVideoFrameRate, "-i",
      "pipe:0",     "-vf",           "scale=640:400:flags=neighbor,setsar=5/6",
      "-c:v",       "libx264",       "-preset",
      "veryfast",   "-crf",          "18",
      "-pix_fmt",   "yuv420p",       "-f",
      "matroska",   picture_path_};
  pid_ = spawn(args, fds[0]);
  ::close(fds[0]);
  if (pid_ <= 0) {
    ::close(fds[1]);
    sound_.close();
    std::remove(sound_path_.c_str());
    *error = "cannot start " + ffmpeg_;
    return false;
  }
  pipe_ = fds[1];
  return true;
}

void VideoEncoder::frame(const pc::Frame& f) {
  if (pipe_ < 0 || !error_.empty()) return;
  std::uint8_t rgb[3 * pc::kFrameWidth * pc::kFrameHeight];
  frame_to_rgb(f, rgb);
  std::size_t done = 0;
  while (done < sizeof rgb) {
    ssize_t n = ::write(pipe_, rgb + done, sizeof rgb - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "ffmpeg stopped taking frames for '" + path_ + "' (its message is above)";
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void VideoEncoder::abandon() {
  std::remove(picture_path_.c_str());
  std::remove(sound_path_.c_str());
}

bool VideoEncoder::close(std::string* error) {
  if (!is_open()) return true;
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  int status = wait_for(pid_);
  pid_ = -1;
  bool sound_ok = sound_.close();
  if (!error_.empty() || !sound_ok) {
    *error = this->error();
    abandon();
    return false;
  }
  if (status != 0) {
    *error = "ffmpeg could not encode the frames for '" + path_ + "' (exit " +
             std::to_string(status) + ")";
    abandon();
    return false;
  }
  std::vector<std::string> args = {ffmpeg_,    "-hide_banner", "-loglevel", "error",
                                   "-nostdin", "-y",           "-i",        picture_path_};
  if (sound_.frames_written() > 0)
    args.insert(args.end(),
                {"-i", sound_path_, "-map", "0:v", "-map", "1:a", "-c:a", "aac", "-b:a", "160k"});
  args.insert(args.end(), {"-c:v", "copy", path_});
  status = run_and_wait(args);
  abandon();
  if (status != 0) {
    *error = "ffmpeg could not write '" + path_ + "' (exit " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace host
