// The run report (--report DIR): DIR/index.html, one page that opens in any
// browser without a script or a network, and its pictures in DIR/report/.
// It is built from what the recorder sees as the run goes (events, a few
// frames, the sound) and written when the run ends.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/recorder/part_figures.h"
#include "host/recorder/picture.h"
#include "host/recorder/sound_figures.h"
#include "host/shared/options.h"
#include "host/shared/video_plan.h"
#include "machine/host.h"

namespace host {

// The display's frame `number` starts at number x 359,200 dots of
// 1/25,175,000 s after power-on: its time in the run and in the video.
constexpr double frame_seconds(std::uint64_t number) {
  return static_cast<double>(number) * static_cast<double>(kDotsPerFrame) /
         static_cast<double>(kDotClockHz);
}

// What the page shows, gathered during the run.
struct ReportPart {
  std::string entry;  // run_star_field
  int flag = -1;      // the part's flag, -1 when it takes none
  pc::Nanos begin = 0;
  pc::Nanos end = -1;  // -1: still running when the run ended
  std::uint64_t frame = 0;
  int thumbnail = -1;  // index into ReportData::thumbnails
};
struct ReportSync {
  pc::Nanos t = 0;
  std::uint64_t frame = 0;
  int order = 0, row = 0;
};
struct ReportWait {
  pc::Nanos begin = 0;
  pc::Nanos end = -1;  // -1: the run ended during the wait
  int sync = -1;       // the mark that ended it (index into syncs), or -1
};
enum class KeySource { Scripted, Typed, Automatic };
struct ReportKey {
  pc::Nanos t = 0;
  std::uint64_t frame = 0;
  int code = 0, scan = 0;
  KeySource source = KeySource::Typed;
};
struct ReportMode {
  pc::Nanos t = 0;
  int mode = 3;
};
struct ReportThumbnail {
  enum class Kind { TextScreen, PartStart, Every5s, EndScreen } kind = Kind::Every5s;
  std::string file;  // under the report folder, e.g. report/at-0005s.png
  std::uint64_t frame = 0;
  double seconds = 0;  // the frame's time
  int width = 0, height = 0;
  std::string caption;
};
// A file or folder the run wrote, for the page's list.
struct ReportFile {
  std::string what;  // "the video"
  std::string path;  // as the options named it
  bool folder = false;
  std::vector<std::string> names;  // a folder: the files of this run in it
};

struct ReportData {
  std::string version;
  std::string start_part;    // "3 (slide show with warp and zoom)"
  std::string sound;         // "Gravis UltraSound at 220h"
  std::string machine;       // "486DX2-66, local-bus VGA"
  std::string part_figures;  // the table of frames shown a part (HTML)
  int exit_code = 0;
  pc::Nanos end = 0;
  std::uint64_t frames = 0;
  double wall_seconds = 0;
  std::vector<ReportPart> parts;
  std::vector<ReportSync> syncs;
  std::vector<ReportWait> waits;
  std::vector<ReportKey> keys;
  std::vector<ReportMode> modes;
  std::vector<ReportThumbnail> thumbnails;
  std::vector<ReportFile> files;
  // The pictures, the sound and the video start here (a seek's target) or
  // at power-on (0); the events are all there.
  pc::Nanos sound_start = 0;
  std::vector<float> loudness;  // LUFS every Loudness::kBlockSeconds
  bool spectrogram = false;     // report/spectrogram.png was drawn
  std::string video;            // the video's path as the options named it; empty: none
  std::string folder;           // the report's folder: links are relative to it
  // The browser page's address with this run's settings, to which a moment
  // ("t=12.34") is added; empty: no links to it.
  std::string page;
};

// The page itself.
std::string report_html(const ReportData& data);
// "the demo ended normally" and so on.
std::string exit_code_meaning(int code);
// "Enter", "Esc", "F1", "a".
std::string key_name(int code, int scan);

// The width of the page's time axis in pixels, and of the spectrogram.
constexpr int kReportAxisWidth = 1000;

class RunReport {
 public:
  // Creates the folder and its pictures' folder; false with the reason.
  bool open(const std::string& dir, const Options& options, std::string* error);
  // open() in two steps: the report takes the run's events from begin() on,
  // and its folders are made by make_folders() (a seek's, at its target).
  void begin(const std::string& dir, const Options& options);
  bool make_folders(std::string* error);
  bool is_open() const { return open_; }
  // Whether the report needs frame `number`'s picture.
  bool wants_picture(std::uint64_t number) const;
  // Every frame; `picture`: its pixels are this frame's (wants_picture, or
  // a host that reads them all).
  void frame(const pc::Frame& f, std::uint64_t number, bool picture);
  void audio(const std::int16_t* lr, std::size_t frames);
  // `scripted`: a key event comes from the --keys script.
  void event(const pc::Event& e, bool scripted);
  // Writes the page and its pictures once the run is over, `end_screen`
  // being the screen it ended on; false with the reason.
  bool write(int exit_code, pc::Nanos end, std::uint64_t frames, const pc::Frame& end_screen,
             std::vector<ReportFile> files, std::string* error);

 private:
  struct Kept {
    ReportThumbnail thumbnail;
  };
  // How many pixels of a frame are lit (one component of its colour at a
  // quarter of full brightness or more), counted once a frame for both
  // searches, from how often each index shows in each stretch of rows drawn
  // in one palette.
  struct LitCount {
    std::uint64_t frame = ~std::uint64_t{0};  // the frame `lit` is of
    std::size_t lit = 0, pixels = 0;
    std::vector<std::uint8_t> counted;  // the indices last counted
    std::vector<int> counted_starts;    // the first rows of their stretches of one palette
    std::vector<std::array<std::uint32_t, 256>> counts;  // of each index, in each stretch
    std::vector<std::size_t> changed_words;              // where the indices changed (8 bytes each)
    std::vector<std::array<bool, 256>> lit_colours_of;   // each stretch's lit colours
    void of(const pc::Frame& f, std::uint64_t number);
  };
  // Looks for the first picture over a stretch of frames that shows
  // something, keeping the one that showed most till then.
  struct Search {
    bool active = false;
    std::optional<pc::Frame> best;
    std::uint64_t best_frame = 0;
    std::size_t best_lit = 0;
    // Takes frame `number`, lit as `count` says; true when it shows enough
    // to end the search.
    bool offer(const pc::Frame& f, std::uint64_t number, const LitCount& count);
  };
  void keep(const pc::Frame& f, std::uint64_t number, ReportThumbnail::Kind kind);
  // Keeps what a search found (if it saw any picture) and ends it; returns
  // the picture's index in kept_, or -1.
  int end_search(Search& search, ReportThumbnail::Kind kind);
  void end_part_search();
  std::string running_part_at(double seconds) const;
  bool write_pictures(std::string* error);

  bool open_ = false;
  std::string dir_;
  Options options_;
  std::chrono::steady_clock::time_point started_;
  ReportData data_;
  std::vector<Kept> kept_;
  // The kept pictures' files, written as the run goes on, as the --png
  // pictures are; the first that could not be created.
  PictureWriter pictures_;
  std::string picture_error_;
  bool graphics_seen_ = false;
  std::optional<pc::Frame> text_screen_;  // the last one before the first graphics mode
  std::uint64_t text_screen_frame_ = 0;
  std::uint64_t next_grid_frame_ = 0;  // the first frame at or after the next 5 s
  int grid_seconds_ = 0;               // the grid's latest 5 s
  Search grid_;                        // the picture of those 5 s
  int searching_part_ = -1;            // a part whose first picture is still to come
  pc::Nanos search_until_ = 0;
  Search part_;
  LitCount lit_;
  std::unique_ptr<SoundAnalysis> sound_;
  PartFigures figures_;
};

}  // namespace host
