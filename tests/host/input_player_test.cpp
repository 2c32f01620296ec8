// The input every host plays: the scripted keys at their moments, the keys
// a seek's replay presses again, and the automatic Enter's watch of the
// keyboard tests and the picture, shown on made-up timelines.
#include "host/shared/input_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/control.h"
#include "machine/host.h"

namespace {

using host::AutoEnter;
using host::BiosKey;
using host::ScriptedKey;
using host::ScriptedKeys;
using pc::Nanos;

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kFrame = 14'268'123;  // a displayed frame at 70.086 Hz

// The keys the machine was given, as "code" or "code!" for the automatic one,
// and whether the script said it was pressing each.
class KeyLog final : public pc::Host {
 public:
  explicit KeyLog(const ScriptedKeys* script = nullptr) : script_(script) {}
  void event(const pc::Event& e) override {
    if (std::string_view(e.name) != "key") return;
    std::string k = std::to_string(e.field("code")->number);
    if (e.field("auto")) k += "!";
    if (script_ && script_->pressing()) k += "s";
    keys.push_back(k);
  }
  std::vector<std::string> keys;

 private:
  const ScriptedKeys* script_;
};

TEST(ScriptedKeys, PressesEachKeyOnceAtItsMomentAndAgainAfterARestart) {
  ScriptedKeys script(
      {{100 * kMs, {'a', 0x1E}}, {100 * kMs, {'b', 0x30}}, {250 * kMs, {'c', 0x2E}}});
  KeyLog log(&script);
  pc::power_on(&log);
  EXPECT_EQ(script.next_time(), 100 * kMs);
  EXPECT_EQ(script.last_time(), 250 * kMs);
  script.press_due(99 * kMs);
  EXPECT_TRUE(log.keys.empty());
  script.press_due(100 * kMs);  // both keys of that moment, in order
  script.press_due(200 * kMs);
  EXPECT_EQ(log.keys, (std::vector<std::string>{"97s", "98s"}));
  EXPECT_EQ(script.next_time(), 250 * kMs);
  EXPECT_FALSE(script.done());
  script.press_due(900 * kMs);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(script.next_time(), pc::kNever);
  EXPECT_FALSE(script.pressing());
  script.restart();
  script.press_due(900 * kMs);
  EXPECT_EQ(log.keys, (std::vector<std::string>{"97s", "98s", "99s", "97s", "98s", "99s"}));
  pc::power_on(nullptr);
}

TEST(InputPlayer, AReplayPressesTheTypedKeysAfterTheScriptsAtTheSamePoll) {
  KeyLog log;
  pc::power_on(&log);
  host::Replay replay;
  host::InputPlayer input({{0, {'a', 0x1E}}}, host::AutoEnterUse::Off);
  input.poll(0, &replay);
  replay.type(BiosKey{'x', 0x2D});  // typed by the user during the first poll's run
  input.poll(kFrame, &replay);
  replay.restart();
  input.restart();
  input.poll(0, &replay);
  input.poll(kFrame, &replay);
  EXPECT_EQ(log.keys, (std::vector<std::string>{"97", "120", "97", "120"}));
  EXPECT_FALSE(input.wants_picture(0));  // no automatic Enter: no picture needed
  pc::power_on(nullptr);
}

// A run at 70 frames a second for `seconds`: at each frame `tested(t)` tells
// whether the program tested the keyboard since the last one and `picture(t)`
// which of two pictures is on screen. Returns the times the automatic Enter
// was due.
template <typename Tested, typename Picture>
std::vector<Nanos> dues(AutoEnter& watch, const ScriptedKeys& script, double seconds, Tested tested,
                        Picture picture) {
  auto a = std::make_unique<pc::Frame>();
  auto b = std::make_unique<pc::Frame>(*a);
  b->pixels[0] = 1;
  std::vector<Nanos> due;
  std::uint64_t tests = 0;
  int shown = -1;  // the picture read last, as the machine tells a repeat of it
  for (std::uint64_t n = 1; static_cast<double>(n * kFrame) < seconds * 1e9; ++n) {
    const Nanos t = static_cast<Nanos>(n) * kFrame;
    if (tested(t)) ++tests;
    const bool read = watch.watches(n, t, script);
    const int now_shown = picture(t) ? 1 : 0;
    const bool repeats = read && now_shown == shown;
    if (read) shown = now_shown;
    if (watch.frame(now_shown ? *b : *a, n, read, repeats, t, tests, script)) due.push_back(t);
  }
  return due;
}

TEST(AutoEnter, IsDueAfterThreeStillSecondsOfKeyTestsAndNotForAKeyTestAfterALongWait) {
  const ScriptedKeys none;
  auto always = [](Nanos) { return true; };
  auto still = [](Nanos) { return false; };
  struct Case {
    const char* what;
    std::vector<Nanos> due;
    Nanos first, second;  // the first two due times expected near these (-1: none)
  };
  AutoEnter w1, w2, w3, w4, w5;
  const Case cases[] = {
      {"a still picture, the keyboard tested every frame", dues(w1, none, 7, always, still),
       3000 * kMs, 6000 * kMs},
      {"the picture changing every frame up to 2 s",
       dues(w2, none, 7, always, [](Nanos t) { return t < 2000 * kMs && (t / kFrame) % 2 == 1; }),
       5000 * kMs, -1},
      {"a key test every half second",
       dues(
           w3, none, 9, [](Nanos t) { return t % (500 * kMs) < kFrame; }, still),
       -1, -1},
      {"a key test every 120 ms, as a slow machine's drawing loop makes them",
       dues(
           w5, none, 9, [](Nanos t) { return t % (120 * kMs) < kFrame; }, still),
       -1, -1},
      {"key tests from 4 s on only",
       dues(
           w4, none, 9, [](Nanos t) { return t >= 4000 * kMs; }, still),
       7000 * kMs, -1},
  };
  for (const Case& c : cases) {
    ASSERT_GE(c.due.size(), c.first < 0 ? 0u : c.second < 0 ? 1u : 2u) << c.what;
    if (c.first < 0) {
      EXPECT_TRUE(c.due.empty()) << c.what;
      continue;
    }
    EXPECT_GE(c.due[0], c.first) << c.what;
    EXPECT_LT(c.due[0], c.first + 3 * kFrame) << c.what;
    if (c.second >= 0) {
      EXPECT_GE(c.due[1], c.second) << c.what;
      EXPECT_LT(c.due[1], c.second + 3 * kFrame) << c.what;
    }
  }
}

// Watching every frame, a graphics frame is told still by the machine with
// no picture read (nothing written since the frame before); only a text
// screen, which its cursor changes by itself, is read, and compared only
// with a frame before it that was read too.
TEST(AutoEnter, WatchingEveryFrameReadsOnlyTextScreens) {
  const ScriptedKeys none;
  AutoEnter every;
  EXPECT_FALSE(every.needs_picture(1, 0, none, false));
  EXPECT_TRUE(every.needs_picture(1, 0, none, true));
  EXPECT_TRUE(AutoEnter(AutoEnter::Watch::EveryEighthFrame).needs_picture(8, 0, none, false));

  auto graphics = std::make_unique<pc::Frame>();
  graphics->mode = 0x13;
  auto text = std::make_unique<pc::Frame>();  // mode 03h
  struct Case {
    const char* what;
    bool (*written)(Nanos);    // something written for the frame at this moment
    bool (*text_read)(Nanos);  // a text screen, read, shown then (else graphics)
    Nanos first;               // the first due time expected near this (-1: none)
  };
  const Case cases[] = {
      {"graphics, nothing written", [](Nanos) { return false; }, nullptr, 3000 * kMs},
      {"graphics written up to 2 s", [](Nanos t) { return t < 2000 * kMs; }, nullptr, 5000 * kMs},
      {"graphics written every second", [](Nanos t) { return t % (1000 * kMs) < kFrame; }, nullptr,
       -1},
      {"a text screen from 1 s on, every other one not read", [](Nanos) { return false; },
       [](Nanos t) { return t >= 1000 * kMs && (t / kFrame) % 2 == 0; }, -1},
      {"a text screen from 1 s on, all read", [](Nanos) { return false; },
       [](Nanos t) { return t >= 1000 * kMs; }, 4000 * kMs},
  };
  for (const Case& c : cases) {
    AutoEnter watch;
    std::vector<Nanos> due;
    for (std::uint64_t n = 1; n * kFrame < 7000 * kMs; ++n) {
      const Nanos t = static_cast<Nanos>(n) * kFrame;
      const bool shows_text = c.text_read && t >= 1000 * kMs;
      const bool read = c.text_read && c.text_read(t);
      // The machine's answers: a text screen read repeats the one read before.
      if (watch.frame(shows_text ? *text : *graphics, n, read, read, !c.written(t), t, n, none))
        due.push_back(t);
    }
    if (c.first < 0) {
      EXPECT_TRUE(due.empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(due.empty()) << c.what;
    EXPECT_GE(due[0], c.first) << c.what;
    EXPECT_LT(due[0], c.first + 3 * kFrame) << c.what;
  }
}

// The player asks for the picture of a frame only while the display shows
// text, and not at all with the automatic Enter off.
TEST(InputPlayer, WantsThePictureOnlyOfATextScreen) {
  pc::power_on(nullptr);  // text mode
  host::InputPlayer on({}, host::AutoEnterUse::Press);
  host::InputPlayer off({}, host::AutoEnterUse::Off);
  EXPECT_TRUE(on.wants_picture(1));
  EXPECT_FALSE(off.wants_picture(1));
  pc::bios_set_mode(0x13);
  EXPECT_FALSE(on.wants_picture(2));
  pc::power_on(nullptr);
}

TEST(AutoEnter, WaitsForTheScriptAndWatchesFromJustBeforeItsLastKey) {
  ScriptedKeys script(std::vector<ScriptedKey>{{5000 * kMs, {'\r', 0x1C}}});
  pc::power_on(nullptr);
  AutoEnter watch;
  EXPECT_FALSE(watch.watches(1, 4900 * kMs, script));
  EXPECT_TRUE(watch.watches(2, 4960 * kMs, script));  // three frames ahead of the key
  // Still, the keyboard tested all along: nothing while a key is to come, and
  // three seconds after the script's last key.
  std::vector<Nanos> due;
  auto frame = std::make_unique<pc::Frame>();
  bool read_before = false;  // the one picture, still
  for (std::uint64_t n = 1; n < 700; ++n) {
    const Nanos t = static_cast<Nanos>(n) * kFrame;
    script.press_due(t);
    const bool read = watch.watches(n, t, script);
    if (watch.frame(*frame, n, read, read && read_before, t, n, script)) due.push_back(t);
    read_before = read_before || read;
  }
  ASSERT_FALSE(due.empty());
  EXPECT_GE(due[0], 8000 * kMs);
  EXPECT_LT(due[0], 8000 * kMs + 3 * kFrame);

  // The scan of the parts looks at every eighth frame, once the script is done.
  AutoEnter sparse(AutoEnter::Watch::EveryEighthFrame);
  EXPECT_TRUE(sparse.watches(16, 0, script));
  EXPECT_FALSE(sparse.watches(17, 0, script));
  EXPECT_FALSE(sparse.watches(16, 0, ScriptedKeys(std::vector<ScriptedKey>{{1, {'a', 0x1E}}})));
  pc::power_on(nullptr);
}

}  // namespace
