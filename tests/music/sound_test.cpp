// The sound device front-end: the port menu, the dispatch on the card, and
// the messages for cards that have no device.
#include "demo/sound.h"

#include "ending/ending.h"
#include "machine/control.h"
#include "music_support.h"

namespace music_test {
namespace {

const char kPortMenu[] =
    "Please select the base I/O address for the GUS:\n\n"
    "1. 210h\n2. 220h\n3. 230h\n4. 240h\n5. 250h\n6. 260h\n\n";
const char kPrompt[] = "Choice (1..6) >";
const char kInitialising[] = "\nInitialising GUS...\n";

class Sound : public MusicTest {
 protected:
  void SetUp() override { MusicTest::SetUp(); }
  static int init_card(int, char** argv) {
    sound_init(static_cast<std::uint16_t>(std::atoi(argv[0])));
    return 0;
  }
  int run_init(const char* card) {
    char* argv[] = {const_cast<char*>(card), nullptr};
    return pc::run(init_card, 1, argv);
  }
};

TEST_F(Sound, PortMenuAsksUntilOneToSix) {
  host.input = "0\n7\n-1\nabc def\n3\n";
  std::uint16_t port = 0;
  static std::uint16_t* result;
  result = &port;
  EXPECT_EQ(pc::run([](int, char**) { return *result = choose_gus_port(), 0; }, 0, nullptr), 0);
  EXPECT_EQ(port, 0x230);
  std::string want = kPortMenu;
  for (int i = 0; i < 4; ++i) want += std::string(kPrompt) + "*** type 1..6 ***\n";
  want += std::string(kPrompt) + kInitialising;
  EXPECT_EQ(host.console, want);
}

TEST_F(Sound, GusChoiceStartsTheCardAtThePortChosen) {
  host.input = "2\n";
  ASSERT_EQ(run_init("2"), 0);
  EXPECT_EQ(sound_card, 2);
  EXPECT_EQ(gus_ports.register_select, 0x323);
  ASSERT_FALSE(host.ports.empty());
  EXPECT_EQ(host.ports.front(), (PortAccess{pc::PortOp::Out8, 0x323, 0x4C})) << "reset first";
  EXPECT_EQ(host.ports.back(), (PortAccess{pc::PortOp::Out8, 0x220, 0x01})) << "line out on last";
}

TEST_F(Sound, NoMusicAsksNothingAndTouchesNoCard) {
  ASSERT_EQ(run_init("1"), 0);
  EXPECT_EQ(sound_card, 1);
  EXPECT_EQ(host.console, "");
  EXPECT_TRUE(host.ports.empty());
}

TEST_F(Sound, EndOfInputAtThePortQuestionEndsTheProgram) {
  host.input = "9\n";
  EXPECT_EQ(run_init("2"), 255);
  EXPECT_NE(
      host.console.find("*** type 1..6 ***\nChoice (1..6) >-- Fatal Error --\n\nNo answer given"),
      std::string::npos);
}

TEST_F(Sound, CardsWithoutADeviceAreFatal) {
  struct Case {
    const char* what;
    int (*program)(int, char**);
    const char* message;
  } cases[] = {
      {"init", [](int, char**) { return sound_init(3), 0; }, "s3m_init for not-existing soundcard"},
      {"load", [](int, char**) { return sound_card = 4, sound_load("zt.00d"); },
       "s3m_load for not-existing soundcard"},
      {"tick", [](int, char**) { return sound_card = 0, sound_tick(), 0; },
       "s3m_period for not_existing soundcard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.console.clear();
    EXPECT_EQ(pc::run(c.program, 0, nullptr), 255);
    EXPECT_EQ(host.console, std::string("-- Fatal Error --\n\n") + c.message + "\n\n");
  }
}

// The tick counts for the parts whatever the card, then walks the rows of the
// chosen device.
TEST_F(Sound, TickCountsAndDispatches) {
  Module m;
  m.samples = {Sample{std::vector<std::uint8_t>(8, 0x80)}};
  m.patterns = {pack({{.row = 0, .channel = 0, .note = 0x40, .instrument = 1}})};
  write_file("zt.00d", build(m));
  for (int card : {1, 2}) {
    SCOPED_TRACE(card);
    SetUp();
    host.input = "2\n";
    ASSERT_EQ(run_init(card == 1 ? "1" : "2"), 0);
    ASSERT_EQ(sound_load("zt.00d"), 1);
    ticks_per_row = 2;
    start_music(0);
    host.ports.clear();
    music_tick_count = 5;
    sound_tick();
    sound_tick();
    EXPECT_EQ(music_tick_count, 7);
    EXPECT_EQ(current_row, 1);
    EXPECT_EQ(host.ports.empty(), card == 1);
    TearDown();
  }
}

}  // namespace
}  // namespace music_test
