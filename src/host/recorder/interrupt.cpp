#include "host/recorder/interrupt.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace host {

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_count = 0;
volatile std::sig_atomic_t g_finishing_video = 0;
volatile std::sig_atomic_t g_abandon_video = 0;
volatile std::sig_atomic_t g_hung_up = 0;

void say(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  ssize_t ignored = ::write(STDERR_FILENO, text, n);
  (void)ignored;
}

void end_now(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void on_signal(int sig) {
  if (sig == SIGHUP) g_hung_up = 1;
  int count = g_count + 1;
  g_count = count;
  if (count == 1) {
    g_signal = sig;
  } else if (count == 2) {
    say("\ncobaltrune: finishing the files; Ctrl-C once more gives up on them\n");
  } else if (count == 3 && g_finishing_video) {
    say("\ncobaltrune: abandoning the video\n");
    g_abandon_video = 1;
  } else {
    say("\ncobaltrune: quitting at once; files may be unfinished\n");
    end_now(sig);
  }
}

}  // namespace

void install_interrupt_handler() {
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

void set_finishing_video(bool finishing) {
  g_finishing_video = finishing ? 1 : 0;
}

bool video_abandon_asked() {
  return g_abandon_video != 0;
}

bool wait_for_input(int fd) {
  // The signals are held back from the flag's test to the wait, and ppoll
  // lets them in only while it waits: one that comes in between ends the
  // wait rather than being missed by it.
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigprocmask(SIG_BLOCK, &held, &before);
  bool readable = false;
  while (!g_signal) {
    pollfd p{fd, POLLIN, 0};
    int n = ppoll(&p, 1, nullptr, &before);
    if (n > 0) {
      readable = true;
      break;
    }
    if (n < 0 && errno != EINTR) {
      readable = true;  // the read that follows says what is wrong
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return readable;
}

int interrupt_exit_code() {
  if (g_signal == SIGINT) return kExitInterrupted;
  if (g_signal == SIGTERM) return kExitTerminated;
  if (g_signal == SIGHUP) return kExitHungUp;
  return 0;
}

bool terminal_hung_up() {
  return g_hung_up != 0;
}

}  // namespace host
