// DOS file handles on the program's data files: plain names such as "zt.012",
// looked up in the data folder, opened for reading only. Every byte read costs
// the disk cache's time (cost::kFileByte); opening, seeking, asking the size
// and closing are free, as the directory and the FAT stay in the cache.
#include <array>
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
}
}  // namespace detail

void set_data_dir(const char* dir) {
  data_dir = dir && *dir ? dir : ".";
}

FileHandle file_open(const char* name) {
  if (!plain_name(name)) return {};
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    std::FILE*& slot = open_files[static_cast<std::size_t>(i)];
    if (slot) continue;
    const std::string path = data_dir + "/" + name;
    slot = std::fopen(path.c_str(), "rb");
    return slot ? FileHandle{i} : FileHandle{};
  }
  return {};  // too many open files
}

std::size_t file_read(FileHandle f, void* to, std::size_t n) {
  std::FILE* file = stream(f);
  if (!file || n == 0) return 0;
  const std::size_t got = std::fread(to, 1, n, file);
  spend(cost::kFileByte * static_cast<std::int64_t>(got));
  return got;
}

int file_read_byte(FileHandle f) {
  std::uint8_t b;
  return file_read(f, &b, 1) == 1 ? b : -1;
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
