// The recorder's file formats: PNG, frames.idx, WAV, the port trace line.
#include "host/recorder/outputs.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/recorder/event_json.h"
#include "host/recorder/picture.h"
#include "host/recorder/progress.h"
#include "host/shared/program.h"
#include "run_support.h"

namespace {

namespace fs = std::filesystem;
using host_test::read_text;

// The process's scratch folder, removed when the tests end.
std::string temp_dir(const char* name) {
  return host_test::temp_dir(std::string("outputs-") + name);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

struct Png {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const {
    return &rgb[3 * static_cast<std::size_t>(y * width + x)];
  }
};

Png read_png(const std::string& path) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  Png p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return Png();
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  return p;
}

// A frame with a known colour per quadrant: indices 1..4, DAC entries with
// the 6-bit values that matter for the scaling to 8 bits.
std::unique_ptr<pc::Frame> test_frame() {
  auto f = std::make_unique<pc::Frame>();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      f->pixels[y * 320 + x] = static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100));
  const std::uint8_t dac[4][3] = {{63, 0, 1}, {32, 31, 16}, {0, 63, 0}, {15, 48, 62}};
  std::memcpy(&f->dac[3], dac, sizeof dac);
  f->mode = 0x13;
  return f;
}

TEST(Picture, DacScalesSixBitsToEightTheStandardWay) {
  const std::pair<int, int> cases[] = {{0, 0},    {1, 4},    {15, 60},  {16, 65}, {31, 125},
                                       {32, 130}, {48, 195}, {62, 251}, {63, 255}};
  for (auto [six, eight] : cases)
    EXPECT_EQ(host::dac_to_8bit(static_cast<std::uint8_t>(six)), eight) << six;
}

TEST(Picture, PngHoldsTheFrameInTrueColour) {
  std::string dir = temp_dir("png");
  auto f = test_frame();
  const host::Picture picture = host::frame_picture(*f);
  ASSERT_EQ(picture.width, 320);
  std::string error;
  ASSERT_TRUE(host::write_png(dir + "/f.png", picture.rgb.data(), 320, 200, &error)) << error;
  Png p = read_png(dir + "/f.png");
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 200);
  const std::uint8_t expected[4][3] = {{255, 0, 4}, {130, 125, 65}, {0, 255, 0}, {60, 195, 251}};
  const int corner[4][2] = {{0, 0}, {319, 0}, {0, 199}, {319, 199}};
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(std::memcmp(p.at(corner[q][0], corner[q][1]), expected[q], 3), 0) << q;
}

// A frame's PNG is indexed with the DAC as its palette where one palette
// shows the whole frame, true colour where rows changed colours or when
// asked; it decodes to the monitor's picture either way.
TEST(Picture, FramePngIsIndexedWhereOnePaletteShowsTheFrame) {
  std::string dir = temp_dir("frame-png");
  auto plain = test_frame();
  for (int i = 0; i < 64000; i += 7) plain->pixels[i] = static_cast<std::uint8_t>(i / 7);
  for (int i = 0; i < 768; ++i) plain->dac[i] = static_cast<std::uint8_t>(i * 5 % 64);
  auto changing = std::make_unique<pc::Frame>(*plain);
  pc::RowColours& later = changing->later_colours.emplace_back();
  later.first_row = 99;
  std::memset(later.dac, 50, sizeof later.dac);
  auto text = std::make_unique<pc::Frame>(*plain);
  text->mode = 0x03;
  text->text.resize(720 * 400);
  for (std::size_t i = 0; i < text->text.size(); ++i)
    text->text[i] = static_cast<std::uint8_t>(i % 720 < 360 ? 7 : i % 16);
  struct Case {
    const char* what;
    const pc::Frame* frame;
    bool true_colour;
    int colour_type;  // of the PNG header: 3 indexed, 2 true colour
  };
  for (Case c : {Case{"one palette", plain.get(), false, 3},
                 Case{"asked for true colour", plain.get(), true, 2},
                 Case{"colours changed at row 99", changing.get(), false, 2},
                 Case{"text screen", text.get(), false, 3}}) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "/f.png";
    std::string error;
    ASSERT_TRUE(host::write_frame_png(path, *c.frame, c.true_colour, &error)) << error;
    EXPECT_EQ(read_file(path).at(25), c.colour_type);
    const host::Picture expected = host::frame_picture(*c.frame);
    Png p = read_png(path);
    ASSERT_EQ(p.width, expected.width);
    ASSERT_EQ(p.height, expected.height);
    EXPECT_TRUE(p.rgb == expected.rgb);
  }
}

// The writer's files are byte for byte write_frame_png's, in every case
// where a picture is like the one before it but for one detail; the frame
// may change as soon as write() returns.
TEST(Picture, WriterMakesTheFilesWriteFramePngMakes) {
  std::string dir = temp_dir("writer");
  auto f = test_frame();
  using Change = void (*)(pc::Frame&);
  struct Step {
    const char* what;
    Change change;
    bool true_colour;
  };
  const Step steps[] = {
      {"first", [](pc::Frame&) {}, false},
      {"the same again", [](pc::Frame&) {}, false},
      {"the same in true colour", [](pc::Frame&) {}, true},
      {"back to indexed", [](pc::Frame&) {}, false},
      {"one pixel", [](pc::Frame& g) { g.pixels[63999] = 9; }, false},
      {"one DAC component", [](pc::Frame& g) { g.dac[767] = 1; }, false},
      {"colours from row 50", [](pc::Frame& g) { g.later_colours.emplace_back().first_row = 50; },
       false},
      {"colours from row 51", [](pc::Frame& g) { g.later_colours[0].first_row = 51; }, false},
      {"a later colour", [](pc::Frame& g) { g.later_colours[0].dac[3] = 63; }, false},
      {"text screen",
       [](pc::Frame& g) {
         g.later_colours.clear();
         g.text.assign(720 * 400, 7);
       },
       false},
      {"one text dot", [](pc::Frame& g) { g.text[1000] = 15; }, false},
  };
  host::PictureWriter writer;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i].change(*f);
    std::string error;
    const std::string path = dir + "/" + std::to_string(i);
    ASSERT_TRUE(writer.write(path + ".png", *f, steps[i].true_colour, &error)) << error;
    ASSERT_TRUE(host::write_frame_png(path + "-direct.png", *f, steps[i].true_colour, &error));
  }
  ASSERT_TRUE(writer.close()) << writer.error();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].what);
    const std::string path = dir + "/" + std::to_string(i);
    std::vector<std::uint8_t> written = read_file(path + ".png");
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(written == read_file(path + "-direct.png"));
  }
}

// A picture reaches its name whole, new or over an earlier file, and leaves
// nothing else in the folder.
TEST(Picture, PicturesTakeTheirNamesWhole) {
  auto f = test_frame();
  const host::Picture expected = host::frame_picture(*f);
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "new");
    const std::string dir = temp_dir(earlier ? "names-over" : "names-new");
    if (earlier)
      for (const char* name : {"/a.png", "/b.png"}) std::ofstream(dir + name) << "earlier";
    std::string error;
    ASSERT_TRUE(host::write_frame_png(dir + "/a.png", *f, false, &error)) << error;
    host::PictureWriter writer;
    ASSERT_TRUE(writer.write(dir + "/b.png", *f, false, &error)) << error;
    ASSERT_TRUE(writer.close()) << writer.error();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png"}));
    for (const char* name : {"/a.png", "/b.png"})
      EXPECT_TRUE(read_png(dir + name).rgb == expected.rgb);
  }
}

// A picture that cannot be created fails at once; one that fails while it is
// written behind the run shows in ok() and close(), and the writer goes on.
TEST(Picture, WriterReportsEachKindOfFailure) {
  std::string dir = temp_dir("writer-bad");
  auto f = test_frame();
  std::string error;
  {
    host::PictureWriter writer;
    EXPECT_FALSE(writer.write(dir + "/missing/f.png", *f, false, &error));
    EXPECT_NE(error.find("cannot create '" + dir + "/missing/f.png'"), std::string::npos) << error;
    EXPECT_TRUE(writer.close());
  }
  host::PictureWriter writer;
  ASSERT_TRUE(writer.write("/dev/full", *f, false, &error)) << error;
  ASSERT_TRUE(writer.write(dir + "/after.png", *f, false, &error)) << error;
  EXPECT_FALSE(writer.close());
  EXPECT_FALSE(writer.ok());
  EXPECT_NE(writer.error().find("cannot write '/dev/full'"), std::string::npos) << writer.error();
  EXPECT_EQ(read_png(dir + "/after.png").width, 320);
  // A later picture of a folder is created behind the run: a folder in its
  // way shows in close(), and the pictures after it are written.
  host::PictureWriter later;
  fs::create_directory(dir + "/in-the-way.png");
  for (const char* name : {"/first.png", "/in-the-way.png", "/last.png"})
    ASSERT_TRUE(later.write(dir + name, *f, false, &error)) << name << ": " << error;
  EXPECT_FALSE(later.close());
  EXPECT_NE(later.error().find("cannot create '" + dir + "/in-the-way.png'"), std::string::npos)
      << later.error();
  EXPECT_EQ(read_png(dir + "/last.png").width, 320);
}

TEST(Picture, ScreenshotIsExactAtFourToThree) {
  auto f = test_frame();
  f->pixels[0] = 3;  // one odd pixel in the corner: a whole 5x6 block
  std::vector<std::uint8_t> big =
      host::frame_to_rgb_scaled(*f, host::kShotWidth, host::kShotHeight);
  EXPECT_EQ(host::kShotWidth * 3, host::kShotHeight * 4);
  auto px = [&](int x, int y) {
    return &big[3 * static_cast<std::size_t>(y * host::kShotWidth + x)];
  };
  const std::uint8_t green[3] = {0, 255, 0}, red[3] = {255, 0, 4};
  EXPECT_EQ(std::memcmp(px(4, 5), green, 3), 0);
  EXPECT_EQ(std::memcmp(px(5, 5), red, 3), 0);
  EXPECT_EQ(std::memcmp(px(4, 6), red, 3), 0);
  EXPECT_EQ(px(799, 599)[0], 255);  // last pixel of the top-left quadrant
  EXPECT_EQ(px(800, 599)[0], 130);
}

// Rows drawn after a palette change show in their own colours; a text-mode
// frame shows its 720x400 text screen, also when enlarged.
TEST(Picture, MonitorPictureShowsRowColoursAndTheTextScreen) {
  auto f = test_frame();
  pc::RowColours& later = f->later_colours.emplace_back();
  later.first_row = 150;
  later.dac[3 * 3] = 63;  // colour 3 (bottom left) turns white below row 150
  later.dac[3 * 3 + 1] = 63;
  later.dac[3 * 3 + 2] = 63;
  host::Picture g = host::frame_picture(*f);
  ASSERT_EQ(g.width, 320);
  ASSERT_EQ(g.height, 200);
  EXPECT_EQ(g.rgb[3 * (149 * 320)], 0);  // green still
  EXPECT_EQ(g.rgb[3 * (150 * 320)], 255);

  pc::Frame t;
  t.text.assign(std::size_t{pc::kTextWidth} * pc::kTextHeight, 0);
  t.text[719] = 1;  // top right dot in DAC colour 1
  t.dac[3] = 63;
  host::Picture p = host::frame_picture(t);
  ASSERT_EQ(p.width, 720);
  ASSERT_EQ(p.height, 400);
  EXPECT_EQ(p.rgb[3 * 719], 255);
  EXPECT_EQ(p.rgb[3 * 718], 0);
  std::vector<std::uint8_t> big = host::frame_to_rgb_scaled(t, 1440, 800);
  EXPECT_EQ(big[3 * 1439], 255);
  EXPECT_EQ(big[3 * 1437], 0);
}

TEST(Picture, UnwritablePathIsAClearError) {
  std::string dir = temp_dir("png-bad");
  std::vector<std::uint8_t> rgb(3 * 4 * 4);
  std::string error;
  EXPECT_FALSE(host::write_png(dir + "/missing/f.png", rgb.data(), 4, 4, &error));
  EXPECT_NE(error.find("missing/f.png"), std::string::npos) << error;
}

// Every frame that shows anything new gets a record: a change of the
// picture, of the first line's colours, or of colours further down alone.
TEST(FrameLog, WritesEachChangedFrameOnce) {
  std::string dir = temp_dir("idx");
  auto f = test_frame();
  host::FrameLog log;
  std::string error;
  ASSERT_TRUE(log.open(dir + "/frames.idx", &error)) << error;
  log.write(*f, 7);
  log.write(*f, 8);  // identical: left out
  f->dac[767] = 1;   // palette change only
  log.write(*f, 9);
  f->pixels[64000 - 1] = 9;  // picture change only
  log.write(*f, 0x1020304);
  log.write(*f, 0x1020305);
  pc::RowColours& later = f->later_colours.emplace_back();  // from row 150 on only
  later.first_row = 150;
  std::memcpy(later.dac, f->dac, sizeof later.dac);
  later.dac[4] = 42;
  log.write(*f, 0x1020306);
  log.write(*f, 0x1020307);
  ASSERT_TRUE(log.close());
  std::vector<std::uint8_t> data = read_file(dir + "/frames.idx");
  constexpr std::size_t kRecord = 8 + 64000 + 768;
  ASSERT_EQ(data.size(), 16 + 4 * kRecord + 770);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 8), "CRFRAMES");
  EXPECT_EQ(le32(&data[8]), 2u);
  EXPECT_EQ(le32(&data[12]), 16u);
  const std::uint8_t* r = &data[16];
  for (std::uint32_t number : {7u, 9u, 0x1020304u}) {
    EXPECT_EQ(le32(r), number);
    EXPECT_EQ(le32(r + 4), kRecord);
    r += kRecord;
  }
  const std::uint8_t* third = r - kRecord + 8;
  EXPECT_EQ(third[0], 1);           // top-left pixel first
  EXPECT_EQ(third[64000 - 1], 9);   // bottom-right pixel last
  EXPECT_EQ(third[64000 + 3], 63);  // DAC entry 1 red, 6-bit
  EXPECT_EQ(third[64000 + 767], 1);
  EXPECT_EQ(le32(r), 0x1020306u);
  EXPECT_EQ(le32(r + 4), kRecord + 770);
  EXPECT_EQ(r[kRecord] | r[kRecord + 1] << 8, 150);
  EXPECT_EQ(r[kRecord + 2 + 4], 42);
  // The test suites' reader takes the same file.
  const std::string text(data.begin(), data.end());
  const std::vector<host_test::FrameRecord> records = host_test::frame_records(text, &error);
  ASSERT_EQ(records.size(), 4u) << error;
  ASSERT_EQ(records[3].later.size(), 1u);
  EXPECT_EQ(records[3].later[0].first_row, 150);
  // A file without the header, as the first version wrote it, is refused.
  EXPECT_TRUE(host_test::frame_records(text.substr(16), &error).empty());
  EXPECT_NE(error.find("CRFRAMES"), std::string::npos);
}

TEST(Wav, HeaderDescribesTheSoundWrittenAndIsFinishedOnClose) {
  std::string dir = temp_dir("wav");
  host::WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.open(dir + "/a.wav", &error)) << error;
  const std::int16_t lr[6] = {1, -1, 0x1234, -32768, 32767, 0};
  wav.write(lr, 3);
  ASSERT_TRUE(wav.close());
  std::vector<std::uint8_t> d = read_file(dir + "/a.wav");
  ASSERT_EQ(d.size(), 44u + 12u);
  EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "RIFF");
  EXPECT_EQ(le32(&d[4]), d.size() - 8);
  EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(&d[20]), 1);  // PCM
  EXPECT_EQ(le16(&d[22]), 2);  // stereo
  EXPECT_EQ(le32(&d[24]), 44100u);
  EXPECT_EQ(le32(&d[28]), 44100u * 4);
  EXPECT_EQ(le16(&d[32]), 4);
  EXPECT_EQ(le16(&d[34]), 16);
  EXPECT_EQ(le32(&d[40]), 12u);
  EXPECT_EQ(static_cast<std::int16_t>(le16(&d[44 + 6])), -32768);
  EXPECT_EQ(le16(&d[44 + 4]), 0x1234);
}

TEST(Wav, HeaderIsKeptCurrentDuringALongWrite) {
  // A run that is killed and never closes still leaves a valid file: read
  // while the writer is still open (nothing flushed by hand), the header
  // counts all but the last second, and no more than the file holds.
  std::string dir = temp_dir("wav-long");
  auto wav = std::make_unique<host::WavWriter>();
  std::string error;
  ASSERT_TRUE(wav->open(dir + "/a.wav", &error));
  std::vector<std::int16_t> tenth(2 * 4410, 0);
  for (int s = 0; s < 134; ++s) wav->write(tenth.data(), 4410);  // 13.4 s
  std::vector<std::uint8_t> d = read_file(dir + "/a.wav");
  ASSERT_GE(d.size(), 44u);
  EXPECT_GE(le32(&d[40]), 124u * 4410 * 4);
  EXPECT_LE(le32(&d[40]), d.size() - 44);
  EXPECT_EQ(le32(&d[4]), 36 + le32(&d[40]));
}

// A WAV into a pipe is a stream: one header, giving the largest size that
// is a whole number of frames (4 bytes), and the samples after it, with no
// "Illegal seek".
TEST(Wav, IntoAPipeIsAStreamWithTheLargestSize) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  std::vector<std::int16_t> samples(2 * 50000, 7);
  {
    host::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, &error)) << error;
    w.write(samples.data(), 100);  // small enough for the pipe's buffer
    EXPECT_TRUE(w.close()) << w.file().error();
  }
  close(fds[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  ASSERT_EQ(got.size(), 44u + 400u);  // one header, then the samples
  const auto* p = reinterpret_cast<const std::uint8_t*>(got.data());
  EXPECT_EQ(std::string(got, 0, 4), "RIFF");
  EXPECT_EQ(le32(p + 40), 0xFFFFFFD0u);
  EXPECT_EQ(le32(p + 4), 36 + le32(p + 40));
}

// A whole file that replaces another (the report page) never leaves a part
// of itself under the name: a write that fails (here beyond the file size
// limit, as on a full disk) keeps the earlier file, and nothing is left
// beside it; one that succeeds replaces it whole.
TEST(Outputs, AReplacingFileLeavesTheEarlierOrTheWholeNewOne) {
  struct Case {
    std::size_t bytes;
    bool replaced;
  };
  for (const Case& c : {Case{100000, false}, Case{1000, true}}) {
    const std::string dir = temp_dir("replace");
    const std::string path = dir + "/index.html";
    std::ofstream(path) << "earlier";
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{16384, 16384};
      setrlimit(RLIMIT_FSIZE, &limit);
      host::OutFile f;
      std::string error;
      if (!f.open_replacing(path, &error)) _exit(2);
      f.write(std::string(c.bytes, 'x'));
      f.end_record();
      _exit(f.close() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.replaced ? 0 : 1);
    EXPECT_EQ(read_text(path), c.replaced ? std::string(c.bytes, 'x') : "earlier");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"index.html"});
  }
}

TEST(PortTrace, LineFormat) {
  char line[host::kTraceLineMax];
  const std::tuple<pc::Nanos, pc::PortOp, int, int, const char*> cases[] = {
      {1234567, pc::PortOp::Out8, 0x323, 0x4c, "1234567 out8 323 4c\n"},
      {0, pc::PortOp::Out16, 0x3d4, 0x0c0d, "0 out16 3d4 c0d\n"},
      {9000000000000, pc::PortOp::In8, 0x3da, 0x08, "9000000000000 in8 3da 8\n"},
      {5, pc::PortOp::In16, 0x224, 0xffff, "5 in16 224 ffff\n"},
  };
  for (const auto& [t, op, port, value, text] : cases) {
    std::size_t n = host::port_trace_line(line, t, op, static_cast<std::uint16_t>(port),
                                          static_cast<std::uint16_t>(value));
    EXPECT_EQ(std::string(line, n), text);
  }
}

// The event log's lines: the time always to six decimals, fields in the order
// given, strings escaped as JSON needs (and bytes that are not UTF-8 replaced).
TEST(EventJson, LinesKeepTheLogsFormat) {
  struct Case {
    pc::Nanos t;
    std::uint64_t frame;
    const char* name;
    std::vector<pc::EventField> fields;
    const char* json;
  };
  const Case cases[] = {
      {0, 0, "timeout", {}, R"({"t":0.000000,"frame":0,"event":"timeout"})"},
      {1'500'000'000,
       105,
       "sync",
       {{"order", 6}, {"row", 0}},
       R"({"t":1.500000,"frame":105,"event":"sync","order":6,"row":0})"},
      {257'252'999,
       18,
       "part_begin",
       {{"name", "run_doom_plasma"}, {"flag", -1}},
       R"({"t":0.257252,"frame":18,"event":"part_begin","name":"run_doom_plasma","flag":-1})"},
      {7'200'000'001'000,
       504619,
       "key",
       {{"code", 13}, {"scan", 28}, {"auto", 1}},
       R"({"t":7200.000001,"frame":504619,"event":"key","code":13,"scan":28,"auto":1})"},
      {1000,
       1,
       "a\"b",
       {{"text", "tab\there\\ \x01 \xff"}},
       "{\"t\":0.000001,\"frame\":1,\"event\":\"a\\\"b\",\"text\":\"tab\\there\\\\ \\u0001 "
       "\xef\xbf\xbd\"}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::event_json({c.t, c.frame, c.name, c.fields}), c.json) << c.json;
}

// The end a progress line counts towards: a time limit, or the length of
// the earlier run of the same start that ended by itself.
TEST(Progress, KnowsTheEndFromTheLimitOrTheLastRunsLog) {
  std::string dir = temp_dir("previous");
  const std::string begin =
      R"({"t":0.257252,"frame":18,"event":"part_begin","name":"run_doom_plasma"})";
  const std::pair<std::string, pc::Nanos> logs[] = {
      {begin + "\n" + R"({"t":299.500048,"frame":20990,"event":"exit","code":0})" + "\n",
       299'500'048'000},
      {begin + "\n" + R"({"t":20.000000,"frame":1401,"event":"exit","code":124})" + "\n", 0},
      {begin + "\n" + R"({"t":20.000000,"frame":1401,"event":"timeout"})" + "\n", 0},
      {"", 0},
  };
  for (const auto& [log, length] : logs) {
    std::ofstream(dir + "/e.jsonl") << log;
    std::optional<host::PreviousRun> run = host::read_previous_run(dir + "/e.jsonl");
    EXPECT_EQ(run ? run->length : 0, length) << log;
    if (run) {
      EXPECT_EQ(run->first_part, "run_doom_plasma");
    }
  }
  EXPECT_FALSE(host::read_previous_run(dir + "/missing.jsonl"));
  EXPECT_FALSE(host::read_previous_run("/dev/zero"));  // never read: it has no end

  // A log with a line this program never writes is not used, and one
  // warning names the line; none of them throws.
  const std::pair<std::string, int> odd[] = {
      {R"({"event":5})", 1},
      {begin + "\n" + R"({"t":1.0,"frame":1,"event":"part_begin","name":7})", 2},
      {begin + "\n" + R"({"t":299.5,"frame":20990,"event":"exit","code":"0"})", 2},
      {begin + "\n" + R"({"t":"299.5","frame":20990,"event":"exit","code":0})", 2},
      {begin + "\n" + R"({"t":299.5,"frame":20990,"eve)", 2},
      {"[1,2]", 1},
  };
  for (const auto& [log, line] : odd) {
    std::ofstream(dir + "/e.jsonl") << log << "\n";
    std::string warning;
    EXPECT_FALSE(host::read_previous_run(dir + "/e.jsonl", &warning)) << log;
    EXPECT_EQ(warning, "line " + std::to_string(line) + " of '" + dir +
                           "/e.jsonl' is not an event this program writes: the earlier run's "
                           "log is not used")
        << log;
  }

  host::PreviousRun previous{299'500'000'000, "run_doom_plasma"};
  host::Progress same, other, limited;
  same.expect_like(previous);
  const pc::EventField plasma[] = {{"name", "run_doom_plasma"}};
  const pc::EventField fader[] = {{"name", "run_cross_fader"}};
  same.event(pc::Event{257'252'000, 18, "part_begin", plasma});
  EXPECT_EQ(same.expected_end(), previous.length);
  other.expect_like(previous);
  other.event(pc::Event{100'000'000, 7, "part_begin", fader});
  EXPECT_EQ(other.expected_end(), 0);
  limited.expect_end(60'000'000'000);
  limited.expect_like(previous);
  EXPECT_EQ(limited.expected_end(), 60'000'000'000);

  EXPECT_EQ(host::share_and_time_left(25, 100, 10), "25%, about 30 s left");
  EXPECT_EQ(host::share_and_time_left(10, 100, 10), "10%, about 1 min 30 s left");
  EXPECT_EQ(host::share_and_time_left(0, 100, 10), "");
  EXPECT_EQ(host::share_and_time_left(60, 100, 10, 40), "60%, about 20 s left");
}

// The lines name the part in words, and count towards the end where it is
// known: the plain line in whole virtual seconds and whole percent.
TEST(Progress, LinesNameThePartInWordsAndTheShareOfAKnownEnd) {
  const std::pair<const char*, const char*> words[] = {
      {"run_doom_plasma", "intro"},     {"run_crazy_logo", "orbiting circles"},
      {"run_star_field", "star field"}, {"run_cross_fader", "slide show"},
      {"run_warp_bear", "warp"},        {"run_zoom_bear", "zoom"},
      {"run_title", "title"},           {"run_credits", "credits"},
      {"run_greetings", "greetings"},   {"test_picture", "test_picture"},
  };
  for (const auto& [entry, name] : words) EXPECT_EQ(host::part_title(entry), name);

  host::Progress known, unknown;
  known.expect_end(330'000'000'000);
  EXPECT_EQ(known.plain_line(5'000'000'000), "cobaltrune: 5 s, 1 %\n");
  const pc::EventField fader[] = {{"name", "run_cross_fader"}};
  for (host::Progress* p : {&known, &unknown})
    p->event(pc::Event{84'894'731'000, 5950, "part_begin", fader});
  EXPECT_EQ(known.plain_line(40'000'000'000), "cobaltrune: 40 s, slide show, 12 %\n");
  EXPECT_EQ(unknown.plain_line(40'999'000'000), "cobaltrune: 40 s, slide show\n");
  EXPECT_EQ(known.plain_line(340'000'000'000), "cobaltrune: 340 s, slide show\n");  // past it

  const std::string status = known.status(40'250'000'000, 2831);
  EXPECT_EQ(status.rfind("   40.25 s of 330 s     2831 frames  slide show", 0), 0u) << status;
  EXPECT_EQ(unknown.status(40'250'000'000, 2831), "   40.25 s     2831 frames  slide show");
  unknown.event(pc::Event{119'000'000'000, 8300, "part_end", fader});
  EXPECT_EQ(unknown.plain_line(120'000'000'000), "cobaltrune: 120 s\n");
}

// An output makes no folder but the one its option names, and only in a
// folder that is there; the reason names the folder.
TEST(Outputs, OnlyTheNamedFolderIsMadeAndAMissingOneIsNamed) {
  std::string dir = temp_dir("dirs");
  std::string error;
  EXPECT_TRUE(host::make_dir(dir + "/a", &error)) << error;
  EXPECT_TRUE(host::make_dir(dir + "/a", &error)) << error;  // there already
  EXPECT_TRUE(host::make_dir(dir + "/a/slash/", &error)) << error;
  EXPECT_TRUE(fs::is_directory(dir + "/a/slash"));
  EXPECT_TRUE(fs::is_directory(dir + "/a"));
  EXPECT_FALSE(host::make_dir(dir + "/b/c", &error));
  EXPECT_EQ(error, "cannot create the folder '" + dir + "/b/c': the folder '" + dir +
                       "/b' does not exist");
  EXPECT_FALSE(fs::exists(dir + "/b"));
  std::ofstream(dir + "/file") << "x";
  EXPECT_FALSE(host::make_dir(dir + "/file/sub", &error));
  EXPECT_EQ(error,
            "cannot create the folder '" + dir + "/file/sub': '" + dir + "/file' is not a folder");
  host::OutFile out;
  EXPECT_FALSE(out.open(dir + "/new/out.txt", &error));
  EXPECT_EQ(error,
            "cannot create '" + dir + "/new/out.txt': the folder '" + dir + "/new' does not exist");
  EXPECT_FALSE(fs::exists(dir + "/new"));
}

// What reaches the file is whole records: a record being written stays
// back until it ends, and each flush hands over whole ones only.
TEST(Outputs, OnlyWholeRecordsReachTheFile) {
  std::string dir = temp_dir("records");
  std::string error;
  host::OutFile out;
  ASSERT_TRUE(out.open(dir + "/log", &error, 0)) << error;
  out.write("{\"a\":");
  EXPECT_EQ(fs::file_size(dir + "/log"), 0u);
  out.write("1}\n");
  out.end_record();
  EXPECT_EQ(read_text(dir + "/log"), "{\"a\":1}\n");
  out.write("{\"b\"");
  out.flush();
  EXPECT_EQ(read_text(dir + "/log"), "{\"a\":1}\n");
  EXPECT_TRUE(out.close());
  EXPECT_EQ(read_text(dir + "/log"), "{\"a\":1}\n{\"b\"");  // closed: the writer is done

  host::OutFile big;
  ASSERT_TRUE(big.open(dir + "/big", &error, 100)) << error;
  const std::string record(64, 'r');
  for (int i = 0; i < 10; ++i) {
    big.write(record.data(), 30);
    EXPECT_EQ(fs::file_size(dir + "/big") % record.size(), 0u) << i;
    big.write(record.data() + 30, record.size() - 30);
    big.end_record();
    EXPECT_EQ(fs::file_size(dir + "/big") % record.size(), 0u) << i;
  }
  EXPECT_GT(fs::file_size(dir + "/big"), 0u);
}

}  // namespace
