#include "host/recorder/headless_host.h"

namespace host {

bool HeadlessHost::open(const Options& options, std::string* error) {
  // With a seek, the outputs are made when the run reaches its target.
  if (!recorder_.open(options, true, error, true)) return false;
  trace = recorder_.tracing();
  input_ = InputPlayer(options.keys, options.auto_key ? AutoEnterUse::Press : AutoEnterUse::Off);
  input_.before_message([this] { recorder_.clear_progress(); });
  return true;
}

bool HeadlessHost::wants_picture(std::uint64_t number) {
  return recorder_.wants_picture(number, input_.wants_picture(number));
}

void HeadlessHost::frame(const pc::Frame& f, std::uint64_t number) {
  input_.frame(f, number, recorder_.picture_wanted());
  recorder_.frame(f, number);
}

void HeadlessHost::audio(const std::int16_t* lr, std::size_t frames) {
  recorder_.audio(lr, frames);
}

void HeadlessHost::poll_input(pc::Nanos now) {
  input_.poll(now, &recorder_.replay());
}

pc::Nanos HeadlessHost::next_input_time() {
  return input_.next_time();
}

void HeadlessHost::console_out(std::string_view text) {
  recorder_.console_out(text);
}

int HeadlessHost::console_in() {
  return recorder_.console_in();
}

void HeadlessHost::event(const pc::Event& e) {
  recorder_.event(e, input_.pressing_scripted());
}

void HeadlessHost::port_access(pc::Nanos t, pc::PortOp op, std::uint16_t port,
                               std::uint16_t value) {
  recorder_.port_access(t, op, port, value);
}

void HeadlessHost::finish(int exit_code) {
  recorder_.finish(exit_code);
}

void HeadlessHost::restart() {
  recorder_.restart();
  input_.restart();
}

}  // namespace host
