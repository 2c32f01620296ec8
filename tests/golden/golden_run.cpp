// golden_run GOLDEN WORK -- PROGRAM ARGS...
//
// Runs the demo headless with the arguments after "--", takes its frame
// record through a pipe (a whole run is close to a gigabyte) and compares
// with the golden file:
//   - a digest of every displayed picture, its colour indices and its DAC,
//     one line for each picture with the number of frames it stays on;
//   - digests of the sound (WAV), the event log and the console transcript;
//   - the exit code.
// With COBALT_REGENERATE_GOLDEN=1 in the environment it writes the golden file
// instead and fails, so that a person looks at the change before checking
// it in. The files of the last run stay in WORK when the comparison fails.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kRegenerate =
    "COBALT_REGENERATE_GOLDEN=1 ctest --preset release -L golden -j 6";
// frames.idx (docs/formats.md): a 16-byte header, "CRFRAMES" and version 2;
// then records of a 32-bit frame number, the record's length, 320x200
// colour indices, 768 DAC bytes and 770 bytes for each later change of
// colours (its first row and that DAC).
constexpr char kMagic[] = "CRFRAMES";
constexpr std::size_t kMagicBytes = 8;
constexpr std::uint32_t kVersion = 2;
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kHeadBytes = 8;  // frame number and record length
constexpr std::size_t kRecordBytes = kHeadBytes + 64000 + 768;
constexpr std::size_t kRowColoursBytes = 2 + 768;

// One picture of the run and how many displayed frames it stays on.
struct Picture {
  std::uint32_t digest = 0;
  std::uint64_t frames = 1;
  bool operator==(const Picture&) const = default;
};

struct Digests {
  int exit_code = -1;
  std::string console, events, wav;
  std::uint64_t first_frame = 0;
  std::vector<Picture> pictures;
};

std::string hex64(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

std::string hex32(std::uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08" PRIx32, v);
  return text;
}

// The digest of a whole file, or "missing".
std::string file_digest(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "missing";
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  std::vector<char> buffer(1 << 20);
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
    XXH3_64bits_update(state, buffer.data(), n);
  std::fclose(f);
  const std::uint64_t digest = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hex64(digest);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The frame number of the last event: the frame the run ended in.
std::uint64_t last_event_frame(const std::string& events) {
  const std::size_t at = events.rfind("\"frame\":");
  return at == std::string::npos ? 0 : std::strtoull(events.c_str() + at + 8, nullptr, 10);
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// Groups the frame records into pictures as they arrive. A picture's digest
// covers its indices, its first DAC and its later colours, so a frame
// without later colours has the digest of its indices and DAC alone.
class FrameReader {
 public:
  void take(const char* data, std::size_t n) {
    while (n > 0 && error_.empty()) {
      const std::size_t part = std::min(n, wanted() - filled_);
      if (record_.size() < filled_ + part) record_.resize(filled_ + part);
      std::memcpy(record_.data() + filled_, data, part);
      filled_ += part;
      data += part;
      n -= part;
      if (filled_ == wanted()) finish_part();
    }
  }
  bool whole() const { return filled_ == 0 && have_header_ && !in_body_; }
  // Why the stream is not a frame record of this version, or "".
  const std::string& error() const { return error_; }
  std::uint64_t first_frame() const { return first_; }
  // The last picture stays on up to `end_frame`, the frame the run ended in.
  std::vector<Picture> pictures(std::uint64_t end_frame) const {
    std::vector<Picture> all = pictures_;
    if (!all.empty() && end_frame > last_) all.back().frames = end_frame - last_;
    return all;
  }

 private:
  // Bytes of the part being read: the header, a record's number and length,
  // or the whole record once its length is known.
  std::size_t wanted() const {
    if (!have_header_) return kHeaderBytes;
    return in_body_ ? length_ : kHeadBytes;
  }
  void finish_part() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(record_.data());
    if (!have_header_) {
      filled_ = 0;
      if (std::memcmp(p, kMagic, kMagicBytes) != 0 || le32(p + 8) != kVersion) {
        error_ = "frames.idx does not start with CRFRAMES and version 2";
        return;
      }
      have_header_ = true;
      return;
    }
    if (!in_body_) {
      length_ = le32(p + 4);
      if (length_ < kRecordBytes || (length_ - kRecordBytes) % kRowColoursBytes != 0)
        error_ = "a record of frames.idx has the length " + std::to_string(length_);
      in_body_ = true;
      return;
    }
    in_body_ = false;
    finish_record(p);
  }
  void finish_record(const std::uint8_t* p) {
    filled_ = 0;
    const std::uint64_t number = le32(p);
    const auto digest =
        static_cast<std::uint32_t>(XXH3_64bits(p + kHeadBytes, length_ - kHeadBytes));
    if (pictures_.empty()) {
      first_ = number;
    } else {
      pictures_.back().frames = number > last_ ? number - last_ : 1;
    }
    pictures_.push_back({digest, 1});
    last_ = number;
  }

  std::vector<char> record_ = std::vector<char>(kRecordBytes);
  std::size_t filled_ = 0;
  std::size_t length_ = 0;  // of the record being read
  bool have_header_ = false;
  bool in_body_ = false;  // the record's number and length are read
  std::string error_;
  std::uint64_t first_ = 0, last_ = 0;
  std::vector<Picture> pictures_;
};

// Runs the program with its frame record going into a pipe that is read
// while it runs. False with a message when the run could not be made.
bool run(const fs::path& work, std::vector<std::string> args, Digests* out, std::string* error) {
  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  const fs::path fifo = work / "frames.idx";
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    *error = "cannot make the pipe " + fifo.string() + ": " + std::strerror(errno);
    return false;
  }
  // Opened before the program starts, so its open for writing finds a reader.
  const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    *error = "cannot open the pipe " + fifo.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::vector<std::string> outputs = {"--record", work.string(), "--wav",
                                            (work / "run.wav").string()};
  args.insert(args.begin() + 1, outputs.begin(), outputs.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (work / "console.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (work / "stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addclose(&files, fd);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    close(fd);
    *error = "cannot start " + args[0] + ": " + std::strerror(spawned);
    return false;
  }

  FrameReader frames;
  std::vector<char> buffer(1 << 20);
  int status = 0;
  bool exited = false;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, 50);
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      frames.take(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (exited) break;  // the program has gone and the pipe is drained
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
    } else if (n == 0 && (p.revents & POLLHUP)) {
      usleep(10'000);  // the record is closed; the program is finishing its files
    }
  }
  close(fd);
  if (!frames.error().empty()) {
    *error = frames.error();
    return false;
  }
  if (!frames.whole()) {
    *error = "the frame record ends inside a frame";
    return false;
  }
  out->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out->console = file_digest(work / "console.txt");
  out->events = file_digest(work / "events.jsonl");
  out->wav = file_digest(work / "run.wav");
  out->first_frame = frames.first_frame();
  out->pictures = frames.pictures(last_event_frame(read_text(work / "events.jsonl")));
  return true;
}

// The golden file: a few named lines, then "from <first recorded frame>",
// then one line a picture, "<digest>" or "<digest> <frames>" when it stays on
// for more than one frame. Lines starting with # are comments.
std::string format(const Digests& d, const std::string& command) {
  std::ostringstream s;
  s << "# Digests of a headless run: " << command << "\n# Regenerate: " << kRegenerate << "\n";
  s << "exit " << d.exit_code << "\nconsole " << d.console << "\nevents " << d.events << "\nwav "
    << d.wav << "\nfrom " << d.first_frame << "\n";
  for (const Picture& p : d.pictures) {
    s << hex32(p.digest);
    if (p.frames != 1) s << " " << p.frames;
    s << "\n";
  }
  return s.str();
}

bool parse(const std::string& text, Digests* d) {
  std::istringstream in(text);
  bool from_seen = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    if (from_seen) {
      Picture p;
      p.digest = static_cast<std::uint32_t>(std::strtoul(key.c_str(), nullptr, 16));
      if (!value.empty()) p.frames = std::strtoull(value.c_str(), nullptr, 10);
      d->pictures.push_back(p);
    } else if (key == "exit") {
      d->exit_code = std::atoi(value.c_str());
    } else if (key == "console") {
      d->console = value;
    } else if (key == "events") {
      d->events = value;
    } else if (key == "wav") {
      d->wav = value;
    } else if (key == "from") {
      d->first_frame = std::strtoull(value.c_str(), nullptr, 10);
      from_seen = true;
    } else {
      return false;
    }
  }
  return from_seen;
}

// The first displayed frame whose picture differs, as a sentence.
std::string first_picture_difference(const Digests& want, const Digests& got) {
  std::ostringstream s;
  if (want.first_frame != got.first_frame) {
    s << "the record starts at frame " << got.first_frame << ", not " << want.first_frame;
    return s.str();
  }
  std::uint64_t frame = want.first_frame;
  for (std::size_t i = 0; i < want.pictures.size() && i < got.pictures.size(); ++i) {
    const Picture& w = want.pictures[i];
    const Picture& g = got.pictures[i];
    if (w.digest != g.digest) {
      s << "frame " << frame << " shows picture " << hex32(g.digest) << ", not " << hex32(w.digest);
      return s.str();
    }
    if (w.frames != g.frames) {
      s << "the picture of frame " << frame << " stays " << g.frames << " frames, not " << w.frames;
      return s.str();
    }
    frame += w.frames;
  }
  if (want.pictures.size() != got.pictures.size())
    s << "the run shows " << got.pictures.size() << " pictures, not " << want.pictures.size();
  return s.str();
}

std::vector<std::string> differences(const Digests& want, const Digests& got) {
  std::vector<std::string> found;
  if (want.exit_code != got.exit_code) {
    std::ostringstream s;
    s << "exit code " << got.exit_code << ", not " << want.exit_code;
    found.push_back(s.str());
  }
  const struct {
    const char* what;
    const std::string& want;
    const std::string& got;
  } files[] = {{"the console transcript differs", want.console, got.console},
               {"the event log differs", want.events, got.events},
               {"the sound differs", want.wav, got.wav}};
  for (const auto& f : files)
    if (f.want != f.got) found.emplace_back(f.what);
  if (std::string pictures = first_picture_difference(want, got); !pictures.empty())
    found.push_back(pictures);
  return found;
}

// The command as a person would type it, without the program's folder and
// the build's data folder.
std::string describe(const std::vector<std::string>& args) {
  std::string s = fs::path(args[0]).filename().string();
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--data" && i + 1 < args.size()) {
      ++i;
      continue;
    }
    s.append(" ").append(args[i]);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: golden_run GOLDEN WORK -- PROGRAM ARGS...\n");
    return 2;
  }
  const fs::path golden = argv[1], work = argv[2];
  const std::vector<std::string> args(argv + 4, argv + argc);
  Digests got;
  std::string error;
  if (!run(work, args, &got, &error)) {
    std::fprintf(stderr, "golden_run: %s\n", error.c_str());
    return 1;
  }
  const char* regenerate = std::getenv("COBALT_REGENERATE_GOLDEN");
  if (regenerate && *regenerate && std::string(regenerate) != "0") {
    std::ofstream out(golden, std::ios::binary);
    out << format(got, describe(args));
    if (!out.flush()) {
      std::fprintf(stderr, "golden_run: cannot write %s\n", golden.c_str());
      return 1;
    }
    std::fprintf(stderr,
                 "golden_run: wrote %s (%zu pictures, exit %d); review the change and check it "
                 "in, then run the tests without COBALT_REGENERATE_GOLDEN\n",
                 golden.c_str(), got.pictures.size(), got.exit_code);
    return 1;
  }
  Digests want;
  if (!parse(read_text(golden), &want)) {
    std::fprintf(stderr, "golden_run: %s is missing or unreadable; make it with\n  %s\n",
                 golden.c_str(), kRegenerate);
    return 1;
  }
  const std::vector<std::string> found = differences(want, got);
  if (found.empty()) {
    fs::remove(work / "run.wav");
    return 0;
  }
  std::fprintf(stderr, "golden_run: %s differs from %s:\n", describe(args).c_str(), golden.c_str());
  for (const std::string& f : found) std::fprintf(stderr, "  %s\n", f.c_str());
  std::fprintf(stderr,
               "The run's files are in %s. If the change is meant, regenerate the golden files "
               "with\n  %s\nlook at what changed and check them in.\n",
               work.c_str(), kRegenerate);
  return 1;
}
