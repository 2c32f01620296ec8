// DOS file handles on the program's data files: plain names such as "zt.012",
// looked up in the data folder, opened for reading only. Every byte read costs
// the disk cache's time (the machine's file_byte); opening, seeking, asking the size
// and closing are free, as the directory and the FAT stay in the cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/internal.h"

namespace pc {

namespace {

// DOS's default FILES=20, less the five standard handles.
constexpr int kMaxOpenFiles = 15;

std::string data_dir = ".";
std::array<std::FILE*, kMaxOpenFiles> open_files{};
std::string failure;  // the note of the latest load that went wrong

// A data file's name is a plain name in the data folder: no separators, no
// parent references, nothing that could reach another folder.
bool plain_name(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::FILE* stream(FileHandle f) {
  if (f.index < 0 || f.index >= kMaxOpenFiles) return nullptr;
  return open_files[static_cast<std::size_t>(f.index)];
}

}  // namespace

namespace detail {
// Files left open by a program that ended without closing them.
void files_power_on() {
  for (std::FILE*& file : open_files) {
    if (file) std::fclose(file);
    file = nullptr;
  }
  failure.clear();
}
}  // namespace detail

void set_data_dir(const char* dir) {
  data_dir = dir && *dir ? dir : ".";
}

void note_load_failure(const char* name, const char* format, ...) {
  // Sized to the text: a long data folder's path must not cut the reason off.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string reason(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(reason.data(), reason.size() + 1, format, again);
  va_end(again);
  failure = std::string(name) + ": " + reason;
}

const char* load_failure() {
  return failure.c_str();
}

namespace {

// Opens the data file for reading without blocking (a FIFO in its place
// would otherwise wait for a writer that never comes) and takes it only if
// it is a regular file: a folder is refused, as DOS refuses to open a
// directory, and so is a device or a pipe, which has no length to load.
std::FILE* open_regular(const std::string& path, const char* name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    note_load_failure(name, "cannot open %s: %s", path.c_str(), std::strerror(errno));
    return nullptr;
  }
  struct stat info {};
  const char* refused = nullptr;
  if (::fstat(fd, &info) != 0)
    refused = std::strerror(errno);
  else if (S_ISDIR(info.st_mode))
    refused = "is a folder, not a file";
  else if (!S_ISREG(info.st_mode))
    refused = "is not a regular file";
  // Reads of a regular file never wait; the flag goes so that stdio sees a
  // plain descriptor.
  if (!refused && ::fcntl(fd, F_SETFL, 0) != 0) refused = std::strerror(errno);
  std::FILE* file = refused ? nullptr : ::fdopen(fd, "rb");
  if (!file) {
    if (!refused) refused = std::strerror(errno);
    ::close(fd);
    note_load_failure(name, "%s %s", path.c_str(), refused);
  }
  return file;
}

}  // namespace

FileHandle file_open(const char* name) {
  failure.clear();
  if (!plain_name(name)) {
    note_load_failure(name ? name : "(null)", "not a plain file name");
    return {};
  }
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    std::FILE*& slot = open_files[static_cast<std::size_t>(i)];
    if (slot) continue;
    slot = open_regular(data_dir + "/" + name, name);
    return slot ? FileHandle{i} : FileHandle{};
  }
  note_load_failure(name, "too many files open at once");
  return {};
}

std::size_t file_read(FileHandle f, void* to, std::size_t n) {
  std::FILE* file = stream(f);
  if (!file || n == 0) return 0;
  const std::size_t got = std::fread(to, 1, n, file);
  detail::charge(static_cast<std::int64_t>(got), detail::g_cost.file_byte);
  return got;
}

int file_read_byte(FileHandle f) {
  // The readers take most files a byte at a time: the unlocked getc keeps
  // that off stdio's locking path (the machine is one thread).
  std::FILE* file = stream(f);
  if (!file) return -1;
  const int c = getc_unlocked(file);
  if (c == EOF) return -1;
  spend(detail::g_cost.file_byte);
  return c;
}

bool file_seek(FileHandle f, std::uint32_t offset) {
  std::FILE* file = stream(f);
  return file && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

long file_size(FileHandle f) {
  std::FILE* file = stream(f);
  if (!file) return -1;
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  return std::fseek(file, at, SEEK_SET) == 0 ? size : -1;
}

void file_close(FileHandle f) {
  std::FILE* file = stream(f);
  if (!file) return;
  std::fclose(file);
  open_files[static_cast<std::size_t>(f.index)] = nullptr;
}

}  // namespace pc
