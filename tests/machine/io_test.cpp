#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/inspect.h"
#include "machine/pc.h"
#include "recording_host.h"

namespace {

RecordingHost host;

class Io : public ::testing::Test {
 protected:
  void SetUp() override {
    host = RecordingHost{};
    host.keep_frames = false;
    pc::power_on(&host);
  }
};

TEST_F(Io, ExtendedKeyReadsAsZeroThenScanCode) {
  EXPECT_FALSE(pc::kbhit());
  pc::key_press(0, 0x48);  // cursor up
  pc::key_press('a', 0x1E);
  ASSERT_TRUE(pc::kbhit());
  EXPECT_EQ(pc::getch(), 0);
  EXPECT_TRUE(pc::kbhit());  // the scan code is still waiting
  EXPECT_EQ(pc::getch(), 0x48);
  EXPECT_EQ(pc::getch(), 'a');
  EXPECT_FALSE(pc::kbhit());
}

TEST_F(Io, FullBufferDropsKeys) {
  for (int i = 0; i < 20; ++i) pc::key_press(static_cast<std::uint8_t>('a' + i), 0);
  int n = 0;
  while (pc::kbhit()) {
    pc::getch();
    ++n;
  }
  EXPECT_EQ(n, 15);
}

TEST_F(Io, ScanIntWorksLikePercentD) {
  host.input = "  \n 42\n-3 +7 abc\n 9x";
  int v = 0;
  const struct {
    pc::ScanResult result;
    int value;
  } expected[] = {{pc::ScanResult::Number, 42},
                  {pc::ScanResult::Number, -3},
                  {pc::ScanResult::Number, 7},
                  {pc::ScanResult::NotNumber, 0}};
  for (auto e : expected) {
    v = 0;
    ASSERT_EQ(pc::con_scan_int(&v), e.result);
    if (e.result == pc::ScanResult::Number) {
      EXPECT_EQ(v, e.value);
    }
  }
  pc::con_discard_line();  // drops "abc"
  EXPECT_EQ(pc::con_scan_int(&v), pc::ScanResult::Number);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(pc::con_scan_int(&v), pc::ScanResult::NotNumber);  // the "x"
  pc::con_discard_line();
  EXPECT_EQ(pc::con_scan_int(&v), pc::ScanResult::EndOfInput);
}

TEST_F(Io, ALoneSignIsNotANumberAndHugeValuesSaturate) {
  host.input = "- 5 99999999999999\n";
  int v = 0;
  EXPECT_EQ(pc::con_scan_int(&v), pc::ScanResult::NotNumber);
  EXPECT_EQ(pc::con_scan_int(&v), pc::ScanResult::Number);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(pc::con_scan_int(&v), pc::ScanResult::Number);
  EXPECT_EQ(v, INT32_MAX);
}

TEST_F(Io, QueuedAnswersComeFirstAndEchoAsIfTyped) {
  host.input = "3\n";
  pc::con_queue_answer("2");
  pc::con_write("Choice (1..4) >");
  int v = 0;
  ASSERT_EQ(pc::con_scan_int(&v), pc::ScanResult::Number);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(host.console, "Choice (1..4) >2\n");
  ASSERT_EQ(pc::con_scan_int(&v), pc::ScanResult::Number);
  EXPECT_EQ(v, 3);
}

TEST_F(Io, PrintfReachesTheConsole) {
  pc::con_printf("-- Fatal Error --\n\n%s\n\n", "x");
  EXPECT_EQ(host.console, "-- Fatal Error --\n\nx\n\n");
}

TEST_F(Io, FarHeapLimitsAndInjectedFailure) {
  EXPECT_EQ(pc::farmalloc(0), nullptr);
  EXPECT_EQ(pc::farmalloc(64001), nullptr);
  void* a = pc::farmalloc(64000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pc::farsize(a), 64000u);
  EXPECT_EQ(static_cast<unsigned char*>(a)[63999], 0);
  pc::heap_fail_nth(2);
  void* b = pc::farmalloc(10);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(pc::farmalloc(10), nullptr);
  void* c = pc::farmalloc(10);
  EXPECT_NE(c, nullptr);
  pc::farfree(a);
  pc::farfree(b);
  pc::farfree(c);
  EXPECT_EQ(pc::heap_bytes_in_use(), 0u);
  EXPECT_EQ(pc::farsize(a), 0u);
}

TEST_F(Io, DataFilesArePlainNamesOnly) {
  for (const char* bad : {"../etc/passwd", "/etc/passwd", "a/b", "..", "", "c:zt.000"})
    EXPECT_FALSE(pc::file_open(bad)) << bad;
}

// A folder of its own with one data file of `bytes` bytes 0, 1, 2, ...
std::filesystem::path data_folder_with(const char* name, std::size_t bytes) {
  auto dir = std::filesystem::temp_directory_path() / ("cobalt-io-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<unsigned char> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i);
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  pc::set_data_dir(dir.c_str());
  return dir;
}

// Only the bytes that arrive cost time: a short read at the end of the file
// pays for what it got, and opening, size, seek and close are free.
TEST_F(Io, FileReadsCostTheBytesTheyGet) {
  pc::setvect(8, nullptr);  // no BIOS handler spending port time
  const auto dir = data_folder_with("zt.100", 1000);
  const pc::Nanos start = pc::now();
  const pc::FileHandle f = pc::file_open("zt.100");
  ASSERT_TRUE(f);
  EXPECT_EQ(pc::file_size(f), 1000);
  unsigned char buf[400];
  struct Step {
    std::uint32_t seek;  // where to read from
    std::size_t want;
    std::size_t got;
  };
  for (const Step s : {Step{0, 300, 300}, Step{900, 300, 100}, Step{1000, 10, 0}, Step{5000, 10, 0},
                       Step{10, 0, 0}}) {
    const pc::Nanos before = pc::now();
    ASSERT_TRUE(pc::file_seek(f, s.seek));
    EXPECT_EQ(pc::file_read(f, buf, s.want), s.got) << s.seek;
    EXPECT_EQ(pc::now() - before, pc::machine().cost.file_byte * static_cast<pc::Nanos>(s.got))
        << s.seek;
    if (s.got) {
      EXPECT_EQ(buf[0], static_cast<unsigned char>(s.seek));
    }
  }
  ASSERT_TRUE(pc::file_seek(f, 999));
  EXPECT_EQ(pc::file_size(f), 1000);  // and the position stays
  EXPECT_EQ(pc::file_read_byte(f), 999 & 0xFF);
  EXPECT_EQ(pc::file_read_byte(f), -1);
  pc::file_close(f);
  EXPECT_EQ(pc::file_read(f, buf, 10), 0u);  // a closed handle reads nothing
  EXPECT_EQ(pc::now() - start, pc::machine().cost.file_byte * 401);
  std::filesystem::remove_all(dir);
}

// The machine has a handful of handles, as DOS had; a run that leaves files
// open gets them back at the next power-on.
TEST_F(Io, HandlesRunOutAndPowerOnClosesWhatWasLeftOpen) {
  const auto dir = data_folder_with("zt.100", 10);
  std::vector<pc::FileHandle> open;
  for (pc::FileHandle f; (f = pc::file_open("zt.100"));) open.push_back(f);
  EXPECT_GE(open.size(), 8u);
  pc::file_close(open.back());
  EXPECT_TRUE(pc::file_open("zt.100"));
  EXPECT_FALSE(pc::file_open("zt.101"));  // missing
  pc::power_on(&host);
  for (std::size_t i = 0; i < open.size(); ++i) EXPECT_TRUE(pc::file_open("zt.100")) << i;
  std::filesystem::remove_all(dir);
}

TEST_F(Io, EventsCarryTimeAndFrame) {
  pc::setvect(8, nullptr);  // no BIOS handler spending port time
  pc::spend(1'500'000'000);
  pc::log_event("sync", {{"order", 6}, {"row", 0}, {"name", "run_x"}});
  EXPECT_EQ(host.events.back(),
            "{\"t\":1.500000,\"frame\":105,\"event\":\"sync\",\"order\":6,\"row\":0,\"name\":"
            "\"run_x\"}");
}

}  // namespace
