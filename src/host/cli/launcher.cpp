#include "host/cli/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/cli/timeline.h"
#include "host/recorder/headless_host.h"
#include "host/recorder/interrupt.h"
#include "host/recorder/output_locks.h"
#include "host/recorder/output_paths.h"
#include "host/shared/options.h"
#include "host/shared/run.h"
#include "host/window/live_host.h"
#include "machine/pc.h"

#ifndef COBALT_DATA_FROM_PROGRAM
#define COBALT_DATA_FROM_PROGRAM "../share/cobaltrune"
#endif

namespace host {

namespace {

bool display_present() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

// Where the data files are without --data: beside an installed program, in
// the data folder its install puts them in (found from the program's own
// place, so any install prefix works), else in the build's data folder.
std::string default_data_dir() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path installed = self.parent_path() / COBALT_DATA_FROM_PROGRAM;
    if (std::filesystem::is_regular_file(installed / "zt.000", ec))
      return installed.lexically_normal().string();
  }
  return COBALT_DATA_DIR;
}

// Every data file that is missing or cannot be read is named before the
// banner; the demo still runs on to its own message where it needs the file.
void check_data_files(const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    std::string problem;
    if (status.type() == std::filesystem::file_type::not_found)
      problem = "is missing";
    else if (ec)  // a folder on the way that cannot be searched, a loop of links
      problem = "cannot be reached: " + ec.message();
    else if (std::filesystem::is_directory(status))
      problem = "is a folder, not a file";
    else if (!std::filesystem::is_regular_file(status))
      problem = "is not a regular file";
    else if (::access(path.c_str(), R_OK) != 0)
      problem = "cannot be read";
    if (!problem.empty())
      std::fprintf(stderr, "cobaltrune: warning: data file %s %s\n", path.c_str(), problem.c_str());
  }
}

struct ExpectedLength {
  pc::Nanos length = 0;
  pc::Nanos first_part = 0;
};

// The length the progress counts towards, with the moment its first part
// begins: the program's own for its start part, when the run goes on to its
// end by itself (the automatic Enter, and no scripted key after that end) on
// the machine the lengths were taken on. {0, 0}: not known.
ExpectedLength expected_length(const Options& o, const Program& program) {
  if (program.run_lengths.empty() || !o.auto_key) return {};
  if (&options_machine(o) != &pc::default_machine()) return {};
  int part = 0;
  if (o.demo_args.size() >= 2)
    part = program.start_part ? program.start_part(o.demo_args[1].c_str()) : -1;
  if (part < 0 || static_cast<std::size_t>(part) >= program.run_lengths.size()) return {};
  const auto i = static_cast<std::size_t>(part);
  const pc::Nanos length = program.run_lengths[i];
  if (!o.keys.empty() && o.keys.back().t > length) return {};
  return {length, i < program.first_parts.size() ? program.first_parts[i] : 0};
}

// A standard stream that is closed gets a stand-in that fails every write
// (/dev/null opened for reading): else the first file opened would take its
// number and the console would be written into it.
void hold_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int held = ::open("/dev/null", O_RDONLY);
      if (held >= 0 && held != fd) ::close(held);
    }
}

}  // namespace

int host_main(int argc, char** argv, const Program& program) {
  hold_closed_standard_streams();
  ParsedCommandLine cl = parse_command_line(argc, argv);
  if (!cl.run) {
    std::fputs(cl.out.c_str(), stdout);
    std::fputs(cl.err.c_str(), stderr);
    return cl.exit_code;
  }
  // From here on Ctrl-C ends the run through its files, also while the
  // outputs are being opened (ffmpeg asked what it can encode).
  install_interrupt_handler();
  Options& o = cl.options;
  if (o.demo_args.size() >= 2)
    std::fputs(start_part_warning(o.demo_args[1], program.start_part).c_str(), stderr);
  std::error_code ec;
  if (!o.data_dir.empty() && !std::filesystem::is_directory(o.data_dir, ec)) {
    std::fprintf(stderr, "cobaltrune: --data '%s': %s\n", o.data_dir.c_str(),
                 std::filesystem::exists(o.data_dir, ec) ? "is not a folder" : "no such folder");
    return kExitUsage;
  }
  if (o.timeline)
    return print_timeline(o, program, o.data_dir.empty() ? default_data_dir() : o.data_dir);
  if (std::string problem = output_paths_problem(o); !problem.empty()) {
    std::fprintf(stderr, "cobaltrune: %s\n", problem.c_str());
    return kExitUsage;
  }
  // Another run on any of the outputs stops this one before it opens them.
  OutputLocks locks;
  if (std::string problem; !locks.take(o, &problem)) {
    std::fprintf(stderr, "cobaltrune: %s\n", problem.c_str());
    return kExitUsage;
  }

  // The window, or else the headless host; each records through its recorder.
  std::unique_ptr<LiveHost> live;
  std::unique_ptr<HeadlessHost> headless;
  std::string error;
  if (!o.headless) {
    if (display_present()) {
      live = std::make_unique<LiveHost>();
      bool no_display = false;
      if (!live->open_window(o, &error, &no_display)) {
        live.reset();
        if (no_display)
          std::fprintf(stderr, "cobaltrune: no display (%s): running headless\n", error.c_str());
        else
          std::fprintf(stderr, "cobaltrune: cannot open a window (%s): running headless\n",
                       error.c_str());
      }
    } else {
      std::fputs(
          "cobaltrune: no display (DISPLAY and WAYLAND_DISPLAY are unset): running headless\n",
          stderr);
    }
  }
  if (!live) headless = std::make_unique<HeadlessHost>();
  std::string data_dir = o.data_dir.empty() ? default_data_dir() : o.data_dir;
  // A seek past the run's end leaves nothing behind: the outputs are made
  // when the run reaches the target, in the window as headless (the
  // recorder says when it does not).
  if (live ? !live->open(o, &error) : !headless->open(o, &error)) {
    std::fprintf(stderr, "cobaltrune: %s\n", error.c_str());
    // A signal while the outputs were opened (a FIFO waiting for a reader)
    // ends the program as the signal does.
    if (int code = interrupt_exit_code()) return code;
    return kExitIoError;
  }
  pc::Host& host = live ? static_cast<pc::Host&>(*live) : *headless;
  Recorder& recorder = live ? live->recorder() : headless->recorder();
  const ExpectedLength expected = expected_length(o, program);
  recorder.expect_length(expected.length, expected.first_part);

  if (live) live->start_timeline(o, data_dir);
  check_data_files(data_dir, program.data_files);
  run_program(program, o, data_dir, host, &recorder.replay(), [&] {
    if (live)
      live->restart();
    else
      headless->restart();
  });
  // An output that failed outweighs how the run ended (time limit, key,
  // window), as the run's exit line says.
  return recorder.exit_code();
}

}  // namespace host
