// The recorder's files.
#include "host/recorder/outputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "formats/wav.h"
#include "host/recorder/interrupt.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Joins the parts into one string (operator+ on temporaries trips GCC 12's
// -Wrestrict).
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

}  // namespace

std::string parent_folder_problem(const std::string& path) {
  fs::path p(path);
  if (!p.has_filename()) p = p.parent_path();  // "out/rec/" is the folder out/rec
  fs::path parent = p.parent_path();
  if (parent.empty()) return "";  // the current folder
  std::error_code ec;
  fs::file_status status = fs::status(parent, ec);
  if (fs::is_directory(status)) return "";
  const std::string folder = parent.string();
  if (status.type() == fs::file_type::not_found)
    return joined({"the folder '", folder, "' does not exist"});
  if (ec) return joined({"the folder '", folder, "' cannot be reached: ", ec.message()});
  return joined({"'", folder, "' is not a folder"});
}

bool make_dir(const std::string& dir, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  if (std::string problem = parent_folder_problem(dir); !problem.empty()) {
    *error = joined({"cannot create the folder '", dir, "': ", problem});
    return false;
  }
  if (::mkdir(dir.c_str(), 0777) != 0 && !(errno == EEXIST && fs::is_directory(dir, ec))) {
    const char* reason = errno == EEXIST ? "a file is in the way" : std::strerror(errno);
    *error = joined({"cannot create the folder '", dir, "': ", reason});
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- OutFile

bool OutFile::open(const std::string& path, std::string* error, std::size_t buffer_bytes) {
  close();
  path_ = path;
  error_.clear();
  buffer_.clear();
  whole_ = 0;
  buffer_bytes_ = buffer_bytes;
  if (std::string problem = parent_folder_problem(path); !problem.empty()) {
    *error = joined({"cannot create '", path, "': ", problem});
    return false;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    if (!open_fifo(error)) return false;
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd_ < 0) {
    *error = joined({"cannot create '", path, "': ", std::strerror(errno)});
    return false;
  }
  buffer_.reserve(buffer_bytes + 65536);
  return true;
}

bool OutFile::open_fifo(std::string* error) {
  // Opening a FIFO for writing waits for a reader; the wait is said, and
  // Ctrl-C (or another signal) ends it.
  bool said = false;
  for (;;) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0 || errno != ENXIO) break;
    if (!said) {
      std::fprintf(stderr, "cobaltrune: waiting for a reader of the FIFO '%s' (Ctrl-C gives up)\n",
                   path_.c_str());
      said = true;
    }
    if (interrupt_exit_code()) {
      *error = joined({"no reader came for the FIFO '", path_, "'"});
      return false;
    }
    ::usleep(50'000);
  }
  // The writes that follow wait for the reader, as on any pipe.
  if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool OutFile::open_replacing(const std::string& path, std::string* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return open(path, error);  // a device or a FIFO: nothing to rename onto
  const fs::path p(path);
  const std::string name = p.filename().string();
  const std::string temporary = (p.parent_path() / joined({".", name, ".part"})).string();
  if (!open(temporary, error)) return false;
  path_ = path;
  temporary_ = temporary;
  return true;
}

void OutFile::discard() {
  if (temporary_.empty()) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool OutFile::seekable() const {
  return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

void OutFile::fail(const char* what) {
  if (error_.empty())
    error_ = std::string("cannot ") + what + " '" + path_ + "': " + std::strerror(errno);
}

void OutFile::write(const void* data, std::size_t n) {
  if (fd_ < 0 || !error_.empty() || n == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + n);
}

void OutFile::end_record() {
  whole_ = buffer_.size();
  if (whole_ > buffer_bytes_) flush();
}

void OutFile::flush() {
  if (fd_ < 0 || !error_.empty()) return;
  std::size_t done = 0;
  while (done < whole_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, whole_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(whole_));
  whole_ = 0;
}

void OutFile::write_at(long offset, const void* data, std::size_t n) {
  flush();
  if (fd_ < 0 || !error_.empty()) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd_, bytes + done, n - done, offset + static_cast<long>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return fail("write");
    }
    done += static_cast<std::size_t>(w);
  }
  // Further records go after everything, also when this write made the file
  // longer (a header written first).
  ::lseek(fd_, 0, SEEK_END);
}

bool OutFile::close() {
  if (fd_ < 0) return ok();
  whole_ = buffer_.size();  // the writer is done: what it gave is whole
  flush();
  buffer_.clear();
  whole_ = 0;
  if (::close(fd_) != 0) fail("close");
  fd_ = -1;
  if (!temporary_.empty()) {
    if (ok() && std::rename(temporary_.c_str(), path_.c_str()) != 0) fail("write");
    if (!ok()) ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  return ok();
}

// ---------------------------------------------------------------- WAV

namespace {
void put_le(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr std::uint32_t kWavHeaderBytes = 44;
}  // namespace

bool WavWriter::open(const std::string& path, std::string* error) {
  frames_ = 0;
  header_written_ = false;
  if (!file_.open(path, error)) return false;
  // A pipe or a terminal cannot be written again at its start: it gets a
  // stream, whose header gives the largest size, as streaming WAV writers
  // do, and is not written again.
  stream_ = !file_.seekable();
  write_header();
  return true;
}

void WavWriter::write_header() {
  if (stream_ && header_written_) return;
  header_written_ = true;
  // RIFF sizes are 32 bits; a run longer than 6.7 hours keeps the largest,
  // and so does a stream: the largest whole number of frames (4 bytes each),
  // so that a reader that checks the size against the frames finds no part
  // of one.
  constexpr std::uint64_t kLargestData = (0xFFFFFFFFu - kWavHeaderBytes) / 4 * 4;
  std::uint64_t data =
      std::min<std::uint64_t>(stream_ ? ~std::uint64_t{0} : frames_ * 4, kLargestData);
  const formats::Bytes h =
      formats::wav::header(static_cast<std::uint32_t>(data), pc::kAudioRate, 2);
  if (stream_) {
    file_.write(h.data(), h.size());
    file_.end_record();
  } else {
    file_.write_at(0, h.data(), h.size());
  }
  header_frames_ = frames_;
}

void WavWriter::write(const std::int16_t* lr, std::size_t frames) {
  if (!file_.is_open()) return;
  buffer_.resize(frames * 4);
  for (std::size_t i = 0; i < 2 * frames; ++i)
    put_le(&buffer_[2 * i], static_cast<std::uint16_t>(lr[i]), 2);
  file_.write(buffer_.data(), buffer_.size());
  file_.end_record();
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
  write_header();
  return file_.close();
}

// ---------------------------------------------------------------- frames.idx

bool FrameLog::open(const std::string& path, std::string* error) {
  // A frame remembered before the file is made (a seek's) stays remembered.
  if (!file_.open(path, error)) return false;
  std::uint8_t header[kHeaderBytes];
  std::memcpy(header, kMagic, sizeof kMagic);
  put_le(header + 8, kVersion, 4);
  put_le(header + 12, kHeaderBytes, 4);
  file_.write(header, sizeof header);
  file_.end_record();
  return true;
}

void FrameLog::record_of(const pc::Frame& f, pc::Frame* record) {
  std::memcpy(record->pixels, f.pixels, sizeof f.pixels);
  std::memcpy(record->dac, f.dac, sizeof f.dac);
  record->later_colours = f.later_colours;
}

void FrameLog::write(const pc::Frame& f, std::uint64_t number) {
  if (!file_.is_open()) return;
  record_of(f, &next_);
  if (have_last_ && next_ == last_) return;
  std::uint8_t head[8];
  put_le(head, static_cast<std::uint32_t>(number), 4);
  put_le(head + 4,
         static_cast<std::uint32_t>(kRecordBytes + f.later_colours.size() * kRowColoursBytes), 4);
  file_.write(head, sizeof head);
  file_.write(f.pixels, sizeof f.pixels);
  file_.write(f.dac, sizeof f.dac);
  for (const pc::RowColours& c : f.later_colours) {
    std::uint8_t row[2];
    put_le(row, static_cast<std::uint32_t>(c.first_row), 2);
    file_.write(row, sizeof row);
    file_.write(c.dac, sizeof c.dac);
  }
  file_.end_record();
  std::swap(last_, next_);
  have_last_ = true;
}

void FrameLog::remember(const pc::Frame& f, std::uint64_t number) {
  record_of(f, &last_);
  last_number_ = number;
  have_last_ = true;
}

void FrameLog::write_first(const pc::Frame& f, std::uint64_t number, std::uint64_t on_screen) {
  if (!file_.is_open()) return;
  const bool remembered_on_screen = have_last_ && number > on_screen;
  have_last_ = false;
  if (remembered_on_screen) {
    // The remembered frame goes out as it was taken (its record is last_).
    const pc::Frame shown = last_;
    write(shown, last_number_);
  }
  write(f, number);
}

// ---------------------------------------------------------------- port trace

std::size_t port_trace_line(char* line, pc::Nanos t, pc::PortOp op, std::uint16_t port,
                            std::uint16_t value) {
  static constexpr const char* kOps[] = {"out8", "out16", "in8", "in16"};
  int n = std::snprintf(line, kTraceLineMax, "%lld %s %x %x\n", static_cast<long long>(t),
                        kOps[static_cast<int>(op)], port, value);
  return static_cast<std::size_t>(n);
}

}  // namespace host
