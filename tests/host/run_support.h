// Whole runs of the test program through the real command line, for the
// host's tests: temporary folders, files read whole, and the run itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host_test {

// One record of frames.idx (docs/formats.md), pointing into the file's bytes.
struct FrameRecord {
  std::uint32_t number = 0;
  const std::uint8_t* pixels = nullptr;  // 64,000 colour indices
  const std::uint8_t* dac = nullptr;     // 768 bytes, the first line's
  struct Later {
    int first_row;
    const std::uint8_t* dac;
  };
  std::vector<Later> later;  // colours changed further down
  std::string_view shown;    // the bytes from the pixels to the record's end
};
// The records of a frames.idx file read whole; an empty list and a message
// in `error` when it is not one of this version or ends inside a record.
std::vector<FrameRecord> frame_records(std::string_view data, std::string* error);

// Concatenation without operator+ on temporaries, which GCC 12 misjudges
// under -Werror=restrict.
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// A fresh, empty folder of this test process.
std::string temp_dir(const std::string& name);
std::string read_text(const std::string& path);
// A file mapped read-only (empty when it cannot be): the frame indices of
// whole runs, hundreds of megabytes, read without a copy.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};
// `s` quoted for the shell.
std::string quote(const std::string& s);
std::vector<std::string> lines(const std::string& text);

// Runs the test program with no display and no standard input.
// `env` goes before the command (e.g. "PATH=/nowhere").
Result run(const std::vector<std::string>& args, const std::string& env = "");
// Starts the test program with `args` in the background, its standard
// input and output on /dev/null and its standard error into `err_file`, with
// PATH set to `path` unless that is empty. It dies with the test process.
// Returns its process id, or -1 when it could not be started.
pid_t start_in_background(const std::vector<std::string>& args,
                          const std::string& err_file = "/dev/null", const std::string& path = "");
// Runs a shell command and returns its standard output.
std::string output_of(const std::string& command);

// The code of an event log's exit line, or -1 when its last line is not one.
int exit_line_code(const std::string& log);

}  // namespace host_test
