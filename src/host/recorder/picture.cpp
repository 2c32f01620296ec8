// Frame colour conversion and the PNG writer (libpng).
#include "host/recorder/picture.h"

#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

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
// meanwhile keeps it open. The picture is written under a temporary name and
// renamed to its own once whole, so that no one (a run killed meanwhile, a
// reader watching the folder) finds part of a picture under a picture's
// name; a device in the picture's place (/dev/full) is written in place, as
// nothing can be renamed onto it. `in_place` says which.
std::FILE* create_png(const std::string& path, bool* in_place, std::string* error) {
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    *error = "cannot create '" + path + "': " + std::strerror(EISDIR);
    return nullptr;
  }
  *in_place = exists && !S_ISREG(info.st_mode);
  std::FILE* file = std::fopen((*in_place ? path : temporary_name(path)).c_str(), "wbe");
  if (!file) *error = "cannot create '" + path + "': " + std::strerror(errno);
  return file;
}

// The encoded file as it grows; `full` when memory ran out on the way.
struct PngBytes {
  std::vector<std::uint8_t>* bytes;
  bool full = false;
};

void append_png_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<PngBytes*>(png_get_io_ptr(png));
  if (out->full) return;
  try {
    out->bytes->insert(out->bytes->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    out->full = true;
  }
}

void flush_png_bytes(png_structp) {}

// Encodes the picture into `bytes` (replacing what they held); false when
// memory ran out.
bool encode_png(const PngImage& image, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  PngBytes out{bytes};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_png_bytes, flush_png_bytes);
  const auto width = static_cast<std::size_t>(image.width);
  std::size_t row_bytes = 3 * width;
  if (image.dac) {
    // Indices compress well unfiltered, and fast at a low level: pictures
    // are written by the thousand.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
      palette[i] = {dac_to_8bit(image.dac[3 * i]), dac_to_8bit(image.dac[3 * i + 1]),
                    dac_to_8bit(image.dac[3 * i + 2])};
    png_set_PLTE(png, info, palette, 256);
    row_bytes = width;
  } else {
    // One filter for every row, the one that suits pictures drawn in flat
    // colours and smooth fades alike, rather than each row trying all five.
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.rows + row_bytes * static_cast<std::size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return !out.full;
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

// Writes the encoded picture into the created `file` (`path` in messages)
// and closes it.
bool save_png(std::FILE* file, bool in_place, const std::string& path,
              const std::vector<std::uint8_t>& bytes, bool encoded, std::string* error) {
  bool written = encoded;
  if (!encoded) {
    *error = "out of memory writing '" + path + "'";
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    written = false;
  }
  if (std::fclose(file) != 0 && written) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    written = false;
  }
  if (in_place) return written;
  const std::string temporary = temporary_name(path);
  if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write '" + path + "': " + std::strerror(errno);
    written = false;
  }
  if (!written) std::remove(temporary.c_str());
  return written;
}

}  // namespace

bool write_png(const std::string& path, const std::uint8_t* rgb, int width, int height,
               std::string* error) {
  bool in_place = false;
  std::FILE* file = create_png(path, &in_place, error);
  if (!file) return false;
  std::vector<std::uint8_t> bytes;
  bool encoded = encode_png({width, height, rgb, nullptr}, &bytes);
  return save_png(file, in_place, path, bytes, encoded, error);
}

bool write_frame_png(const std::string& path, const pc::Frame& f, bool true_colour,
                     std::string* error) {
  bool in_place = false;
  std::FILE* file = create_png(path, &in_place, error);
  if (!file) return false;
  std::vector<std::uint8_t> bytes;
  bool encoded = encode_frame_png(f, true_colour, &bytes);
  return save_png(file, in_place, path, bytes, encoded, error);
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
  Job job{nullptr, false, path, last_queued_};
  job.file = create_png(path, &job.in_place, error);
  if (!job.file) return false;
  std::unique_lock lock(mutex_);
  if (threads_.empty()) {
    closing_ = false;
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { run(); });
  }
  changed_.wait(lock, [this] { return in_flight_ < kMaxQueued; });
  queue_.push_back(std::move(job));
  ++in_flight_;
  changed_.notify_all();
  return true;
}

void PictureWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
    if (queue_.empty()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Input& input = *job.input;
    std::call_once(input.encoding, [&input] {
      input.encoded = encode_frame_png(input.frame, input.true_colour, &input.bytes);
    });
    std::string error;
    bool written = save_png(job.file, job.in_place, job.path, input.bytes, input.encoded, &error);
    job.input.reset();
    lock.lock();
    if (!written && error_.empty()) error_ = error;
    --in_flight_;
    changed_.notify_all();
  }
}

bool PictureWriter::ok() const {
  std::lock_guard lock(mutex_);
  return error_.empty();
}

std::string PictureWriter::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool PictureWriter::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  return ok();
}

}  // namespace host
