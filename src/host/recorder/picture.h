// Displayed frames as true-colour pictures, and PNG files of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/shared/frame_view.h"
#include "machine/host.h"

namespace host {

// What the monitor shows of a frame (its FrameView), as RGB at the frame's
// own size: the 320x200 picture in the graphics modes, the 720x400 text
// screen in text mode, each row in the colours it was drawn with.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, top row first
};
Picture frame_picture(const pc::Frame& f);

// The monitor's picture enlarged to `width` x `height` by nearest neighbour
// (each output pixel takes the source pixel under its centre).
std::vector<std::uint8_t> frame_to_rgb_scaled(const pc::Frame& f, int width, int height);

// Writes an 8-bit RGB PNG; on failure returns false with the reason in `error`.
bool write_png(const std::string& path, const std::uint8_t* rgb, int width, int height,
               std::string* error);

// Writes the monitor's picture of a frame as a PNG: 8-bit indexed with the
// frame's DAC as its palette when one palette shows the whole frame (the
// 720x400 text screen in text mode), true colour when the colours changed
// during the frame or `true_colour` asks for it. The decoded colours are
// those of frame_picture either way.
bool write_frame_png(const std::string& path, const pc::Frame& f, bool true_colour,
                     std::string* error);

// How a picture's file gets its name once it is whole: linked in (a new
// file written with no name), renamed onto it (from a temporary name beside
// it), or none (a device, written in place).
enum class PicturePlacing { Linked, Renamed, InPlace };

// Frames' PNGs (as write_frame_png) compressed and written by threads of
// their own, taken in order, so that the run goes on meanwhile: one, woken
// when a few pictures are waiting (a wake-up costs more than a picture's
// hand-over), and more up to kThreads while pictures come faster than one
// writes them. The first picture of each folder is created at once, so that
// a folder a picture cannot be created in fails at that picture; the others
// are created by the threads, and a picture that cannot be created or
// written there shows in ok() a few pictures on, and in close().
class PictureWriter {
 public:
  PictureWriter() = default;
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  ~PictureWriter();

  // Queues a copy of the frame for `path` (created at once when it is the
  // first in its folder); false with the reason when that file cannot be
  // created. Waits while kMaxQueued pictures are queued or being written.
  bool write(const std::string& path, const pc::Frame& f, bool true_colour, std::string* error);
  // False once a queued picture has failed; error() is the first reason.
  bool ok() const;
  std::string error() const;
  // Writes what is queued and stops the threads; false if any picture
  // failed. Writing again afterwards starts new threads.
  bool close();

  static constexpr int kThreads = 3;
  // Enough to ride out a run of changing pictures (about 4 MB of frames).
  static constexpr std::size_t kMaxQueued = 64;
  // The pictures waiting that wake a thread, and that start another.
  static constexpr std::size_t kWakeAt = 4, kMoreThreadsAt = 16;

 private:
  // What a picture is made of, and its file's bytes once encoded (by the
  // first thread to need them): equal inputs make equal files.
  struct Input {
    pc::Frame frame;
    bool true_colour = false;
    std::once_flag encoding;
    bool encoded = false;  // false: memory ran out
    std::vector<std::uint8_t> bytes;
  };
  struct Job {
    std::FILE* file = nullptr;  // created (or still to be), and closed once written
    PicturePlacing placing = PicturePlacing::Renamed;
    std::string path;
    std::shared_ptr<Input> input;
  };
  void run();

  std::shared_ptr<Input> last_queued_;
  std::string created_in_;  // the folder whose first picture was created
  mutable std::mutex mutex_;
  std::condition_variable work_;  // for the threads: pictures to write, or closing
  std::condition_variable room_;  // for write() and close(): a picture written
  std::deque<Job> queue_;         // not yet taken by a thread
  std::size_t in_flight_ = 0;     // queued or being written
  bool hurry_ = false;            // write everything queued now (someone waits)
  bool closing_ = false;
  std::string error_;
  std::atomic<bool> failed_ = false;  // error_ is set: ok() without the lock
  std::vector<std::thread> threads_;
};

// The screenshot size: the frame at 4:3 with every pixel a whole 5x6 block,
// so the picture is exact and sharp.
constexpr int kShotWidth = pc::kFrameWidth * 5;    // 1600
constexpr int kShotHeight = pc::kFrameHeight * 6;  // 1200

}  // namespace host
