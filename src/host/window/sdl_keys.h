// The window's keys: the BIOS codes of those the demo gets, and the one
// decoder of the host's own keys, read by every event loop of the window
// (running, paused, holding the end screen) so that they cannot drift apart.
#pragma once

#include <SDL.h>

#include <optional>

#include "host/shared/key_script.h"

namespace host {

// The BIOS code of a key of the window, if the demo should get it.
std::optional<BiosKey> bios_key(const SDL_Keysym& k);

// The host's own keys, which never reach the demo.
enum class HostKey {
  None,          // not one of them
  Fullscreen,    // F11, Alt+Enter (either Enter)
  Screenshot,    // Ctrl+F5: the picture at its own size
  Screenshot43,  // Ctrl+Shift+F5: at 4:3
  Pause,         // Pause: pauses, and in a pause goes on
  Quit,          // Ctrl+F9: the run ends at once, its files finished
  // Seeks (repeats act too, so that a held key goes on seeking):
  SeekBack5,         // Ctrl+Left
  SeekForward5,      // Ctrl+Right
  SeekBack30,        // Ctrl+Shift+Left
  SeekForward30,     // Ctrl+Shift+Right
  SeekPreviousPart,  // Ctrl+PageUp
  SeekNextPart,      // Ctrl+PageDown
  SeekStart,         // Ctrl+Home
  FrameBack,         // Left, in a pause
  FrameForward,      // Right, in a pause
  Ignored,           // a repeat of one of these, or a desktop shortcut (Alt or the logo key)
};
// What a key press is to the host: each of its keys acts once a press, but
// the seeks. `paused`: in a pause, where plain Left and Right step a frame.
HostKey host_key(const SDL_KeyboardEvent& key, bool paused = false);

}  // namespace host
