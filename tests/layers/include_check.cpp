#include "include_check.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace layers {

namespace {

namespace fs = std::filesystem;

// The folders under src/, lowest first. A folder may include its own files
// and those of the folders before it. The hosts come last; of the demo's own
// layers they may include the program entry alone, and of the other hosts'
// folders only those they are built on. Only the window uses SDL. The DOS
// program's layers see of the machine its program header alone.
struct Folder {
  std::string_view name;
  bool host = false;
  std::string_view sees = {};  // a host: the other hosts' folders it may include
  bool sdl = false;
  bool program = false;  // the DOS program: of the machine only kProgramView
};
constexpr Folder kFolders[] = {
    {"machine"},
    {"platform", false, {}, false, true},
    {"music", false, {}, false, true},
    {"ending", false, {}, false, true},
    {"parts", false, {}, false, true},
    {"demo", false, {}, false, true},
    {"host/shared", true},
    {"host/recorder", true, "host/shared"},
    {"host/window", true, "host/shared host/recorder", true},
    {"host/cli", true, "host/shared host/recorder host/window"},
    {"web", true, "host/shared"},
};
constexpr std::string_view kProgramEntry = "demo/demo.h";
constexpr std::string_view kProgramView = "machine/pc.h";

std::optional<std::size_t> rank_of(std::string_view folder) {
  for (std::size_t i = 0; i < std::size(kFolders); ++i)
    if (kFolders[i].name == folder) return i;
  return std::nullopt;
}

std::string first_component(const fs::path& relative) {
  return relative.empty() ? std::string() : relative.begin()->string();
}

// The folder of the layers a path under src/ is in: its first component, or
// its first two under host/ (each of the hosts' folders is a layer).
std::string folder_of(const fs::path& relative) {
  std::string folder = first_component(relative);
  auto part = relative.begin();
  if (folder == "host" && part != relative.end() && ++part != relative.end() &&
      std::next(part) != relative.end())
    folder.append("/").append(part->string());
  return folder;
}

bool sees(const Folder& from, std::string_view to) {
  for (std::string_view rest = from.sees; !rest.empty();) {
    const std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == to) return true;
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  return false;
}

bool is_source(const fs::path& p) {
  const fs::path ext = p.extension();
  return ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".cc" || ext == ".inc";
}

// SDL's headers ("SDL.h", "SDL_opengl.h", "SDL2/SDL.h"): the window's alone.
bool is_sdl(std::string_view name) {
  return name.starts_with("SDL") || name.find("/SDL") != std::string_view::npos;
}

struct Include {
  int line;
  std::string name;
  bool quoted;
};

// `#include "name"` or `#include <name>`, white space allowed around the '#'.
std::optional<Include> parse_include(std::string_view text, int line) {
  auto skip_blanks = [&] {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  };
  skip_blanks();
  if (!text.starts_with('#')) return std::nullopt;
  text.remove_prefix(1);
  skip_blanks();
  if (!text.starts_with("include")) return std::nullopt;
  text.remove_prefix(7);
  skip_blanks();
  if (text.empty() || (text.front() != '"' && text.front() != '<')) return std::nullopt;
  const bool quoted = text.front() == '"';
  text.remove_prefix(1);
  const std::size_t end = text.find(quoted ? '"' : '>');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  return Include{line, std::string(text.substr(0, end)), quoted};
}

std::vector<Include> read_includes(const fs::path& file) {
  std::vector<Include> found;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line)
    if (std::optional<Include> inc = parse_include(text, line)) found.push_back(*inc);
  return found;
}

// What an include names under src/, as the compiler would find it: a quoted
// name beside the including file first (always so for "./" and "../"), then
// from src/ itself. Empty for a header from outside the tree.
std::optional<fs::path> resolve(const fs::path& src, const fs::path& from, const Include& inc) {
  if (inc.quoted) {
    const fs::path beside = (from.parent_path() / inc.name).lexically_normal();
    if (inc.name.starts_with("./") || inc.name.starts_with("../") || fs::exists(beside)) {
      const fs::path relative = beside.lexically_relative(src);
      if (!relative.empty() && first_component(relative) != "..") return relative;
      return std::nullopt;
    }
  }
  const fs::path relative = fs::path(inc.name).lexically_normal();
  const std::string top = first_component(relative);
  if (relative.has_parent_path() && top != ".." && fs::is_directory(src / top)) return relative;
  return std::nullopt;
}

// Depth-first search for loops; each loop is named once, by its first file.
void find_loops(const std::map<std::string, std::set<std::string>>& edges,
                std::vector<std::string>* problems) {
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  auto visit = [&](auto&& self, const std::string& file) -> void {
    state[file] = 1;
    path.push_back(file);
    if (auto it = edges.find(file); it != edges.end()) {
      for (const std::string& next : it->second) {
        if (state[next] == 1) {
          std::string loop = "include loop:";
          auto start = std::find(path.begin(), path.end(), next);
          for (auto p = start; p != path.end(); ++p) loop += " " + *p + " ->";
          problems->push_back(loop + " " + next);
        } else if (state[next] == 0) {
          self(self, next);
        }
      }
    }
    path.pop_back();
    state[file] = 2;
  };
  for (const auto& [file, targets] : edges)
    if (state[file] == 0) visit(visit, file);
}

}  // namespace

CheckResult check_includes(const fs::path& src_dir) {
  const fs::path src = src_dir.lexically_normal();
  CheckResult result;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(src))
    if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::map<std::string, std::set<std::string>> edges;
  for (const fs::path& file : files) {
    ++result.files;
    const fs::path name = file.lexically_relative(src);
    const std::string folder = folder_of(name);
    const std::optional<std::size_t> from = rank_of(folder);
    if (!name.has_parent_path() || !from) {
      result.problems.push_back(name.string() + ": src/" + folder +
                                " is in no layer; add it to the layers of the build and here");
      continue;
    }
    for (const Include& inc : read_includes(file)) {
      const std::optional<fs::path> target = resolve(src, file, inc);
      if (!target) {
        if (!kFolders[*from].sdl && is_sdl(inc.name))
          result.problems.push_back(name.string() + ":" + std::to_string(inc.line) +
                                    ": includes <" + inc.name + ">: only host/window uses SDL");
        continue;
      }
      edges[name.string()].insert(target->string());
      const std::string where =
          name.string() + ":" + std::to_string(inc.line) + ": includes " + target->string() + ": ";
      const std::string to_folder = folder_of(*target);
      const std::optional<std::size_t> to = rank_of(to_folder);
      if (!to) {
        result.problems.push_back(where + "src/" + to_folder + " is in no layer");
      } else if (*to > *from) {
        result.problems.push_back(where + folder + " is below " + to_folder);
      } else if (kFolders[*from].program && *to == 0 && target->string() != kProgramView) {
        result.problems.push_back(where + "the program sees of the machine only " +
                                  std::string(kProgramView));
      } else if (kFolders[*from].host && !kFolders[*to].host && *to > 0 &&
                 target->string() != kProgramEntry) {
        result.problems.push_back(where + "a host reaches the demo's code only through " +
                                  std::string(kProgramEntry));
      } else if (kFolders[*from].host && kFolders[*to].host && *to != *from &&
                 !sees(kFolders[*from], to_folder)) {
        result.problems.push_back(where + folder + " is not built on " + to_folder);
      }
    }
  }
  find_loops(edges, &result.problems);
  return result;
}

}  // namespace layers
