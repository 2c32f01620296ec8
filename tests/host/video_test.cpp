// The video profiles: what each asks of ffmpeg, the colour tables, and short
// whole runs of the test program checked with ffprobe: size, rate, length,
// sound, the frames across the chunk joins, the share picture against the
// exact one, and what an interrupted or killed run leaves behind.
#include "host/recorder/video.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "host/recorder/picture.h"
#include "host/recorder/video_libav.h"
#include "run_support.h"

namespace {

namespace fs = std::filesystem;
using host::VideoPlan;
using host::VideoProfile;
using host_test::cat;
using host_test::exit_line_code;
using host_test::output_of;
using host_test::quote;
using host_test::read_text;
using host_test::Result;
using host_test::run;
using host_test::temp_dir;

TEST(VideoPlan, EachProfileAndContainer) {
  struct Case {
    VideoProfile profile;
    int lines;
    const char* path;
    const char* muxer;  // "" when refused
    const char* encoder;
    const char* filter;  // a piece of the arguments that must be there
  };
  const Case cases[] = {
      {VideoProfile::Native, 1080, "a/v.mp4", "mp4", "libx264", "setsar=5/6"},
      {VideoProfile::Native, 1080, "v.MOV", "mov", "libx264", "setsar=5/6"},
      {VideoProfile::Native, 1080, "v.webm", "webm", "libvpx-vp9", "setsar=5/6"},
      {VideoProfile::Share, 1080, "v.mkv", "matroska", "libx264",
       "scale=1280:1000:flags=neighbor,scale=1440:1080:flags=bilinear"},
      {VideoProfile::Share, 2160, "v.mp4", "mp4", "libx264",
       "scale=2880:2000:flags=neighbor,scale=2880:2160:flags=bilinear"},
      {VideoProfile::Share, 1080, "v.webm", "webm", "libvpx-vp9", "bt709"},
      {VideoProfile::Archive, 1080, "v.mkv", "matroska", "ffv1", "setsar=5/6"},
      {VideoProfile::Archive, 1080, "v.mp4", "mp4", "libx264rgb", "-qp"},
      {VideoProfile::Archive, 1080, "v.webm", "", "", ""},
      {VideoProfile::Native, 1080, "v.avi", "", "", ""},
  };
  for (const Case& c : cases) {
    VideoPlan plan;
    std::string error;
    bool ok = host::plan_video(c.profile, c.lines, c.path, &plan, &error);
    ASSERT_EQ(ok, *c.muxer != 0) << c.path << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(plan.muxer, c.muxer) << c.path;
    EXPECT_EQ(plan.encoders.at(0), c.encoder) << c.path;
    std::string args;
    for (const std::string& a : plan.video_args) args += a + " ";
    EXPECT_NE(args.find(c.filter), std::string::npos) << c.path << ": " << args;
    EXPECT_EQ(plan.resample_to_60, c.profile == VideoProfile::Share);
  }
  // The encoder list as ffmpeg prints it.
  VideoPlan plan;
  std::string error;
  ASSERT_TRUE(host::plan_video(VideoProfile::Share, 1080, "v.mp4", &plan, &error));
  EXPECT_EQ(host::missing_encoder(plan, " V....D libx264  H.264\n A..... aac  AAC\n"), "");
  EXPECT_EQ(host::missing_encoder(plan, " V....D libx264rgb  H.264 RGB\n A..... aac  AAC\n"),
            "libx264");
}

// Each DAC register's colour through the tables: studio-range Y'CbCr of the
// right matrix, and every source pixel a 2x2 block of luma in the doubled
// picture with one chroma sample of its own.
TEST(VideoInput, ColoursGoThroughTheTables) {
  auto f = std::make_unique<pc::Frame>();
  const std::uint8_t dac[4][3] = {{0, 0, 0}, {63, 63, 63}, {63, 0, 0}, {10, 20, 30}};
  std::memcpy(f->dac, dac, sizeof dac);
  f->pixels[0] = 1;        // (0, 0) white
  f->pixels[1] = 2;        // (1, 0) red
  f->pixels[320 + 0] = 3;  // (0, 1)
  const int w = pc::kFrameWidth, h = pc::kFrameHeight;
  std::vector<std::uint8_t> out(12 * w * h);

  ASSERT_EQ(host::frame_to_video_input(*f, VideoPlan::Input::Yuv420Doubled, out.data()),
            6u * w * h);
  const std::uint8_t* y = out.data();
  const std::uint8_t* u = y + 4 * w * h;
  const std::uint8_t* v = u + w * h;
  auto luma = [&](int x, int row) { return y[row * 2 * w + x]; };
  for (auto [x, row] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) EXPECT_EQ(luma(x, row), 235);
  for (auto [x, row] : {std::pair{2, 0}, {3, 0}, {2, 1}, {3, 1}}) EXPECT_EQ(luma(x, row), 81);
  EXPECT_EQ(luma(4, 0), 16);  // black
  EXPECT_EQ(u[0], 128);
  EXPECT_EQ(v[0], 128);
  EXPECT_EQ(u[1], 90);  // BT.601 red
  EXPECT_EQ(v[1], 240);

  ASSERT_EQ(host::frame_to_video_input(*f, VideoPlan::Input::Yuv444Doubled, out.data()),
            12u * w * h);
  for (int at : {2, 3, 2 * w + 2, 2 * w + 3}) {  // BT.709 red, a 2x2 block
    EXPECT_EQ(out[static_cast<std::size_t>(at)], 63);
    EXPECT_EQ(out[static_cast<std::size_t>(4 * w * h + at)], 102);
    EXPECT_EQ(out[static_cast<std::size_t>(8 * w * h + at)], 240);
  }

  ASSERT_EQ(host::frame_to_video_input(*f, VideoPlan::Input::Bgr0, out.data()), 4u * w * h);
  const std::uint8_t expect[] = {255, 255, 255, 0, 0, 0, 255, 0};
  EXPECT_EQ(std::memcmp(out.data(), expect, sizeof expect), 0);
  const std::uint8_t* third = &out[4 * w];
  EXPECT_EQ(third[0], host::dac_to_8bit(30));
  EXPECT_EQ(third[1], host::dac_to_8bit(20));
  EXPECT_EQ(third[2], host::dac_to_8bit(10));

  // Colours changed from row 1 on: row 0 keeps the old ones.
  pc::RowColours later;
  later.first_row = 1;
  std::memcpy(later.dac, f->dac, 768);
  later.dac[9] = 0;  // register 3 loses its red
  f->later_colours.push_back(later);
  f->pixels[2] = 3;  // (2, 0)
  host::frame_to_video_input(*f, VideoPlan::Input::Bgr0, out.data());
  EXPECT_EQ(out[4 * 2 + 2], host::dac_to_8bit(10));
  EXPECT_EQ(third[2], 0);

  // A text screen fills the picture, each pixel the mean of the text
  // screen's under it: a red last row of four pixels shares the corner
  // pixel with the white row above it.
  f->mode = 0x03;
  f->text.assign(pc::kTextWidth * pc::kTextHeight, 1);
  for (int x = pc::kTextWidth - 4; x < pc::kTextWidth; ++x)
    f->text[pc::kTextWidth * (pc::kTextHeight - 1) + static_cast<std::size_t>(x)] = 2;
  host::frame_to_video_input(*f, VideoPlan::Input::Bgr0, out.data());
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[4 * (w * h - 1) + 2], 255);  // red
  EXPECT_EQ(out[4 * (w * h - 1)], 128);      // blue: half of the white row's
  EXPECT_EQ(out[4 * (w * h - 3)], 255);      // beside the red, white
  EXPECT_TRUE(*f == *f);
  pc::Frame g = *f;
  g.text[5] = 0;
  EXPECT_FALSE(*f == g);
  g = *f;
  g.later_colours[0].dac[0] = 1;
  EXPECT_FALSE(*f == g);
  // 720 columns into 640: a one-pixel white line on black is one output
  // pixel's worth of white, spread over at most two.
  f->text.assign(pc::kTextWidth * pc::kTextHeight, 0);
  for (int row = 0; row < pc::kTextHeight; ++row)
    f->text[static_cast<std::size_t>(row * pc::kTextWidth + 100)] = 1;
  ASSERT_EQ(host::frame_to_video_input(*f, VideoPlan::Input::Yuv420Doubled, out.data()),
            6u * w * h);
  int lit = 0, white = 0;
  for (int x = 0; x < 2 * w; ++x) {
    lit += out[static_cast<std::size_t>(x)] > 16;
    white += out[static_cast<std::size_t>(x)] - 16;
  }
  EXPECT_LE(lit, 2);
  EXPECT_NEAR(white, 219 * 640 / 720, 2);
}

// A stand-in ffmpeg on PATH that lists these encoders.
std::string fake_ffmpeg(const std::string& dir, const std::string& encoders) {
  std::string bin = dir + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\nprintf '" << encoders << "'\n";
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  return bin;
}

// A stand-in ffmpeg that runs `first` (shell) when its arguments match
// `pattern`, then the real one; returns the PATH that puts it first.
std::string wrapped_ffmpeg(const std::string& dir, const std::string& pattern,
                           const std::string& first) {
  std::string bin = dir + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/ffmpeg") << "#!/bin/sh\ncase \"$*\" in " << pattern << ") " << first
                                 << ";; esac\nexec /usr/bin/ffmpeg \"$@\"\n";
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  return bin + ":/usr/bin:/bin";
}

TEST(Video, WhatFfmpegCannotMakeFailsBeforeTheRun) {
  struct Case {
    const char* file;
    const char* profile;
    const char* encoders;  // nullptr: no ffmpeg at all
    const char* message;
  };
  const Case cases[] = {
      {"v.mp4", "native", nullptr, "needs ffmpeg, which is not installed"},
      {"v.mp4", "share", " V....D ffv1 FFV1\\n A..... aac AAC\\n",
       "needs ffmpeg's encoder libx264"},
      {"v.webm", "native", " V....D libx264 H.264\\n A..... aac AAC\\n", "encoder libvpx-vp9"},
      {"v.mkv", "archive", " V....D ffv1 FFV1\\n", "encoder flac"},
      // Installed but broken: what it said, not "not installed".
      {"v.mp4", "native", "ffmpeg: error while loading shared libraries\\n' >&2; exit 127; '",
       "'ffmpeg -encoders' ended with exit 127: ffmpeg: error while loading shared libraries"},
  };
  for (const Case& c : cases) {
    std::string dir = temp_dir("no-encoder");
    std::string path =
        c.encoders ? cat("PATH=", fake_ffmpeg(dir, c.encoders), ":/usr/bin:/bin") : "PATH=/none";
    Result r = run({"--headless", "--events", dir + "/e.jsonl", "--video", dir + "/" + c.file,
                    "--video-profile", c.profile},
                   path);
    EXPECT_EQ(r.code, 1) << c.file << " " << c.profile;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing ran: no event, no part files.
    EXPECT_EQ(read_text(dir + "/e.jsonl"), "") << c.file;
    EXPECT_FALSE(fs::exists(dir + "/" + c.file + ".parts"));
  }
  // On PATH but unable to start (its interpreter is gone): named, not "not
  // installed".
  std::string dir = temp_dir("broken-ffmpeg");
  fs::create_directories(dir + "/bin");
  std::ofstream(dir + "/bin/ffmpeg") << "#!/nonexistent/sh\n";
  fs::permissions(dir + "/bin/ffmpeg", fs::perms::owner_all);
  Result r = run({"--headless", "--video", dir + "/v.mp4"}, "PATH=" + dir + "/bin");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(cat("cannot start ffmpeg ('", dir, "/bin/ffmpeg')")), std::string::npos)
      << r.err;
}

bool have_ffmpeg() {
  return std::system("command -v ffprobe >/dev/null 2>&1") == 0;
}

// The run's length from its summary line: "exit 0 after 3.014 s, ...".
double run_seconds(const std::string& err) {
  std::size_t at = err.find(" after ");
  return at == std::string::npos ? -1 : std::stod(err.substr(at + 7));
}

// ffprobe's entries of the file's video (v) or sound (a) stream.
std::string probe(const std::string& file, const char* stream, const std::string& entries) {
  return output_of(cat("ffprobe -v error -select_streams ", stream, " -show_entries ", entries,
                       " -of default=noprint_wrappers=1 ", quote(file)));
}

// The decoded frames' times, in the order they are shown.
std::vector<double> frame_times(const std::string& file) {
  std::vector<double> t;
  std::istringstream in(
      output_of(cat("ffprobe -v error -select_streams v -show_entries "
                    "frame=pts_time -of csv=p=0 ",
                    quote(file))));
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) t.push_back(std::stod(l));
  return t;
}

TEST(Video, EachProfileMakesItsFile) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* file;
    const char* profile;
    const char* seconds;
    const char* video;  // codec, size, rate as ffprobe says them
    const char* audio;
    double rate;
    const char* hold_end;  // --hold-end, or null for the default of 5 s
  };
  const Case cases[] = {
      {"n.mp4", "native", "4",
       "codec_name=h264\nwidth=640\nheight=400\nr_frame_rate=125875/1796\n"
       "display_aspect_ratio=4:3\n",
       "codec_name=aac", 125875.0 / 1796, nullptr},
      {"s.mkv", "share", "3",
       "codec_name=h264\nwidth=1440\nheight=1080\nr_frame_rate=60/1\n"
       "display_aspect_ratio=4:3\n",
       "codec_name=aac", 60, "1.5"},
      {"a.mkv", "archive", "2", "codec_name=ffv1\nwidth=320\nheight=200\n", "codec_name=flac",
       125875.0 / 1796, "0"},
  };
  for (const Case& c : cases) {
    std::string dir = temp_dir(c.profile);
    std::string file = dir + "/" + c.file;
    std::vector<std::string> args = {"--headless", "--video", file, "--video-profile", c.profile};
    if (c.hold_end) args.insert(args.end(), {"--hold-end", c.hold_end});
    args.insert(args.end(), {"show", c.seconds});
    Result r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(file + ".parts")) << c.profile;
    std::string video =
        probe(file, "v", "stream=codec_name,width,height,r_frame_rate,display_aspect_ratio");
    // The archive is lossless at its native shape: 320x200 with 5:6 pixels.
    if (std::string_view(c.profile) == "archive") {
      EXPECT_NE(probe(file, "v", "stream=sample_aspect_ratio").find("sample_aspect_ratio=5:6"),
                std::string::npos);
    }
    for (const std::string& entry : host_test::lines(c.video))
      EXPECT_NE(video.find(entry + "\n"), std::string::npos) << c.profile << "\n" << video;
    EXPECT_NE(
        probe(file, "a", "stream=codec_name,sample_rate").find(cat(c.audio, "\nsample_rate=44100")),
        std::string::npos)
        << c.profile;

    // As long as the run and the end screen's hold, within a frame; every
    // frame once, in order, one frame apart, across the joins of the chunks
    // too.
    double length = run_seconds(r.err) + (c.hold_end ? std::stod(c.hold_end) : 5.0);
    std::vector<double> t = frame_times(file);
    ASSERT_GT(t.size(), 2u);
    double duration = static_cast<double>(t.size()) / c.rate;
    EXPECT_NEAR(duration, length, 1.5 / c.rate) << c.profile << ": " << t.size() << " frames";
    for (std::size_t i = 1; i < t.size(); ++i)
      ASSERT_NEAR(t[i] - t[i - 1], 1 / c.rate, 0.0011) << c.profile << " frame " << i;
  }
}

// A chunk the program encodes itself is the one an ffmpeg makes of the same
// frames with the same plan: the same packets, for each encoder it runs,
// across frames held still (which it does not convert again) too.
TEST(Video, AChunkEncodedHereIsTheOneFfmpegMakes) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    VideoProfile profile;
    const char* file;
  };
  const Case cases[] = {{VideoProfile::Native, "v.mp4"},
                        {VideoProfile::Native, "v.webm"},
                        {VideoProfile::Archive, "v.mkv"},
                        {VideoProfile::Archive, "v.mp4"}};
  // Bands of colour that move each frame, still from frame 10 to 19.
  auto frame = std::make_unique<pc::Frame>();
  frame->mode = 0x13;
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k)
      frame->dac[3 * i + k] = static_cast<std::uint8_t>((i * (k + 1) / 4) % 64);
  auto draw = [&frame](int n) {
    const int t = std::min(n, 10) + std::max(n - 19, 0);
    for (int y = 0; y < pc::kFrameHeight; ++y)
      for (int x = 0; x < pc::kFrameWidth; ++x)
        frame->pixels[y * pc::kFrameWidth + x] = static_cast<std::uint8_t>(x / 3 + y / 5 + 4 * t);
    return t;
  };
  for (const Case& c : cases) {
    VideoPlan plan;
    std::string error;
    ASSERT_TRUE(host::plan_video(c.profile, 1080, c.file, &plan, &error)) << error;
    if (!host::encodes_in_process(plan)) GTEST_SKIP() << "built without ffmpeg's libraries";
    const std::string dir = temp_dir("chunk-here");
    std::vector<std::uint8_t> raw;
    host::InProcessChunk here;
    ASSERT_TRUE(here.open(plan, dir + "/here.nut", &error)) << error;
    int drawn = -1;
    for (int n = 0; n < 40; ++n) {
      std::uint8_t* picture = here.picture();
      ASSERT_NE(picture, nullptr);
      if (const int t = draw(n); t != drawn) {
        host::frame_to_video_input(*frame, plan.input, picture);
        drawn = t;
      }
      raw.insert(raw.end(), picture, picture + host::video_input_bytes(plan.input));
      ASSERT_TRUE(here.add(&error)) << error;
    }
    ASSERT_TRUE(here.finish(&error)) << error;
    std::ofstream(dir + "/frames.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
    std::string command;
    for (const std::string& a :
         host::ffmpeg_chunk_args(plan, dir + "/frames.raw", dir + "/ffmpeg.nut"))
      command += quote(a) + " ";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The stream copied as it is, with its headers and shape: its packets
    // and what the encoder says once (the aspect is there, for one).
    auto stream = [](const std::string& file) {
      return output_of(cat("ffmpeg -v error -i ", quote(file),
                           " -map 0:v -c copy -fflags +bitexact -f nut - | md5sum"));
    };
    EXPECT_EQ(stream(dir + "/here.nut").find("d41d8cd98f00b204e9800998ecf8427e"), std::string::npos)
        << c.file << ": nothing in it";
    EXPECT_EQ(stream(dir + "/here.nut"), stream(dir + "/ffmpeg.nut")) << c.file;
  }
}

// Every profile with every container the help names: the file is made
// with the codecs the profile promises, or the combination is refused
// before the run with the reason. One test a profile, so they run side by
// side.
class EveryContainer : public testing::TestWithParam<const char*> {};

TEST_P(EveryContainer, MakesTheFileOrRefusesBeforeTheRun) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char* profile;
    const char* extension;
    const char* codecs;  // video then sound, as ffprobe names them; null: refused
  };
  const Case cases[] = {
      {"native", "mp4", "h264,aac"},   {"native", "mkv", "h264,aac"},
      {"native", "mov", "h264,aac"},   {"native", "webm", "vp9,opus"},
      {"share", "mp4", "h264,aac"},    {"share", "mkv", "h264,aac"},
      {"share", "mov", "h264,aac"},    {"share", "webm", "vp9,opus"},
      {"archive", "mp4", "h264,alac"}, {"archive", "mkv", "ffv1,flac"},
      {"archive", "mov", "h264,alac"}, {"archive", "webm", nullptr},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.profile) != GetParam()) continue;
    std::string dir = temp_dir(cat(c.profile, "-", c.extension));
    std::string file = cat(dir, "/v.", c.extension);
    Result r = run({"--headless", "--video", file, "--video-profile", c.profile, "--hold-end",
                    "0.5", "--events", dir + "/e.jsonl", "show", "1"});
    if (!c.codecs) {
      EXPECT_EQ(r.code, 64) << c.extension;
      EXPECT_NE(r.err.find("WebM holds no lossless sound"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir + "/e.jsonl"));
      continue;
    }
    ASSERT_EQ(r.code, 0) << c.profile << " " << c.extension << ": " << r.err;
    // A file made whole leaves no complaint of ffmpeg's on the terminal.
    EXPECT_EQ(r.err.find("rror"), std::string::npos)
        << c.profile << " " << c.extension << ": " << r.err;
    EXPECT_EQ(output_of(cat("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 ",
                            quote(file), " | paste -sd, -")),
              cat(c.codecs, "\n"))
        << c.profile << " " << c.extension;
    EXPECT_FALSE(fs::exists(file + ".parts"));
  }
}

INSTANTIATE_TEST_SUITE_P(Video, EveryContainer, testing::Values("native", "share", "archive"));

// frames.idx records: frame number and the picture in each row's colours.
struct Recorded {
  std::uint32_t number;
  std::vector<std::uint8_t> rgb;
};
std::vector<Recorded> read_frames(const std::string& path) {
  std::string data = read_text(path);
  std::string error;
  std::vector<Recorded> frames;
  for (const host_test::FrameRecord& record : host_test::frame_records(data, &error)) {
    Recorded r;
    r.number = record.number;
    for (int i = 0; i < 64000; ++i) {
      const std::uint8_t* dac = record.dac;
      for (const host_test::FrameRecord::Later& l : record.later)
        if (l.first_row <= i / 320) dac = l.dac;
      for (int k = 0; k < 3; ++k) r.rgb.push_back(host::dac_to_8bit(dac[3 * record.pixels[i] + k]));
    }
    frames.push_back(std::move(r));
  }
  EXPECT_TRUE(error.empty()) << path << ": " << error;
  return frames;
}

// The frame of a video at `seconds`, as 320x200 RGB.
std::vector<std::uint8_t> decoded_at(const std::string& file, double seconds, const char* scale) {
  std::string raw = file + ".rgb";
  std::system(cat("ffmpeg -v error -y -ss ", std::to_string(seconds), " -i ", quote(file),
                  " -frames:v 1 -vf ", scale, " -f rawvideo -pix_fmt rgb24 ", quote(raw))
                  .c_str());
  std::string data = read_text(raw);
  return {data.begin(), data.end()};
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The share picture at a moment, scaled back, is the exact frame on screen
// then within codec error; the archive's is the exact frame itself.
TEST(Video, SharePictureIsTheFrameOnScreenAndTheArchiveIsExact) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string dir = temp_dir("match");
  for (const char* profile : {"share", "archive"}) {
    Result r = run({"--headless", "--record", dir + "/" + profile, "--video",
                    cat(dir, "/", profile, ".mkv"), "--video-profile", profile, "show", "2.5"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::vector<Recorded> frames = read_frames(dir + "/share/frames.idx");
  ASSERT_EQ(frames.size(), read_frames(dir + "/archive/frames.idx").size());
  // 1.75 s is mid-way between two colour changes of the square (every 0.5 s).
  const double at = 1.75;
  const Recorded* shown = nullptr;
  for (const Recorded& f : frames)
    if (f.number * 359200.0 / 25175000 <= at) shown = &f;
  ASSERT_NE(shown, nullptr);
  std::vector<std::uint8_t> share = decoded_at(dir + "/share.mkv", at, "scale=320:200:flags=area");
  EXPECT_GE(psnr(share, shown->rgb), 30.0);
  // The picture changes elsewhere in time: the test can tell.
  EXPECT_LT(psnr(decoded_at(dir + "/share.mkv", at + 0.5, "scale=320:200:flags=area"), shown->rgb),
            psnr(share, shown->rgb));
  std::vector<std::uint8_t> archive = decoded_at(dir + "/archive.mkv", at, "null");
  EXPECT_TRUE(archive == shown->rgb);
}

// The archive's decoded frames, each as 320x200 RGB, in order.
std::vector<std::string> decoded_frames(const std::string& file) {
  std::string raw = file + ".rgb";
  std::system(cat("ffmpeg -v error -y -i ", quote(file), " -f rawvideo -pix_fmt rgb24 ", quote(raw))
                  .c_str());
  std::string data = read_text(raw);
  std::vector<std::string> frames;
  constexpr std::size_t kBytes = 3 * 320 * 200;
  for (std::size_t at = 0; at + kBytes <= data.size(); at += kBytes)
    frames.push_back(data.substr(at, kBytes));
  return frames;
}

// A text screen changes when its cursor blinks (on 8 frames, off 8): the
// video shows each change, at the frame it happens, and nothing else.
TEST(Video, TheTextScreenChangesAsItsCursorBlinks) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string dir = temp_dir("text");
  std::string file = dir + "/t.mkv";
  Result r = run({"--headless", "--video", file, "--video-profile", "archive", "console", "3"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> frames = decoded_frames(file);
  ASSERT_GT(frames.size(), 200u);
  std::vector<std::size_t> changes, expected;
  for (std::size_t n = 2; n < frames.size(); ++n) {
    if (frames[n] != frames[n - 1]) changes.push_back(n);
    if (n % 8 == 0) expected.push_back(n);
  }
  EXPECT_EQ(changes, expected);
}

// The sound of a video, in samples (44.1 kHz stereo).
std::size_t sound_samples(const std::string& file) {
  std::string raw = file + ".pcm";
  std::system(
      cat("ffmpeg -v error -y -i ", quote(file), " -map 0:a -f s16le ", quote(raw)).c_str());
  return read_text(raw).size() / 4;
}

// A seeked video starts at the seek's target: its frames are the whole
// run's from the frame on screen then, even when that frame was handed over
// just before the target, and its picture and sound are as long as each
// other.
TEST(Video, ASeekedVideoStartsAtTheTarget) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = temp_dir("seekvideo");
  auto record = [&dir](const std::string& name, const std::string& seek) {
    std::vector<std::string> args = {"--headless", "--sound", "none",           "--hold-end",
                                     "0.5",        "--video", dir + "/" + name, "--video-profile",
                                     "archive"};
    if (!seek.empty()) args.insert(args.end(), {"--seek", seek});
    args.insert(args.end(), {"show", "2.5"});
    Result r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return decoded_frames(dir + "/" + name);
  };
  const std::vector<std::string> whole = record("whole.mkv", "");
  // The target: late in a frame after 1 s that the next frame changes, so
  // that the frame on screen then is handed over before it.
  std::size_t k = 71;
  while (k + 1 < whole.size() && whole[k] == whole[k + 1]) ++k;
  ASSERT_LT(k + 1, whole.size());
  constexpr double kFrame = 359200.0 / 25175000;
  const std::vector<std::string> seeked =
      record("seek.mkv", std::to_string((static_cast<double>(k) + 0.95) * kFrame));
  ASSERT_EQ(seeked.size(), whole.size() - k);
  EXPECT_TRUE(seeked.front() == whole[k]);
  EXPECT_TRUE(std::equal(seeked.begin(), seeked.end(), whole.begin() + static_cast<long>(k)));
  // Picture and sound agree within a frame, here and in the whole run.
  for (const char* name : {"whole.mkv", "seek.mkv"}) {
    const double picture =
        static_cast<double>(name[0] == 'w' ? whole.size() : seeked.size()) * kFrame;
    EXPECT_NEAR(static_cast<double>(sound_samples(dir + "/" + name)) / 44100, picture, kFrame)
        << name;
  }
}

// A killed run leaves the finished video as it was and its part files
// behind; the next run removes them.
TEST(Video, AKilledRunNeverReplacesAFinishedFile) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string dir = temp_dir("killed");
  std::string file = dir + "/v.mp4";
  ASSERT_EQ(run({"--headless", "--video", file, "show", "0.5"}).code, 0);
  std::string finished = read_text(file);
  ASSERT_FALSE(finished.empty());

  const pid_t pid = host_test::start_in_background({"--headless", "--video", file});
  ASSERT_GE(pid, 0);
  for (int i = 0; i < 500 && !fs::exists(file + ".parts/chunk-00001.nut"); ++i) usleep(10000);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(fs::exists(file + ".parts"));
  EXPECT_TRUE(read_text(file) == finished);

  Result next = run({"--headless", "--video", file, "show", "0.3"});
  ASSERT_EQ(next.code, 0) << next.err;
  EXPECT_FALSE(fs::exists(file + ".parts"));
  EXPECT_FALSE(read_text(file) == finished);
}

// A Ctrl-C while the video is being finished still says the run was
// stopped (130, the video whole); a second lets it finish too; a third
// abandons it (exit 1). The exit line says the same code. Each picture
// encoder here starts a second late, so that the finishing takes long
// enough to be interrupted (the share profile's encoders are ffmpegs, which
// can be made late; the native profile's are in the program).
TEST(Video, ASecondCtrlCLetsTheVideoFinishAndAThirdAbandonsIt) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (int signals : {1, 2, 3}) {
    std::string dir = temp_dir(cat("ctrl-c-", std::to_string(signals)));
    const std::string path = wrapped_ffmpeg(dir, "*rawvideo*", "sleep 1");
    std::string file = dir + "/v.mkv";
    std::ofstream(file) << "earlier";
    const pid_t pid =
        host_test::start_in_background({"--headless", "--time-limit", "4", "--video", file,
                                        "--video-profile", "share", "--events", dir + "/e.jsonl"},
                                       dir + "/err", path);
    ASSERT_GE(pid, 0);
    for (int i = 0;
         i < 1000 && read_text(dir + "/err").find("finishing the video") == std::string::npos; ++i)
      usleep(10000);
    for (int s = 0; s < signals; ++s) {
      kill(pid, SIGINT);
      usleep(100000);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string err = read_text(dir + "/err");
    ASSERT_TRUE(WIFEXITED(status)) << err;  // not ended by the signal itself
    const int code = signals < 3 ? 130 : 1;
    EXPECT_EQ(WEXITSTATUS(status), code) << err;
    EXPECT_EQ(exit_line_code(read_text(dir + "/e.jsonl")), code);
    EXPECT_FALSE(fs::exists(file + ".parts")) << err;
    if (signals >= 2) {
      EXPECT_NE(err.find("finishing the files"), std::string::npos) << err;
    }
    if (signals < 3) {
      EXPECT_FALSE(frame_times(file).empty()) << err;
    } else {
      EXPECT_NE(err.find("abandoning the video"), std::string::npos) << err;
      EXPECT_EQ(read_text(file), "earlier");
    }
  }
}

// Ctrl-C while the outputs are being opened (here while ffmpeg is asked
// what it can encode) ends the run through its files, with 130: the
// handler is there before anything is opened.
TEST(Video, CtrlCWhileTheOutputsOpenEndsTheRunCleanly) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string dir = temp_dir("ctrl-c-open");
  const std::string path =
      wrapped_ffmpeg(dir, "*-encoders*", cat("touch ", dir, "/asked; sleep 1"));
  const pid_t pid = host_test::start_in_background(
      {"--headless", "--video", dir + "/v.mp4", "--events", dir + "/e.jsonl"}, dir + "/err", path);
  ASSERT_GE(pid, 0);
  for (int i = 0; i < 3000 && !fs::exists(dir + "/asked"); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(dir + "/asked"));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string err = read_text(dir + "/err");
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130) << err;
  EXPECT_EQ(exit_line_code(read_text(dir + "/e.jsonl")), 130) << err;
}

// Encoders that stop reading (ffmpeg that answers what it can encode, then
// sleeps) hold a signal's end of the run only briefly: the encoders are
// ended, the other files finished, and the message says they stalled. The
// native profile's picture is encoded in the program, so there the sound's
// encoder stalls alone; the share profile's picture encoders stall too.
TEST(Video, StalledEncodersDoNotHoldASignal) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (auto [sig, profile] : {std::pair{SIGINT, "native"}, std::pair{SIGTERM, "share"}}) {
    std::string dir = temp_dir(cat("stalled-", std::to_string(sig)));
    const std::string path = wrapped_ffmpeg(dir, "*rawvideo*|*s16le*", "exec sleep 60");
    const pid_t pid = host_test::start_in_background(
        {"--headless", "--video", dir + "/v.mp4", "--video-profile", profile, "--wav",
         dir + "/a.wav", "--events", dir + "/e.jsonl"},
        dir + "/err", path);
    ASSERT_GE(pid, 0);
    for (int i = 0; i < 500 && !fs::exists(dir + "/a.wav"); ++i) usleep(10000);
    usleep(300000);
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "still running 10 s after the signal";
    }
    std::string err = read_text(dir + "/err");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("ffmpeg stalled"), std::string::npos) << err;
    EXPECT_EQ(exit_line_code(read_text(dir + "/e.jsonl")), 1);
    std::string wav = read_text(dir + "/a.wav");
    ASSERT_GE(wav.size(), 44u);
    const auto* p = reinterpret_cast<const std::uint8_t*>(wav.data() + 40);
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24, wav.size() - 44);
    EXPECT_FALSE(fs::exists(dir + "/v.mp4"));
    EXPECT_FALSE(fs::exists(dir + "/v.mp4.parts"));
  }
}

// An encoder that fails (a full disk) is said once, the run ends with exit
// 1, and the last line says why. (The share profile's picture encoders are
// ffmpegs, which can be made to fail.)
TEST(Video, AFailingEncoderIsSaidOnce) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string dir = temp_dir("full-disk");
  const std::string path =
      wrapped_ffmpeg(dir, "*rawvideo*", "echo 'No space left on device' >&2; exit 1");
  Result r = run(
      {"--headless", "--time-limit", "4", "--video", dir + "/v.mp4", "--video-profile", "share"},
      "PATH=" + path);
  EXPECT_EQ(r.code, 1) << r.err;
  int said = 0;
  std::istringstream err(r.err);
  for (std::string l; std::getline(err, l);)
    if (l.rfind("cobaltrune: ffmpeg could not encode the frames", 0) == 0) ++said;
  EXPECT_EQ(said, 1) << r.err;
  EXPECT_NE(r.err.find("exit 1 after"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/v.mp4"));
}

}  // namespace
