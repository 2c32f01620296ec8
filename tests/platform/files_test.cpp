// PCX pictures and whole files from the data folder.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/pcx.h"
#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "recording_host.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A PCX file: 128-byte header, the encoded rows, a marker, a palette.
Bytes make_pcx(int encoding, int ymin, int ymax, int bytes_per_line, const Bytes& rows,
               std::uint8_t marker = 0x0C, std::size_t palette_bytes = 768) {
  const formats::pcx::Header h{.encoding = static_cast<std::uint8_t>(encoding),
                               .ymin = ymin,
                               .xmax = bytes_per_line - 1,
                               .ymax = ymax,
                               .bytes_per_line = bytes_per_line};
  Bytes palette(palette_bytes);
  for (std::size_t i = 0; i < palette_bytes; ++i) palette[i] = static_cast<std::uint8_t>(i * 5);
  return formats::pcx::file(h, rows, palette, marker);
}

// Rows of the given width, each as runs of 63 plus a remainder, colour by row.
Bytes encoded_rows(int rows, int width) {
  return formats::pcx::encode_rows([](int, int y) { return static_cast<std::uint8_t>(y); }, width,
                                   rows, width, {63, false});
}

// A picture buffer of a whole screen followed by guard bytes.
struct Guarded {
  Bytes bytes = Bytes(64000 + 1024, 0xEE);
  bool guard_intact() const {
    return std::all_of(bytes.begin() + 64000, bytes.end(),
                       [](std::uint8_t b) { return b == 0xEE; });
  }
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::power_on(&host);
    dir = fs::path(::testing::TempDir()) /
          ("cobalt_files_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    pc::set_data_dir(dir.c_str());
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const char* name, const Bytes& data) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }
  RecordingHost host;
  fs::path dir;
  Bytes palette = Bytes(768, 0x77);
};

TEST_F(FilesTest, RunLengthRules) {
  struct Case {
    const char* what;
    int encoding, bytes_per_line;
    Bytes data, expected;
  };
  const Case cases[] = {
      {"C1h 05h is one pixel of colour 5", 1, 1, {0xC1, 0x05}, {0x05}},
      {"C0h writes and counts nothing", 1, 2, {0xC0, 0x99, 0x3F, 0x07}, {0x3F, 0x07}},
      {"a high colour comes as a run of one", 1, 1, {0xC1, 0xD5}, {0xD5}},
      {"runs of 63",
       1,
       64,
       {0xFF, 0x11, 0x12},
       [] {
         Bytes b(63, 0x11);
         b.push_back(0x12);
         return b;
       }()},
      {"a run is written whole past the row's end", 1, 2, {0xC3, 0x07}, {0x07, 0x07, 0x07}},
      {"encoding 0 takes every byte as a pixel", 0, 3, {0xD5, 0xC1, 0x05}, {0xD5, 0xC1, 0x05}},
      {"encoding 2 as well", 2, 1, {0xC3}, {0xC3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("t.pcx", make_pcx(c.encoding, 0, 0, c.bytes_per_line, c.data));
    Guarded picture;
    ASSERT_EQ(load_pcx("t.pcx", picture.bytes.data(), palette.data()), 1);
    EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), picture.bytes.begin()));
    // The rest of the buffer is left as it was.
    EXPECT_TRUE(std::all_of(picture.bytes.begin() + static_cast<long>(c.expected.size()),
                            picture.bytes.end(), [](std::uint8_t b) { return b == 0xEE; }));
  }
}

TEST_F(FilesTest, PaletteIsScaledToSixBitsAndMarkerIgnored) {
  Bytes file = make_pcx(1, 0, 0, 1, {0x01}, 0x55);
  const std::size_t pal = file.size() - 768;
  file[pal + 0] = 0xFF;
  file[pal + 1] = 0x80;
  file[pal + 2] = 0x03;
  file[pal + 767] = 0xFC;
  write("p.pcx", file);
  Guarded picture;
  ASSERT_EQ(load_pcx("p.pcx", picture.bytes.data(), palette.data()), 1);
  EXPECT_EQ(palette[0], 0x3F);
  EXPECT_EQ(palette[1], 0x20);
  EXPECT_EQ(palette[2], 0x00);
  EXPECT_EQ(palette[767], 0x3F);
  for (int i = 3; i < 767; ++i)
    ASSERT_EQ(palette[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 5) >> 2) << i;
}

TEST_F(FilesTest, WholeScreenFillsBufferExactly) {
  write("s.pcx", make_pcx(1, 0, 199, 320, encoded_rows(200, 320)));
  Guarded picture;
  ASSERT_EQ(load_pcx("s.pcx", picture.bytes.data(), palette.data()), 1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(picture.bytes[static_cast<std::size_t>(y * 320 + x)], y) << x << ',' << y;
  EXPECT_TRUE(picture.guard_intact());
  // ymin other than 0: the rows still go to the top of the buffer.
  write("o.pcx", make_pcx(1, 100, 101, 320, encoded_rows(2, 320)));
  Guarded two;
  ASSERT_EQ(load_pcx("o.pcx", two.bytes.data(), palette.data()), 1);
  EXPECT_EQ(two.bytes[320], 1);
  EXPECT_EQ(two.bytes[640], 0xEE);
}

TEST_F(FilesTest, RefusesFilesThatBreakTheBufferOrEndEarly) {
  Bytes past_end = encoded_rows(199, 320);
  for (int i = 0; i < 5; ++i) past_end.insert(past_end.end(), {0xFF, 0x09});  // 315 pixels
  past_end.insert(past_end.end(), {0xC6, 0x09});                              // 6 more: 321
  Bytes truncated_rows = encoded_rows(3, 320);
  truncated_rows.resize(truncated_rows.size() - 1);
  Bytes whole_two_rows = make_pcx(1, 0, 1, 320, encoded_rows(2, 320));

  struct Case {
    const char* what;
    Bytes file;
    const char* note;  // why, as the user is told
  };
  const Case cases[] = {
      {"201 rows", make_pcx(1, 0, 200, 320, encoded_rows(201, 320)),
       "201 rows, more than a screen's 200"},
      {"321 bytes a line", make_pcx(1, 0, 0, 321, encoded_rows(1, 321)),
       "321 bytes a line, more than a screen's 320"},
      {"a run past the end of the buffer", make_pcx(1, 0, 199, 320, past_end),
       "row 199 of 200 ends the file or runs past the buffer"},
      {"ends inside a row",
       [&] {
         Bytes f = make_pcx(1, 0, 2, 320, truncated_rows);
         f.resize(128 + truncated_rows.size());
         return f;
       }(),
       "row 2 of 3 ends the file or runs past the buffer"},
      {"ends inside a run", Bytes(whole_two_rows.begin(), whole_two_rows.begin() + 128 + 11),
       "row 0 of 2 ends the file or runs past the buffer"},
      {"no palette marker", Bytes(whole_two_rows.begin(), whole_two_rows.end() - 769),
       "the file ends before its palette"},
      {"palette cut short", Bytes(whole_two_rows.begin(), whole_two_rows.end() - 1),
       "767 bytes of palette, a palette needs 768"},
      {"header cut short", Bytes(whole_two_rows.begin(), whole_two_rows.begin() + 100),
       "100 bytes, a PCX header needs 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("bad.pcx", c.file);
    Guarded picture;
    palette.assign(768, 0x77);
    EXPECT_EQ(load_pcx("bad.pcx", picture.bytes.data(), palette.data()), 0);
    EXPECT_TRUE(picture.guard_intact());
    EXPECT_EQ(pc::load_failure(), std::string("bad.pcx: ") + c.note);
  }
  Guarded picture;
  EXPECT_EQ(load_pcx("missing.pcx", picture.bytes.data(), palette.data()), 0);
  EXPECT_EQ(
      std::string(pc::load_failure()),
      "missing.pcx: cannot open " + (dir / "missing.pcx").string() + ": No such file or directory");
  fs::create_directory(dir / "folder.pcx");
  EXPECT_EQ(load_pcx("folder.pcx", picture.bytes.data(), palette.data()), 0);
  EXPECT_EQ(std::string(pc::load_failure()),
            "folder.pcx: " + (dir / "folder.pcx").string() + " is a folder, not a file");
  // A load that works starts afresh.
  write("good.pcx", whole_two_rows);
  ASSERT_EQ(load_pcx("good.pcx", picture.bytes.data(), palette.data()), 1);
  EXPECT_STREQ(pc::load_failure(), "");

  // Rows decoded before the end of the file stay in the buffer.
  write("cut.pcx", cases[3].file);
  ASSERT_EQ(load_pcx("cut.pcx", picture.bytes.data(), palette.data()), 0);
  EXPECT_EQ(picture.bytes[320 + 319], 1);
  EXPECT_EQ(picture.bytes[640], 2);
}

// A header that says the picture is something else is named field by field
// on standard error; the picture is still read as 8 bits in one plane.
TEST_F(FilesTest, HeaderThatContradictsTheReadingIsNamed) {
  struct Case {
    int at;  // header byte changed, or -1 for the palette marker
    std::uint8_t value;
    const char* warning;
  };
  const Case cases[] = {
      {0, 0x3F, "h.pcx: maker byte 3Fh, not a PCX picture's 0Ah; read as one"},
      {3, 4, "h.pcx: 4 bits a pixel in the header; read as 8"},
      {65, 3, "h.pcx: 3 colour planes in the header; read as 1"},
      {-1, 0x00, "h.pcx: palette marker 00h, not 0Ch; the bytes after it are read as the palette"},
  };
  const Bytes good = make_pcx(1, 0, 1, 320, encoded_rows(2, 320));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning);
    Bytes f = good;
    f[c.at >= 0 ? static_cast<std::size_t>(c.at) : good.size() - 769] = c.value;
    write("h.pcx", f);
    host.warnings.clear();
    Guarded picture;
    EXPECT_EQ(load_pcx("h.pcx", picture.bytes.data(), palette.data()), 1);
    EXPECT_EQ(picture.bytes[320], 1);
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], c.warning);
  }
  // No rows: nothing of the picture is read, the palette still is.
  write("h.pcx", make_pcx(1, 5, 4, 320, {}));
  host.warnings.clear();
  Guarded picture;
  EXPECT_EQ(load_pcx("h.pcx", picture.bytes.data(), palette.data()), 1);
  ASSERT_EQ(host.warnings.size(), 1u);
  EXPECT_EQ(host.warnings[0], "h.pcx: the header gives no rows; nothing is read of the picture");
  host.warnings.clear();
  write("h.pcx", good);
  EXPECT_EQ(load_pcx("h.pcx", picture.bytes.data(), palette.data()), 1);
  EXPECT_TRUE(host.warnings.empty());
}

TEST_F(FilesTest, HeapBufferSmallerThanAScreenIsNotOverrun) {
  write("s.pcx", make_pcx(1, 0, 199, 320, encoded_rows(200, 320)));
  auto* small = static_cast<std::uint8_t*>(pc::farmalloc(320 * 10));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(load_pcx("s.pcx", small, palette.data()), 0);
  EXPECT_EQ(small[320 * 9], 9);
  pc::farfree(small);
}

TEST_F(FilesTest, ReadsWhatImageMagickWrites) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // 320x200 with 240 distinct colours (so indices reach C0h and up), in
  // horizontal bands and single-pixel speckles so both runs and single pixels
  // occur. Components are multiples of 4, so the six-bit DAC values are exact.
  constexpr int kW = 320, kH = 200;
  auto colour = [](int k) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>((k * 4) & 0xFC),
                                       static_cast<std::uint8_t>((k * 36) & 0xFC),
                                       static_cast<std::uint8_t>((255 - k) & 0xFC)};
  };
  std::vector<std::array<std::uint8_t, 3>> image(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int k = (y * 240 / kH + x / 80) % 240;
      if ((x * 7 + y * 3) % 11 == 0) k = (x + y) % 240;
      image[static_cast<std::size_t>(y * kW + x)] = colour(k);
    }
  {
    std::ofstream ppm(dir / "in.ppm", std::ios::binary);
    ppm << "P6\n" << kW << ' ' << kH << "\n255\n";
    for (const auto& c : image) ppm.write(reinterpret_cast<const char*>(c.data()), 3);
  }
  const std::string command = "/usr/bin/convert '" + (dir / "in.ppm").string() + "' -colors 256 '" +
                              (dir / "out.pcx").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  Guarded picture;
  ASSERT_EQ(load_pcx("out.pcx", picture.bytes.data(), palette.data()), 1);
  EXPECT_TRUE(picture.guard_intact());
  for (int i = 0; i < kW * kH; ++i) {
    const std::uint8_t index = picture.bytes[static_cast<std::size_t>(i)];
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(palette[static_cast<std::size_t>(3 * index + c)],
                image[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] >> 2)
          << "pixel " << i << " component " << c;
  }
}

TEST_F(FilesTest, LoadFileReadsWholeFilesBelow64K) {
  Bytes small(100);
  for (int i = 0; i < 100; ++i)
    small[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3);
  write("small", small);
  write("block", Bytes(64000, 0x42));
  write("empty", {});
  write("big", Bytes(65536, 1));
  write("huge", Bytes(65536 + 100, 1));

  std::uint8_t* data = load_file("small");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(pc::farsize(data), 100u);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), data));
  free_file(data);

  data = load_file("block");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[63999], 0x42);
  free_file(data);

  // Refused, and nothing is left allocated.
  const std::uint32_t in_use = pc::heap_bytes_in_use();
  for (const char* name : {"missing", "empty", "big", "huge"})
    EXPECT_EQ(load_file(name), nullptr) << name;
  pc::heap_fail_nth(1);
  EXPECT_EQ(load_file("small"), nullptr);
  pc::heap_fail_nth(0);
  EXPECT_EQ(pc::heap_bytes_in_use(), in_use);
}

// What is not a regular file is refused at once with its reason: a FIFO
// (whose open would otherwise wait for a writer), a device, a folder. A
// long data folder's path keeps the whole reason.
TEST_F(FilesTest, OnlyRegularFilesAreOpenedAndTheReasonIsWhole) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/urandom", dir / "device");
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    const char* reason;
  };
  for (Case c : {Case{"fifo", "is not a regular file"}, Case{"device", "is not a regular file"},
                 Case{"folder", "is a folder, not a file"}}) {
    EXPECT_EQ(load_file(c.name), nullptr) << c.name;
    EXPECT_EQ(std::string(pc::load_failure()),
              std::string(c.name) + ": " + (dir / c.name).string() + " " + c.reason);
  }
  fs::path deep = dir;
  for (int i = 0; i < 8; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  pc::set_data_dir(deep.c_str());
  EXPECT_EQ(load_file("missing"), nullptr);
  EXPECT_EQ(std::string(pc::load_failure()),
            "missing: cannot open " + (deep / "missing").string() + ": No such file or directory");
}

}  // namespace

namespace {

// Files with random header fields and random data: whatever they hold, the
// loader stays inside the buffer (the sanitizer build also checks the reads).
TEST_F(FilesTest, RandomFilesNeverWriteOutsideTheBuffer) {
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) & 0xFFFF);
  };
  for (int round = 0; round < 300; ++round) {
    const int encoding = next() % 3;
    const int ymin = next() % 4 == 0 ? next() - 32768 : next() % 8;
    const int ymax = ymin + (next() % 4 == 0 ? next() - 32768 : next() % 220);
    const int bytes_per_line = next() % 4 == 0 ? next() - 32768 : next() % 330;
    Bytes data(static_cast<std::size_t>(next() % 70000));
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(next() % 4 ? 0xC0 | next() : next());
    write("r.pcx", make_pcx(encoding, ymin, ymax, bytes_per_line, data));
    Guarded picture;
    load_pcx("r.pcx", picture.bytes.data(), palette.data());
    ASSERT_TRUE(picture.guard_intact()) << "round " << round;
  }
}

}  // namespace
