// The recorder's files: the WAV of the sound, the indexed frame stream, and
// line logs (events, port trace). Each reports its first I/O error and
// finishes its file in close() or, failing that, in its destructor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/host.h"

namespace host {

// Creates the folder and its parents as needed.
bool make_dirs(const std::string& dir, std::string* error);
// Creates the folder that will hold the file `path`, if it names one.
bool make_parent_dirs(const std::string& path, std::string* error);

// A buffered output file that remembers its first error.
class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() { close(); }

  bool open(const std::string& path, std::string* error);
  bool is_open() const { return file_ != nullptr; }
  void write(const void* data, std::size_t n);
  void write(std::string_view s) { write(s.data(), s.size()); }
  // Writes at a position (for headers), then returns to the end.
  void write_at(long offset, const void* data, std::size_t n);
  // False once any write has failed; `error` says why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Hands what is buffered to the operating system.
  void flush();
  // Flushes and closes; false if anything failed on the way.
  bool close();
  const std::string& path() const { return path_; }

 private:
  void fail(const char* what);
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
};

// 44.1 kHz 16-bit stereo PCM. The header holds sizes that are only known at
// the end, so close() writes it again. Every second of sound the data is
// flushed and then the header brought up to it, so a run that is killed
// leaves a valid file that covers all but its last second.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter() { close(); }
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return file_.is_open(); }
  void write(const std::int16_t* lr, std::size_t frames);
  bool close();
  const OutFile& file() const { return file_; }
  std::uint64_t frames_written() const { return frames_; }

 private:
  void write_header();
  OutFile file_;
  std::uint64_t frames_ = 0;
  std::uint64_t header_frames_ = 0;  // frames_ when the header was last written
  std::vector<std::uint8_t> buffer_;
};

// frames.idx: for each displayed frame from the first graphics mode on, a
// little-endian 32-bit frame number, 64,000 colour indices (top row first)
// and the 768 DAC bytes. A frame whose record would equal the last one
// written is left out.
class FrameLog {
 public:
  static constexpr std::size_t kRecordBytes = 4 + pc::kFrameWidth * pc::kFrameHeight + 768;
  bool open(const std::string& path, std::string* error) { return file_.open(path, error); }
  bool is_open() const { return file_.is_open(); }
  void write(const pc::Frame& f, std::uint64_t number);
  bool close() { return file_.close(); }
  const OutFile& file() const { return file_; }

 private:
  // What a record shows of a frame: its picture and first DAC (a text
  // screen's record is its all-zero picture).
  static void record_of(const pc::Frame& f, pc::Frame* record);

  OutFile file_;
  bool have_last_ = false;
  pc::Frame last_, next_;  // the record last written, and the one of this frame
};

// One line of the port trace, "<ns> <out8|out16|in8|in16> <port hex> <value hex>\n",
// into `line`; returns its length.
constexpr std::size_t kTraceLineMax = 64;
std::size_t port_trace_line(char* line, pc::Nanos t, pc::PortOp op, std::uint16_t port,
                            std::uint16_t value);

}  // namespace host
