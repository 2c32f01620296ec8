// The headless host: no window and no audio device, never sleeps. Its input
// is the scripted keys and the automatic Enter; what the machine makes goes
// to the recorder, with the progress on stderr.
#pragma once

#include <cstdint>
#include <string>

#include "host/recorder/recorder.h"
#include "host/shared/input_player.h"
#include "host/shared/options.h"
#include "machine/host.h"

namespace host {

class HeadlessHost final : public pc::Host {
 public:
  // Opens the recorder's outputs; false with the reason on failure. The
  // automatic Enter is on unless the options turn it off.
  bool open(const Options& options, std::string* error);

  bool wants_picture(std::uint64_t number) override;
  void frame(const pc::Frame& f, std::uint64_t number) override;
  void audio(const std::int16_t* lr, std::size_t frames) override;
  void poll_input(pc::Nanos now) override;
  pc::Nanos next_input_time() override;
  void console_out(std::string_view text) override;
  int console_in() override;
  void event(const pc::Event& e) override;
  void port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port, std::uint16_t value) override;
  void finish(int exit_code) override;

  Recorder& recorder() { return recorder_; }
  // A run stopped for a seek starts again from power-on.
  void restart();

 private:
  Recorder recorder_;
  InputPlayer input_;
};

}  // namespace host
