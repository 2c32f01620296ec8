#include "host/recorder/output_paths.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "host/recorder/outputs.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// One file an option writes: the option and its value as the user gave
// them, and the file's path, or a folder's files of one kind, all of them:
// the --png folder's frame-NNNNNN.png, the --report folder's pictures.
enum class Many { One, FramePictures, ReportPictures };
struct OutputFile {
  std::string option;  // "--wav 'a.wav'"
  fs::path path;       // for Many, the folder and the names' prefix
  Many many = Many::One;
};

std::string given(const char* option, const std::string& value) {
  return std::string(option) + " '" + value + "'";
}

std::vector<OutputFile> output_files(const Options& o) {
  std::vector<OutputFile> files;
  auto file = [&files](const char* option, const std::string& value) {
    if (!value.empty()) files.push_back({given(option, value), value});
  };
  file("--events", o.events_file);
  file("--trace-ports", o.trace_file);
  file("--wav", o.wav_file);
  file("--video", o.video_file);
  if (!o.record_dir.empty()) {
    for (const char* name : {"frames.idx", "events.jsonl"})
      files.push_back({given("--record", o.record_dir), fs::path(o.record_dir) / name});
  }
  if (!o.png_dir.empty()) {
    files.push_back({given("--png", o.png_dir), fs::path(o.png_dir) / "end-screen.png"});
    files.push_back(
        {given("--png", o.png_dir), fs::path(o.png_dir) / "frame-", Many::FramePictures});
  }
  if (!o.report_dir.empty()) {
    files.push_back({given("--report", o.report_dir), fs::path(o.report_dir) / "index.html"});
    files.push_back({given("--report", o.report_dir), fs::path(o.report_dir) / "report" / "",
                     Many::ReportPictures});
  }
  return files;
}

fs::path resolved(const fs::path& p) {
  return resolved_output_path(p);
}

// "frame-" followed by digits and ".png".
bool frame_picture_name(std::string_view name) {
  constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return false;
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return name.find_first_not_of("0123456789") == std::string_view::npos;
}

// A device (/dev/null, /dev/full) takes any number of writers.
bool is_device(const fs::path& p) {
  std::error_code ec;
  fs::file_status s = fs::status(p, ec);
  return fs::is_character_file(s) || fs::is_block_file(s);
}

// The report's pictures: the text screen, the parts', every 5 s', the end
// screen, the spectrogram.
bool report_picture_name(std::string_view name) {
  return name.ends_with(".png") &&
         (name == "text-screen.png" || name == "end-screen.png" || name == "spectrogram.png" ||
          name.starts_with("part-") || name.starts_with("at-"));
}

bool same_file(const OutputFile& a, const OutputFile& b) {
  // Frame pictures and the report's never share a name.
  if (a.many != Many::One && b.many != Many::One)
    return a.many == b.many && resolved(a.path.parent_path()) == resolved(b.path.parent_path());
  if (a.many != Many::One || b.many != Many::One) {
    const OutputFile& pictures = a.many != Many::One ? a : b;
    const OutputFile& other = a.many != Many::One ? b : a;
    const fs::path p = resolved(other.path);
    const std::string name = p.filename().string();
    return p.parent_path() == resolved(pictures.path.parent_path()) &&
           (pictures.many == Many::FramePictures ? frame_picture_name(name)
                                                 : report_picture_name(name));
  }
  const fs::path pa = resolved(a.path), pb = resolved(b.path);
  std::error_code ec;
  return (pa == pb || fs::equivalent(pa, pb, ec)) && !is_device(pa);
}

}  // namespace

fs::path resolved_output_path(const fs::path& p) {
  std::error_code ec;
  fs::path at = fs::absolute(p, ec);
  if (ec) return p.lexically_normal();
  // A link at the end whose target is missing: weakly_canonical stops at
  // it, so it is followed here (a bounded number of times, as the system
  // does: a loop of links stays where it is).
  for (int hops = 0; hops < 40; ++hops) {
    fs::path r = fs::weakly_canonical(at, ec);
    if (ec) return at.lexically_normal();
    // A folder not there yet keeps no trailing separator: "out/" is "out".
    if (!r.has_filename() && r.has_relative_path()) r = r.parent_path();
    if (!fs::is_symlink(fs::symlink_status(r, ec))) return r;
    fs::path target = fs::read_symlink(r, ec);
    if (ec) return r;
    at = target.is_absolute() ? target : r.parent_path() / target;
  }
  return at.lexically_normal();
}

std::vector<OutputPath> output_paths(const Options& o) {
  std::vector<OutputPath> paths;
  for (const OutputFile& f : output_files(o))
    if (f.many == Many::One) paths.push_back({f.option, f.path, false});
  for (const auto& [option, dir] :
       {std::pair{"--record", &o.record_dir}, std::pair{"--png", &o.png_dir},
        std::pair{"--report", &o.report_dir}})
    if (!dir->empty()) paths.push_back({given(option, *dir), *dir, true});
  return paths;
}

std::string output_paths_problem(const Options& o) {
  const std::vector<OutputFile> files = output_files(o);
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (files[i].option == files[j].option || !same_file(files[i], files[j])) continue;
      const OutputFile& named = files[i].many != Many::One ? files[j] : files[i];
      return files[i].option + " and " + files[j].option + " would both write '" +
             resolved(named.path).string() + "'";
    }
  // The folders: a file's must be there, or be one that --record or --png
  // makes; a folder an option names may be made, in a folder that is there.
  struct Folder {
    const char* option;
    const std::string& value;
    bool is_folder;
  };
  const Folder folders[] = {
      {"--record", o.record_dir, true},       {"--png", o.png_dir, true},
      {"--report", o.report_dir, true},       {"--events", o.events_file, false},
      {"--trace-ports", o.trace_file, false}, {"--wav", o.wav_file, false},
      {"--video", o.video_file, false}};
  auto made_by_an_option = [&](const std::string& file) {
    const fs::path parent = resolved(fs::path(file).parent_path());
    for (const std::string* dir : {&o.record_dir, &o.png_dir, &o.report_dir})
      if (!dir->empty() && resolved(*dir) == parent) return true;
    return false;
  };
  for (const Folder& f : folders) {
    if (f.value.empty()) continue;
    std::error_code ec;
    fs::file_status status = fs::status(f.value, ec);
    if (f.is_folder && fs::exists(status) && !fs::is_directory(status))
      return given(f.option, f.value) + ": is not a folder";
    if (!f.is_folder && made_by_an_option(f.value)) continue;
    if (std::string problem = parent_folder_problem(f.value); !problem.empty())
      return given(f.option, f.value) + ": " + problem;
  }
  return "";
}

}  // namespace host
