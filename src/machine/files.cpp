// DOS file access for the program's data files: plain names such as "zt.012",
// looked up in the data folder.
#include <cstring>
#include <string>

#include "machine/internal.h"

namespace pc {

namespace {
std::string data_dir = ".";

// A data file's name is a plain name in the data folder: no separators, no
// parent references, nothing that could reach another folder.
bool plain_name(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':')) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}
}  // namespace

namespace detail {
void files_power_on() {}
}  // namespace detail

void set_data_dir(const char* dir) {
  data_dir = dir && *dir ? dir : ".";
}

std::FILE* data_fopen(const char* name, const char* mode) {
  if (!plain_name(name) || !mode || mode[0] != 'r') return nullptr;
  std::string path = data_dir + "/" + name;
  return std::fopen(path.c_str(), mode);
}

}  // namespace pc
