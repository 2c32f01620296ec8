// The window's keys.
#include "host/window/sdl_keys.h"

#include <cstdio>
#include <string>

namespace host {

std::optional<BiosKey> bios_key(const SDL_Keysym& k) {
  SDL_Keycode sym = k.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    std::optional<BiosKey> key = key_by_name(std::string(1, static_cast<char>(sym)));
    bool upper = ((k.mod & KMOD_SHIFT) != 0) != ((k.mod & KMOD_CAPS) != 0);
    if (key && upper) key->ascii = static_cast<std::uint8_t>(key->ascii - 'a' + 'A');
    if (key && (k.mod & KMOD_CTRL)) key->ascii = static_cast<std::uint8_t>((sym - SDLK_a) + 1);
    return key;
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return key_by_name(std::string(1, static_cast<char>(sym)));
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", static_cast<int>(sym - SDLK_F1 + 1));
    return key_by_name(name);
  }
  switch (sym) {
    case SDLK_SPACE:
      return key_by_name("space");
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return key_by_name("enter");
    case SDLK_ESCAPE:
      return key_by_name("esc");
    case SDLK_TAB:
      return key_by_name("tab");
    case SDLK_BACKSPACE:
      return key_by_name("backspace");
    case SDLK_UP:
      return key_by_name("up");
    case SDLK_DOWN:
      return key_by_name("down");
    case SDLK_LEFT:
      return key_by_name("left");
    case SDLK_RIGHT:
      return key_by_name("right");
    default:
      return std::nullopt;
  }
}

namespace {

// Ctrl with the arrows, Page Up/Down and Home: the seeks.
HostKey seek_key(const SDL_Keysym& k, bool paused) {
  const bool ctrl = (k.mod & KMOD_CTRL) != 0;
  const bool shift = (k.mod & KMOD_SHIFT) != 0;
  if ((k.mod & (KMOD_ALT | KMOD_GUI)) != 0) return HostKey::None;
  if (!ctrl) {
    if (paused && !shift && k.sym == SDLK_LEFT) return HostKey::FrameBack;
    if (paused && !shift && k.sym == SDLK_RIGHT) return HostKey::FrameForward;
    return HostKey::None;
  }
  switch (k.sym) {
    case SDLK_LEFT:
      return shift ? HostKey::SeekBack30 : HostKey::SeekBack5;
    case SDLK_RIGHT:
      return shift ? HostKey::SeekForward30 : HostKey::SeekForward5;
    case SDLK_PAGEUP:
      return HostKey::SeekPreviousPart;
    case SDLK_PAGEDOWN:
      return HostKey::SeekNextPart;
    case SDLK_HOME:
      return HostKey::SeekStart;
    default:
      return HostKey::None;
  }
}

}  // namespace

HostKey host_key(const SDL_KeyboardEvent& key, bool paused) {
  const SDL_Keysym& k = key.keysym;
  if (HostKey seek = seek_key(k, paused); seek != HostKey::None) return seek;
  HostKey h = HostKey::None;
  if (k.sym == SDLK_F11 || ((k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER) && (k.mod & KMOD_ALT)))
    h = HostKey::Fullscreen;
  else if (k.sym == SDLK_F5 && (k.mod & KMOD_CTRL))
    h = (k.mod & KMOD_SHIFT) ? HostKey::Screenshot43 : HostKey::Screenshot;
  else if (k.sym == SDLK_PAUSE)
    h = HostKey::Pause;
  else if (k.sym == SDLK_F9 && (k.mod & KMOD_CTRL))
    h = HostKey::Quit;
  else if (k.mod & (KMOD_ALT | KMOD_GUI))
    return HostKey::Ignored;
  else
    return HostKey::None;
  return key.repeat ? HostKey::Ignored : h;
}

}  // namespace host
