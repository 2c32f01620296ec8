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

// Creates the folder `dir` itself when it is not there yet; its parent must
// be a folder already: outputs never make the folders that hold them.
bool make_dir(const std::string& dir, std::string* error);
// "" when the folder that holds `path` (the current one for a bare name) is
// there, else why not: "the folder 'a/b' does not exist", "'a/b' is not a folder".
std::string parent_folder_problem(const std::string& path);

// A buffered output file of records (lines, frames, runs of samples) that
// remembers its first error. It hands the operating system whole records
// only, in one write each time, so that a reader of a file still being
// written, or of one left by a killed run, finds whole records. Nothing is
// created but the file: its folder must be there.
class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    discard();
    close();
  }

  // `buffer_bytes`: how much to gather before the whole records go out; 0
  // hands each record over as soon as it ends.
  bool open(const std::string& path, std::string* error, std::size_t buffer_bytes = 1 << 20);
  // A whole file that replaces `path`: written beside it under a hidden
  // name and renamed onto it by close(), so that a full disk or a kill
  // leaves the earlier file or the whole new one, never a part. A device or
  // a FIFO in its place is written in place. A file never closed (the
  // destructor) is removed and replaces nothing.
  bool open_replacing(const std::string& path, std::string* error);
  bool is_open() const { return fd_ >= 0; }
  // False for a pipe, a FIFO or a terminal: no write_at then.
  bool seekable() const;
  // Adds to the record being written.
  void write(const void* data, std::size_t n);
  void write(std::string_view s) { write(s.data(), s.size()); }
  // The record is whole: it may go to the file from now on.
  void end_record();
  // Writes at a position (for headers) after handing over the whole records.
  void write_at(long offset, const void* data, std::size_t n);
  // False once any write has failed; `error` says why.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Hands the whole records to the operating system.
  void flush();
  // Flushes everything and closes; false if anything failed on the way.
  bool close();
  const std::string& path() const { return path_; }

 private:
  void fail(const char* what);
  bool open_fifo(std::string* error);
  void discard();
  int fd_ = -1;
  std::string temporary_;  // open_replacing: the file written until close()
  std::string path_;
  std::string error_;
  std::vector<std::uint8_t> buffer_;  // whole records, then the one being written
  std::size_t whole_ = 0;             // bytes of buffer_ that are whole records
  std::size_t buffer_bytes_ = 0;
};

// 44.1 kHz 16-bit stereo PCM. The header holds sizes that are only known at
// the end, so close() writes it again (a pipe gets one header, of the largest
// size). Every second of sound the data is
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

 private:
  void write_header();
  OutFile file_;
  std::uint64_t frames_ = 0;
  std::uint64_t header_frames_ = 0;  // frames_ when the header was last written
  bool stream_ = false;              // a pipe: one header, of the largest size
  bool header_written_ = false;
  std::vector<std::uint8_t> buffer_;
};

// frames.idx (docs/formats.md): a 16-byte header ("CRFRAMES", version 2,
// its length), then for each displayed frame from the first graphics mode
// on a record: a little-endian 32-bit frame number, the record's length in
// bytes, 64,000 colour indices (top row first), the 768 DAC bytes of the
// first line and, for each change of colours further down the frame, its
// first row (16 bits) and that DAC. A frame whose record would equal the
// last one written is left out.
class FrameLog {
 public:
  static constexpr char kMagic[8] = {'C', 'R', 'F', 'R', 'A', 'M', 'E', 'S'};
  static constexpr std::uint32_t kVersion = 2;
  static constexpr std::size_t kHeaderBytes = 16;
  // A record without later colours; each later DAC adds kRowColoursBytes.
  static constexpr std::size_t kRecordBytes = 8 + pc::kFrameWidth * pc::kFrameHeight + 768;
  static constexpr std::size_t kRowColoursBytes = 2 + 768;
  bool open(const std::string& path, std::string* error);
  bool is_open() const { return file_.is_open(); }
  void write(const pc::Frame& f, std::uint64_t number);
  // Takes the frame as the last one written without writing it (the frame
  // before a seek's target), also before the file is opened.
  void remember(const pc::Frame& f, std::uint64_t number);
  // Nothing remembered: the next frame is written whatever came before.
  void forget() { have_last_ = false; }
  // The first frame at a seek's target, frame `on_screen` being the one on
  // screen at the target itself: that one is the first record, written
  // whatever came before it (the remembered frame, when it was handed over
  // before the target), so the file starts with the picture shown then.
  void write_first(const pc::Frame& f, std::uint64_t number, std::uint64_t on_screen);
  bool close() { return file_.close(); }
  const OutFile& file() const { return file_; }

 private:
  // What a record shows of a frame: its picture and its rows' colours (a
  // text screen's record is its all-zero picture).
  static void record_of(const pc::Frame& f, pc::Frame* record);

  OutFile file_;
  bool have_last_ = false;
  std::uint64_t last_number_ = 0;  // the remembered frame's
  pc::Frame last_, next_;          // the record last written, and the one of this frame
};

// One line of the port trace, "<ns> <out8|out16|in8|in16> <port hex> <value hex>\n",
// into `line`; returns its length.
constexpr std::size_t kTraceLineMax = 64;
std::size_t port_trace_line(char* line, pc::Nanos t, pc::PortOp op, std::uint16_t port,
                            std::uint16_t value);

}  // namespace host
