// The recorder's files.
#include "host/outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace host {

bool make_dirs(const std::string& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // A folder that already exists is no error to create_directories, so repeat runs succeed. The
  // second test catches a path that exists as something other than a folder.
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    *error =
        "cannot create the folder '" + dir + "': " + (ec ? ec.message() : "a file is in the way");
    return false;
  }
  return true;
}

bool make_parent_dirs(const std::string& path, std::string* error) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name such as "run.wav" has an empty parent, which could not be created, so it counts as
  // success and leaves *error alone.
  return parent.empty() || make_dirs(parent.string(), error);
}

// ---------------------------------------------------------------- OutFile

bool OutFile::open(const std::string& path, std::string* error) {
  // Closed before path_ changes, because a failure while closing names path_ in its message.
  close();
  path_ = path;
  error_.clear();
  if (!make_parent_dirs(path, error)) return false;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    *error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  // A 1 MiB buffer. setvbuf has to come before any other operation on the stream.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  return true;
}

// Reads errno, so call it straight after the call that failed. Later failures leave the first
// message in place.
void OutFile::fail(const char* what) {
  if (error_.empty())
    error_ = std::string("cannot ") + what + " '" + path_ + "': " + std::strerror(errno);
}

// Once an error is recorded, further data is dropped without a word, so callers can write freely
// and look at the result of close().
void OutFile::write(const void* data, std::size_t n) {
  if (!file_ || !error_.empty() || n == 0) return;
  if (std::fwrite(data, 1, n, file_) != n) fail("write");
}

void OutFile::write_at(long offset, const void* data, std::size_t n) {
  if (!file_ || !error_.empty()) return;
  if (std::fseek(file_, offset, SEEK_SET) != 0) return fail("write");
  write(data, n);
  // Without the return to the end, the next write would land on the sound that follows the header.
  if (std::fseek(file_, 0, SEEK_END) != 0) fail("write");
}

void OutFile::flush() {
  if (file_ && error_.empty() && std::fflush(file_) != 0) fail("write");
}

bool OutFile::close() {
  if (!file_) return ok();
  // Flushed separately so that a failure to store buffered data is reported as a write error.
  // fclose gives up the stream even when it fails, so file_ is cleared either way.
  if (std::fflush(file_) != 0) fail("write");
  if (std::fclose(file_) != 0) fail("close");
  file_ = nullptr;
  return ok();
}

// ---------------------------------------------------------------- WAV

namespace {
// Low byte first whatever the machine's own order: 0x1234 in 2 bytes becomes 34 12. At most 4
// bytes, as v has 32 bits.
void put_le(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr std::uint32_t kWavHeaderBytes = 44;
}  // namespace

bool WavWriter::open(const std::string& path, std::string* error) {
  frames_ = 0;
  if (!file_.open(path, error)) return false;
  // A header for zero frames takes up the first 44 bytes, so that the samples start after it.
  write_header();
  return true;
}

void WavWriter::write_header() {
  // RIFF sizes are 32 bits; a run longer than 6.7 hours keeps the largest.
  std::uint64_t data = std::min<std::uint64_t>(frames_ * 4, 0xFFFFFFFFu - kWavHeaderBytes);
  std::uint8_t h[kWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own 8 leading bytes, hence 44 - 8 = 36 plus the data. One second
  // of sound is 44100 * 4 = 176400 data bytes, giving 176436 here.
  put_le(h + 4, static_cast<std::uint32_t>(36 + data), 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);                  // fmt chunk size
  put_le(h + 20, 1, 2);                   // PCM
  put_le(h + 22, 2, 2);                   // stereo
  put_le(h + 24, pc::kAudioRate, 4);      // frames a second
  put_le(h + 28, pc::kAudioRate * 4, 4);  // bytes a second
  put_le(h + 32, 4, 2);                   // bytes a frame
  put_le(h + 34, 16, 2);                  // bits a sample
  std::memcpy(h + 36, "data", 4);
  put_le(h + 40, static_cast<std::uint32_t>(data), 4);
  file_.write_at(0, h, sizeof h);
  header_frames_ = frames_;
}

void WavWriter::write(const std::int16_t* lr, std::size_t frames) {
  if (!file_.is_open()) return;
  buffer_.resize(frames * 4);
  // lr holds 2 * frames interleaved samples. The cast keeps the sign bits, so -2 is stored as FE
  // FF.
  for (std::size_t i = 0; i < 2 * frames; ++i)
    put_le(&buffer_[2 * i], static_cast<std::uint16_t>(lr[i]), 2);
  file_.write(buffer_.data(), buffer_.size());
  frames_ += frames;
  // The data reaches the file before the header that counts it does, so the
  // header on disk never claims sound that is not there.
  if (frames_ - header_frames_ >= pc::kAudioRate) {
    file_.flush();
    write_header();
    file_.flush();
  }
}

bool WavWriter::close() {
  if (!file_.is_open()) return file_.ok();
  // Counts the sound written since the last periodic header, so it must come before the file is
  // closed.
  write_header();
  return file_.close();
}

// ---------------------------------------------------------------- frames.idx

void FrameLog::record_of(const pc::Frame& f, pc::Frame* record) {
  // Only what goes into the file is copied. The record's other fields stay as constructed, so
  // frames that differ only in those count as equal.
  std::memcpy(record->pixels, f.pixels, sizeof f.pixels);
  std::memcpy(record->dac, f.dac, sizeof f.dac);
}

void FrameLog::write(const pc::Frame& f, std::uint64_t number) {
  if (!file_.is_open()) return;
  record_of(f, &next_);
  // The first frame is written even if it equals the initial last_, since have_last_ is still
  // false.
  if (have_last_ && next_ == last_) return;
  std::uint8_t n[4];
  put_le(n, static_cast<std::uint32_t>(number), 4);
  file_.write(n, 4);
  file_.write(f.pixels, sizeof f.pixels);
  file_.write(f.dac, sizeof f.dac);
  // The old record ends up in next_, where the next call overwrites it.
  std::swap(last_, next_);
  have_last_ = true;
}

// ---------------------------------------------------------------- port trace

std::size_t port_trace_line(char* line, pc::Nanos t, pc::PortOp op, std::uint16_t port,
                            std::uint16_t value) {
  // Indexed by op, so the order must match the enumerators of pc::PortOp.
  static constexpr const char* kOps[] = {"out8", "out16", "in8", "in16"};
  // The longest line is 20 characters of time, 5 of operation, two 4-digit hex numbers, 3 spaces
  // and a newline: 37, so it fits in kTraceLineMax and n is its true length.
  int n = std::snprintf(line, kTraceLineMax, "%lld %s %x %x\n", static_cast<long long>(t),
                        kOps[static_cast<int>(op)], port, value);
  return static_cast<std::size_t>(n);
}

}  // namespace host
