// The window's keys, without a window: the one decoder of the host's keys
// that every event loop reads, and the BIOS codes the demo gets.
#include "host/window/sdl_keys.h"

#include <gtest/gtest.h>

namespace {

using host::HostKey;

SDL_KeyboardEvent press(SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_KeyboardEvent e = {};
  e.type = SDL_KEYDOWN;
  e.keysym.sym = sym;
  e.keysym.mod = mod;
  e.repeat = repeat ? 1 : 0;
  return e;
}

TEST(HostKeys, EachLoopReadsTheSameKeys) {
  struct Case {
    const char* what;
    SDL_KeyboardEvent key;
    bool paused;
    HostKey expected;
  };
  const Case cases[] = {
      {"F11", press(SDLK_F11), false, HostKey::Fullscreen},
      {"Alt+Enter", press(SDLK_RETURN, KMOD_LALT), false, HostKey::Fullscreen},
      {"Alt+keypad Enter, in a pause too", press(SDLK_KP_ENTER, KMOD_RALT), true,
       HostKey::Fullscreen},
      {"Ctrl+F5", press(SDLK_F5, KMOD_LCTRL), false, HostKey::Screenshot},
      {"Ctrl+Shift+F5, in a pause too", press(SDLK_F5, KMOD_LCTRL | KMOD_RSHIFT), true,
       HostKey::Screenshot43},
      {"Pause", press(SDLK_PAUSE), true, HostKey::Pause},
      {"Ctrl+F9, in a pause too", press(SDLK_F9, KMOD_RCTRL), true, HostKey::Quit},
      {"a held F11 acts once", press(SDLK_F11, KMOD_NONE, true), false, HostKey::Ignored},
      {"a desktop shortcut", press(SDLK_TAB, KMOD_LALT), false, HostKey::Ignored},
      {"Enter alone is the demo's", press(SDLK_RETURN), false, HostKey::None},
      {"F9 alone is the demo's", press(SDLK_F9), false, HostKey::None},
      {"Ctrl+Left seeks, held too", press(SDLK_LEFT, KMOD_LCTRL, true), false, HostKey::SeekBack5},
      {"Left is the demo's while it runs", press(SDLK_LEFT), false, HostKey::None},
      {"Right in a pause steps a frame", press(SDLK_RIGHT), true, HostKey::FrameForward},
  };
  for (const Case& c : cases) EXPECT_EQ(host::host_key(c.key, c.paused), c.expected) << c.what;
}

TEST(HostKeys, TheDemoGetsBiosCodes) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
    int ascii, scan;
  };
  const Case cases[] = {
      {SDLK_a, KMOD_NONE, 'a', 0x1E},   {SDLK_a, KMOD_LSHIFT, 'A', 0x1E},
      {SDLK_a, KMOD_CAPS, 'A', 0x1E},   {SDLK_a, KMOD_CAPS | KMOD_LSHIFT, 'a', 0x1E},
      {SDLK_c, KMOD_LCTRL, 3, 0x2E},    {SDLK_KP_ENTER, KMOD_NONE, 13, 0x1C},
      {SDLK_RIGHT, KMOD_NONE, 0, 0x4D}, {SDLK_F10, KMOD_NONE, 0, 0x44},
  };
  for (const Case& c : cases) {
    SDL_Keysym k = {};
    k.sym = c.sym;
    k.mod = c.mod;
    std::optional<host::BiosKey> b = host::bios_key(k);
    ASSERT_TRUE(b) << c.sym;
    EXPECT_EQ(b->ascii, c.ascii) << c.sym;
    EXPECT_EQ(b->scan, c.scan) << c.sym;
  }
  SDL_Keysym pause = {};
  pause.sym = SDLK_PAUSE;
  EXPECT_FALSE(host::bios_key(pause));
}

}  // namespace
