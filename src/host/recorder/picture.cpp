// Frame colour conversion and the PNG writer.
#include "host/recorder/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/recorder/picture_deflate.h"

namespace host {

Picture frame_picture(const pc::Frame& f) {
  FrameView view(f);
  Picture p;
  p.width = view.width();
  p.height = view.height();
  p.rgb.resize(3 * static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  ColourTables<std::array<std::uint8_t, 3>> colours(
      view, [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return std::array<std::uint8_t, 3>{r, g, b};
      });
  std::uint8_t* out = p.rgb.data();
  for (int y = 0; y < view.height(); ++y) {
    const std::uint8_t* in = view.row(y);
    const std::array<std::uint8_t, 3>* table = colours.row(y);
    for (int x = 0; x < view.width(); ++x, out += 3) std::memcpy(out, table[in[x]].data(), 3);
  }
  return p;
}

std::vector<std::uint8_t> frame_to_rgb_scaled(const pc::Frame& f, int width, int height) {
  Picture src = frame_picture(f);
  auto at = [](int x, int y, int row_pixels) {
    return 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(row_pixels) +
                static_cast<std::size_t>(x));
  };
  std::vector<std::uint8_t> out(at(0, height, width));
  for (int y = 0; y < height; ++y) {
    int sy = (2 * y + 1) * src.height / (2 * height);
    for (int x = 0; x < width; ++x) {
      int sx = (2 * x + 1) * src.width / (2 * width);
      std::memcpy(&out[at(x, y, width)], &src.rgb[at(sx, sy, src.width)], 3);
    }
  }
  return out;
}

namespace {

// The picture's rows, and its palette for an indexed picture.
struct PngImage {
  int width = 0;
  int height = 0;
  const std::uint8_t* rows = nullptr;  // top row first, rows packed
  const std::uint8_t* dac = nullptr;   // 768 six-bit components; null: RGB rows
};

// Where a picture is written until it is whole: a hidden name beside it.
std::string temporary_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".part";
}

// Creates the picture's file, closed on exec so that no encoder started
// meanwhile keeps it open. No one (a run killed meanwhile, a reader watching
// the folder) finds part of a picture under a picture's name: a new picture
// is written to a file without a name, given its name once whole; one that
// replaces a file is written under a temporary name beside it and renamed
// onto it; a device in the picture's place (/dev/full) is written in place,
// as nothing can be renamed onto it. `placing` says which.
std::FILE* create_png(const std::string& path, PicturePlacing* placing, std::string* error) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    *error = "cannot create '" + path + "': " + std::strerror(EISDIR);
    return nullptr;
  }
  const bool device = exists && !S_ISREG(info.st_mode);
  if (!exists) {
    // A file with no name costs the folder one entry, not two and a rename.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr) {
      *placing = PicturePlacing::Linked;
      return file;
    }
    if (fd >= 0) ::close(fd);
    // Not on this file system: a temporary name, as for a file replaced.
  }
  *placing = device ? PicturePlacing::InPlace : PicturePlacing::Renamed;
  std::FILE* file = std::fopen((device ? path : temporary_name(path)).c_str(), "wbe");
  if (!file) *error = "cannot create '" + path + "': " + std::strerror(errno);
  return file;
}

void put_be32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<std::uint8_t>(v >> shift));
}

// Ends the chunk whose length field starts at `start`: its length and CRC.
void end_chunk(std::vector<std::uint8_t>* out, std::size_t start) {
  const std::size_t length = out->size() - start - 8;
  for (int i = 0; i < 4; ++i)
    (*out)[start + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  put_be32(out, static_cast<std::uint32_t>(crc32_z(0, out->data() + start + 4, length + 4)));
}

std::size_t begin_chunk(std::vector<std::uint8_t>* out, const char* type) {
  const std::size_t start = out->size();
  out->resize(start + 4);
  out->insert(out->end(), type, type + 4);
  return start;
}

// Encodes the picture into `bytes` (replacing what they held); false when
// memory ran out. Indexed rows go unfiltered (runs of a colour and rows
// like the one above are what the compressor finds), true colour rows with
// each byte less the pixel before (flat colours and smooth fades become
// runs of small numbers).
bool encode_png(const PngImage& image, std::vector<std::uint8_t>* bytes) try {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const std::size_t pixel_bytes = image.dac ? 1 : 3, row_bytes = pixel_bytes * width;
  const std::size_t stride = row_bytes + 1;
  // Each thread keeps its rows' memory from one picture to the next.
  thread_local std::vector<std::uint8_t> rows;
  rows.resize(stride * height);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* out = rows.data() + y * stride;
    const std::uint8_t* in = image.rows + y * row_bytes;
    if (image.dac) {
      out[0] = 0;  // no filter
      std::memcpy(out + 1, in, row_bytes);
    } else {
      out[0] = 1;  // each byte less the one a pixel before
      std::memcpy(out + 1, in, std::min(row_bytes, pixel_bytes));
      for (std::size_t x = pixel_bytes; x < row_bytes; ++x)
        out[1 + x] = static_cast<std::uint8_t>(in[x] - in[x - pixel_bytes]);
    }
  }
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bytes->assign(kSignature, kSignature + 8);
  std::size_t chunk = begin_chunk(bytes, "IHDR");
  put_be32(bytes, static_cast<std::uint32_t>(width));
  put_be32(bytes, static_cast<std::uint32_t>(height));
  // 8 bits, indexed (3) or true colour (2); deflate, adaptive filters, not interlaced.
  const std::uint8_t format[5] = {8, static_cast<std::uint8_t>(image.dac ? 3 : 2), 0, 0, 0};
  bytes->insert(bytes->end(), format, format + 5);
  end_chunk(bytes, chunk);
  if (image.dac) {
    chunk = begin_chunk(bytes, "PLTE");
    for (int i = 0; i < 768; ++i) bytes->push_back(dac_to_8bit(image.dac[i]));
    end_chunk(bytes, chunk);
  }
  chunk = begin_chunk(bytes, "IDAT");
  deflate_picture(rows.data(), rows.size(), bytes);
  end_chunk(bytes, chunk);
  end_chunk(bytes, begin_chunk(bytes, "IEND"));
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

// The frame's picture, as write_frame_png describes, into `bytes`.
bool encode_frame_png(const pc::Frame& f, bool true_colour, std::vector<std::uint8_t>* bytes) {
  constexpr std::size_t kTextPixels = std::size_t{pc::kTextWidth} * pc::kTextHeight;
  if (!true_colour && f.text.size() == kTextPixels)  // the text screen has one palette
    return encode_png({pc::kTextWidth, pc::kTextHeight, f.text.data(), f.dac}, bytes);
  if (!true_colour && f.text.empty() && f.later_colours.empty())
    return encode_png({pc::kFrameWidth, pc::kFrameHeight, f.pixels, f.dac}, bytes);
  Picture p = frame_picture(f);
  return encode_png({p.width, p.height, p.rgb.data(), nullptr}, bytes);
}

// Writes `bytes` into `file` and closes it; false with the reason.
bool write_and_close(std::FILE* file, const std::string& path,
                     const std::vector<std::uint8_t>& bytes, std::string* error) {
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (!written) *error = "cannot write '" + path + "': " + std::strerror(errno);
  if (std::fclose(file) != 0 && written) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    written = false;
  }
  return written;
}

// Writes the picture under a temporary name and renames it onto `path`.
bool write_renamed(std::FILE* file, const std::string& path, const std::vector<std::uint8_t>& bytes,
                   std::string* error) {
  const std::string temporary = temporary_name(path);
  bool written = write_and_close(file, path, bytes, error);
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    written = false;
  }
  if (!written) std::remove(temporary.c_str());
  return written;
}

// Writes the encoded picture into the created `file` (`path` in messages)
// and closes it, then gives it its name as `placing` says.
bool save_png(std::FILE* file, PicturePlacing placing, const std::string& path,
              const std::vector<std::uint8_t>& bytes, bool encoded, std::string* error) {
  if (!encoded) {
    *error = "out of memory writing '" + path + "'";
    std::fclose(file);
    if (placing == PicturePlacing::Renamed) std::remove(temporary_name(path).c_str());
    return false;
  }
  switch (placing) {
    case PicturePlacing::InPlace:
      return write_and_close(file, path, bytes, error);
    case PicturePlacing::Renamed:
      return write_renamed(file, path, bytes, error);
    case PicturePlacing::Linked:
      break;
  }
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  if (!written) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    std::fclose(file);
    return false;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", ::fileno(file));
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    if (std::fclose(file) == 0) return true;
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  // A file took the name meanwhile, or no /proc to link from: the picture
  // goes in under a temporary name after all.
  std::fclose(file);
  std::FILE* renamed = std::fopen(temporary_name(path).c_str(), "wbe");
  if (!renamed) {
    *error = "cannot create '" + path + "': " + std::strerror(errno);
    return false;
  }
  return write_renamed(renamed, path, bytes, error);
}

}  // namespace

bool write_png(const std::string& path, const std::uint8_t* rgb, int width, int height,
               std::string* error) {
  PicturePlacing placing{};
  std::FILE* file = create_png(path, &placing, error);
  if (!file) return false;
  std::vector<std::uint8_t> bytes;
  bool encoded = encode_png({width, height, rgb, nullptr}, &bytes);
  return save_png(file, placing, path, bytes, encoded, error);
}

bool write_frame_png(const std::string& path, const pc::Frame& f, bool true_colour,
                     std::string* error) {
  PicturePlacing placing{};
  std::FILE* file = create_png(path, &placing, error);
  if (!file) return false;
  std::vector<std::uint8_t> bytes;
  bool encoded = encode_frame_png(f, true_colour, &bytes);
  return save_png(file, placing, path, bytes, encoded, error);
}

// ---------------------------------------------------------------- PictureWriter

PictureWriter::~PictureWriter() {
  close();
}

bool PictureWriter::write(const std::string& path, const pc::Frame& f, bool true_colour,
                          std::string* error) {
  // A picture like the one before (a still screen) shares its copy and its
  // bytes.
  if (!last_queued_ || last_queued_->true_colour != true_colour || last_queued_->frame != f) {
    auto input = std::make_shared<Input>();
    input->frame = f;
    input->true_colour = true_colour;
    last_queued_ = std::move(input);
  }
  Job job{nullptr, PicturePlacing::Renamed, path, last_queued_};
  // The first picture of a folder is created here, so that a folder it
  // cannot be made in fails at once; the others by the thread that writes
  // them, off the run's way (their failures show a few pictures on).
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  if (folder != created_in_) {
    job.file = create_png(path, &job.placing, error);
    if (!job.file) return false;
    created_in_ = folder;
  }
  std::unique_lock lock(mutex_);
  if (threads_.empty()) {
    closing_ = false;
    threads_.emplace_back([this] { run(); });
  }
  if (in_flight_ >= kMaxQueued) {
    hurry_ = true;
    work_.notify_all();
    room_.wait(lock, [this] { return in_flight_ < kMaxQueued; });
  }
  queue_.push_back(std::move(job));
  ++in_flight_;
  if (queue_.size() >= kMoreThreadsAt && threads_.size() < static_cast<std::size_t>(kThreads))
    threads_.emplace_back([this] { run(); });
  if (queue_.size() >= kWakeAt) work_.notify_one();
  return true;
}

void PictureWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return queue_.size() >= kWakeAt || hurry_ || closing_; });
    if (queue_.empty()) {
      if (closing_) return;
      hurry_ = false;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Another thread takes the next picture meanwhile, if one is waiting.
    if (queue_.size() >= kWakeAt) work_.notify_one();
    lock.unlock();
    Input& input = *job.input;
    std::call_once(input.encoding, [&input] {
      input.encoded = encode_frame_png(input.frame, input.true_colour, &input.bytes);
    });
    std::string error;
    if (!job.file) job.file = create_png(job.path, &job.placing, &error);
    bool written =
        job.file && save_png(job.file, job.placing, job.path, input.bytes, input.encoded, &error);
    job.input.reset();
    lock.lock();
    if (!written && error_.empty()) {
      error_ = error;
      failed_ = true;
    }
    --in_flight_;
    room_.notify_all();
    // What is queued goes out before the thread sleeps again.
    if (!queue_.empty()) hurry_ = true;
  }
}

bool PictureWriter::ok() const {
  return !failed_;
}

std::string PictureWriter::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool PictureWriter::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    work_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  hurry_ = false;
  return ok();
}

}  // namespace host
