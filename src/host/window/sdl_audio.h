// The live window's sound: SDL's audio device fed through its queue, and
// what it says of how much it has played.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/shared/audio_pacer.h"
#include "machine/host.h"

namespace host {

class SdlAudio {
 public:
  SdlAudio() = default;
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  ~SdlAudio() { close(); }

  // Opens the default device and starts it; false with SDL's reason.
  bool open(std::string* why);
  void close();
  bool is_open() const { return device_ != 0; }
  // The driver plays by a clock of its own: not SDL's dummy or disk driver,
  // which take their buffers on a coarse timer of their own.
  bool has_clock() const { return clock_; }
  const char* driver() const { return driver_.c_str(); }

  // Sound the machine made before anything was shown: counted as heard, not
  // played.
  void skip(std::size_t frames) { sent_frames_ += frames; }
  void queue(const std::int16_t* lr, std::size_t frames);
  // A seek: the sound queued is dropped. `from_start`: the run starts again
  // from power-on, and so does the count of sound handed over.
  void drop(bool from_start);
  // Silence up to virtual time `t` where the machine handed over less
  // sound than that, so that the device's clock keeps running.
  void fill_to(pc::Nanos t);
  void pause(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }
  // Waits until the queue has been played, `most_ns` at the longest.
  void drain(std::uint64_t most_ns);

  pc::Nanos queued_ns() const;
  // Virtual time of the sound reaching the ear now (through the device's
  // own buffer).
  pc::Nanos heard_ns() const;
  DeviceReading reading() const;
  // On stderr: the time from a note reaching the queue to the ear, median
  // and spread.
  void print_latency() const;

 private:
  void note_latency(pc::Nanos queued_before, pc::Nanos queued_after);

  SDL_AudioDeviceID device_ = 0;
  std::string driver_;
  bool clock_ = false;
  int buffer_frames_ = 0;
  std::uint64_t sent_frames_ = 0;  // handed over (or skipped) since the device opened
  // From a note's sample reaching the device's queue to the ear, in whole
  // milliseconds: how often each was seen (the first and last sample of
  // each block of sound).
  std::vector<std::uint64_t> latency_ms_ = std::vector<std::uint64_t>(256, 0);
};

}  // namespace host
