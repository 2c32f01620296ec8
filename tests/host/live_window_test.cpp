// The live host in a real X server (an Xvfb of its own, and SDL's dummy
// audio driver): the window opens with its title, shows the test program's
// known picture at 4:3, takes a key, and ends cleanly when it is closed
// (exit 0) or when Ctrl-C reaches the program (exit 130). It draws in
// software and, when asked, through SDL's GPU renderer (Xvfb's OpenGL is a
// software rasteriser, so the automatic choice is software); on a server
// without OpenGL and on a screen too small for the window it still runs.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

// Starts the test program with SDL's audio driver `audio`, its stderr into
// `err_file` and its stdout into `out_file`.
pid_t start_program(const std::vector<std::string>& args, const char* audio = "dummy",
                    const char* err_file = nullptr, const char* out_file = nullptr,
                    const char* program = TEST_PROGRAM) {
  std::fflush(stdout);  // else the child's freopen writes our buffered lines again
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    setenv("SDL_AUDIODRIVER", audio, 1);
    std::freopen("/dev/null", "r", stdin);
    if (err_file) std::freopen(err_file, "w", stderr);
    if (out_file) std::freopen(out_file, "w", stdout);
    execv(program, argv.data());
    _exit(127);
  }
  return pid;
}

// The exit code, or -1 if the program is still running after `seconds`.
int wait_exit(pid_t pid, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// The process that says it owns the window (_NET_WM_PID), or 0.
long window_pid(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data && count == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

// The viewable window whose title begins with `name` and that belongs to
// process `pid`: never the
// window of the last case's program, which the server may not have removed
// yet.
Window find_named(Display* d, Window w, const char* name, pid_t pid) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    // The title may say more after the name (the hotkeys, for a while).
    bool match = std::strncmp(title, name, std::strlen(name)) == 0;
    XFree(title);
    XWindowAttributes a;
    if (match && window_pid(d, w) == pid && XGetWindowAttributes(d, w, &a) &&
        a.map_state == IsViewable)
      return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find_named(d, children[i], name, pid);
    if (children) XFree(children);
  }
  return found;
}

Window wait_window(Display* d, pid_t pid, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (Window w = find_named(d, DefaultRootWindow(d), "Cobaltrune", pid)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

struct Rgb {
  int r, g, b;
};

// What the screen shows at (x, y) of the window, read from the root window
// as a screenshot would.
Rgb screen_pixel(Display* d, Window w, int x, int y) {
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
  XImage* img = XGetImage(d, DefaultRootWindow(d), rx, ry, 1, 1, AllPlanes, ZPixmap);
  if (!img) return {-1, -1, -1};
  unsigned long p = XGetPixel(img, 0, 0);
  Rgb c = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
           static_cast<int>(p & 255)};
  XDestroyImage(img);
  return c;
}

bool near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

// The test program's picture: red, green, blue and white quadrants.
bool shows_known_picture(Display* d, Window w, std::string* seen) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  // The 4:3 box centred in the window.
  int bw = std::min(a.width, a.height * 4 / 3), bh = bw * 3 / 4;
  int x0 = (a.width - bw) / 2, y0 = (a.height - bh) / 2;
  const Rgb expected[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  bool ok = true;
  *seen = "window " + std::to_string(a.width) + "x" + std::to_string(a.height) + ":";
  for (int q = 0; q < 4; ++q) {
    int x = x0 + bw * (q % 2 ? 3 : 1) / 4 - bw / 16;  // off the centre square
    int y = y0 + bh * (q / 2 ? 3 : 1) / 4;
    Rgb c = screen_pixel(d, w, x, y);
    *seen +=
        " (" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
    ok = ok && near(c, expected[q]);
  }
  // Outside the box the window is black (a 4:3 picture in a wider window).
  if (x0 > 2) ok = ok && near(screen_pixel(d, w, x0 / 2, a.height / 2), {0, 0, 0});
  return ok;
}

bool wait_picture(Display* d, Window w, std::string* seen) {
  for (int i = 0; i < 300; ++i) {
    if (shows_known_picture(d, w, seen)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// What a window manager sends when the close button is pressed.
void ask_to_close(Display* d, Window w) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

// Presses the keys in order and releases them in reverse, as a hand on the
// keyboard would: {XK_Control_L, XK_F5} is Ctrl+F5.
void press_keys(Display* d, Window w, std::initializer_list<KeySym> syms) {
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  std::vector<KeySym> keys(syms);
  auto send = [&](int type, KeySym sym, unsigned state) {
    XEvent e = {};
    e.xkey.type = type;
    e.xkey.display = d;
    e.xkey.window = w;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.state = state;
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  };
  auto mask = [](KeySym sym) -> unsigned {
    return sym == XK_Control_L ? ControlMask
           : sym == XK_Alt_L   ? Mod1Mask
           : sym == XK_Shift_L ? ShiftMask
                               : 0;
  };
  unsigned state = 0;
  for (KeySym k : keys) {
    send(KeyPress, k, state);
    state |= mask(k);
  }
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    state &= ~mask(*k);
    send(KeyRelease, *k, state | mask(*k));
  }
  XFlush(d);
}

void press_key(Display* d, Window w, KeySym sym) {
  press_keys(d, w, {sym});
}

bool still_running(pid_t pid) {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return waitpid(pid, nullptr, WNOHANG) == 0;
}

// The screenshot in the current folder named cobaltrune-<frame>.png (or
// -4x3.png), once its header is there: its name and size.
struct PngSize {
  std::string name;
  int width = 0, height = 0;
};
PngSize wait_screenshot(bool four_three) {
  const std::string tail = four_three ? "-4x3.png" : ".png";
  for (int i = 0; i < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    DIR* dir = opendir(".");
    PngSize found;
    while (dirent* e = dir ? readdir(dir) : nullptr) {
      const std::string name = e->d_name;
      const bool wide = name.size() > 8 && name.compare(name.size() - 8, 8, "-4x3.png") == 0;
      if (name.rfind("cobaltrune-", 0) == 0 && name.size() > tail.size() &&
          name.compare(name.size() - tail.size(), tail.size(), tail) == 0 && wide == four_three)
        found.name = name;
    }
    if (dir) closedir(dir);
    if (found.name.empty()) continue;
    unsigned char head[24] = {};
    std::FILE* f = std::fopen(found.name.c_str(), "rb");
    const bool whole = f && std::fread(head, 1, sizeof head, f) == sizeof head;
    if (f) std::fclose(f);
    if (!whole || std::memcmp(head + 1, "PNG", 3) != 0) continue;
    auto be32 = [&](int at) {
      return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3];
    };
    found.width = be32(16);
    found.height = be32(20);
    std::remove(found.name.c_str());
    return found;
  }
  return {};
}

// The F11, Alt+Enter, Ctrl+F5 and Pause keys work in the window and never reach the
// program (which would end at any key); closing it while paused ends it.
void host_keys(Display* d, Window w, pid_t pid) {
  // Xvfb has no window manager to carry out a switch to full screen (SDL
  // then draws for a size the window never gets), so only check that the
  // keys are the host's: switch there and back.
  for (int round = 0; round < 2; ++round) {
    press_key(d, w, XK_F11);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (int round = 0; round < 2; ++round) {
    press_keys(d, w, {XK_Alt_L, XK_Return});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Ctrl+F5: the picture at its own size; with Shift, at 4:3.
  press_keys(d, w, {XK_Control_L, XK_F5});
  const PngSize own = wait_screenshot(false);
  check(own.width == 320 && own.height == 200, "host keys: Ctrl+F5 saves " + own.name +
                                                   " at 320x200, got " + std::to_string(own.width) +
                                                   "x" + std::to_string(own.height));
  press_keys(d, w, {XK_Control_L, XK_Shift_L, XK_F5});
  const PngSize wide = wait_screenshot(true);
  check(wide.width == 1600 && wide.height == 1200,
        "host keys: Ctrl+Shift+F5 saves " + wide.name + " at 1600x1200, got " +
            std::to_string(wide.width) + "x" + std::to_string(wide.height));
  press_key(d, w, XK_Pause);
  check(still_running(pid), "host keys: none of them reached the program");
  ask_to_close(d, w);
}

std::string read_file(const std::string& name) {
  std::string text;
  std::FILE* f = std::fopen(name.c_str(), "r");
  for (int ch; f && (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
  if (f) std::fclose(f);
  return text;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The seconds of the test program's "tick" parts in the event log, in order.
std::vector<int> ticks(const std::string& log) {
  std::vector<int> seconds;
  const std::string key = "\"name\":\"tick\",\"second\":";
  for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
    seconds.push_back(std::atoi(log.c_str() + at + key.size()));
  return seconds;
}

// Waits up to `seconds` for `done`.
template <typename Done>
bool wait_until(double seconds, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The seek keys (the test program's clock, its events in seek.events): Ctrl+
// Shift+Right is 30 s on at once, Ctrl+Home back to the start; in a pause
// Right and Left step a frame (the square turns blue from red, or red from
// blue, and back); none of them reaches the program, which would end.
void seek_keys(Display* d, Window w, pid_t pid) {
  auto log = [] { return ticks(read_file("seek.events")); };
  auto last = [&] {
    const std::vector<int> t = log();
    return t.empty() ? -1 : t.back();
  };
  check(wait_until(5, [&] { return last() >= 1; }), "seek: the clock runs");
  press_keys(d, w, {XK_Control_L, XK_Shift_L, XK_Right});
  check(wait_until(3, [&] { return last() >= 31; }), "seek: Ctrl+Shift+Right goes 30 s on at once");
  const std::vector<int> on = log();
  check(std::find(on.begin(), on.end(), 20) == on.end(),
        "seek: what it passed over is not in the log");
  press_keys(d, w, {XK_Control_L, XK_Home});
  check(wait_until(3,
                   [&] {
                     const std::vector<int> t = log();
                     return std::count(t.begin(), t.end(), 0) == 2;
                   }),
        "seek: Ctrl+Home starts again from the start");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  auto square = [&] { return screen_pixel(d, w, a.width / 2, a.height / 2); };
  press_key(d, w, XK_Pause);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Rgb before = square();
  const bool red = near(before, {255, 0, 0});
  check(red || near(before, {0, 0, 255}), "seek: paused on a red or a blue square");
  const Rgb other = red ? Rgb{0, 0, 255} : Rgb{255, 0, 0};
  for (int i = 0; i < 3; ++i) {
    press_key(d, w, XK_Right);
    check(wait_until(2, [&] { return near(square(), other); }),
          "seek: Right in a pause shows the next frame");
    press_key(d, w, XK_Left);
    check(wait_until(2, [&] { return near(square(), before); }),
          "seek: Left in a pause shows the frame before");
  }
  press_key(d, w, XK_Pause);
  check(still_running(pid), "seek: no seek key reached the program");
  ask_to_close(d, w);
}

std::string title_of(Display* d, Window w) {
  char* title = nullptr;
  std::string t = XFetchName(d, w, &title) && title ? title : "";
  if (title) XFree(title);
  return t;
}

// The time the title tells, in seconds ("Cobaltrune on the ... - 1:23 / ..."
// or, paused, "Cobaltrune on the ... (paused) - 1:23.45 / ..."), or -1.
double title_seconds(const std::string& t) {
  const std::size_t at = t.find(" - ");
  int minutes = 0;
  double seconds = 0;
  if (at == std::string::npos || std::sscanf(t.c_str() + at + 3, "%d:%lf", &minutes, &seconds) != 2)
    return -1;
  return minutes * 60 + seconds;
}

// The frame number a paused title tells, or -1.
long title_frame(const std::string& t) {
  const std::size_t at = t.find(" - frame ");
  return at == std::string::npos ? -1 : std::atol(t.c_str() + at + 9);
}

// The picture's pixel (x, y) of 320x200, as the window shows it at 4:3.
Rgb picture_pixel(Display* d, Window w, int x, int y) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  const int bw = std::min(a.width, a.height * 4 / 3), bh = bw * 3 / 4;
  const int x0 = (a.width - bw) / 2, y0 = (a.height - bh) / 2;
  return screen_pixel(d, w, x0 + (2 * x + 1) * bw / 640, y0 + (2 * y + 1) * bh / 400);
}

// Inside the clock's box, at the picture's top left: its dark ground (the
// picture's darkest colour, black) over the red quadrant. The box stays two
// seconds, so it is looked for within that; its going is waited for
// generously, since a busy machine may draw the next picture late.
bool box_shown(Display* d, Window w) {
  return near(picture_pixel(d, w, 5, 5), {0, 0, 0});
}

// Waits up to `seconds` for the title to pass `test`; checks it, saying
// `what` and the title then.
template <typename Test>
void check_title(Display* d, Window w, double seconds, Test test, const std::string& what) {
  const bool ok = wait_until(seconds, [&] { return test(title_of(d, w)); });
  check(ok, what + ": " + title_of(d, w));
}

// The title tells the time, the run's length (the time limit here) and the
// part, after the hotkeys' first seconds; a seek shows the clock on the
// picture for two seconds; in a pause the title tells the frame, and each
// Right or Left moves it by one, the picture changed or not (the test
// program's changes once in 35 frames).
void clock_title(Display* d, Window w, pid_t pid) {
  check_title(
      d, w, 10,
      [](const std::string& t) {
        // "Cobaltrune on the <machine> - 0:06 / 10:00 - test_picture"
        return t.rfind("Cobaltrune", 0) == 0 && t.find(" - 0:") != std::string::npos &&
               t.find(" / 10:00 - test_picture") != std::string::npos;
      },
      "clock: the title tells time, length and part");
  check(!box_shown(d, w), "clock: no box on the picture while it plays");
  const double before = title_seconds(title_of(d, w));
  press_keys(d, w, {XK_Control_L, XK_Shift_L, XK_Right});
  check_title(
      d, w, 3, [&](const std::string& t) { return title_seconds(t) >= before + 29.5; },
      "clock: the title follows a 30 s seek");
  check(wait_until(1.9, [&] { return box_shown(d, w); }), "clock: a seek shows the box");
  check(wait_until(10, [&] { return !box_shown(d, w); }), "clock: the box goes after two seconds");
  press_key(d, w, XK_Pause);
  check_title(
      d, w, 2, [](const std::string& t) { return title_frame(t) > 0; },
      "clock: paused, the title tells the frame");
  check(wait_until(1.9, [&] { return box_shown(d, w); }), "clock: a pause shows the box");
  const long frame = title_frame(title_of(d, w));
  for (int step = 1; step <= 4; ++step) {
    press_key(d, w, XK_Right);
    check_title(
        d, w, 2, [&](const std::string& t) { return title_frame(t) == frame + step; },
        "clock: Right steps one frame");
  }
  press_key(d, w, XK_Left);
  check_title(
      d, w, 3, [&](const std::string& t) { return title_frame(t) == frame + 3; },
      "clock: Left steps one frame back");
  check(wait_until(10, [&] { return !box_shown(d, w); }),
        "clock: the box goes in a long pause too");
  check(title_of(d, w).find("(paused)") != std::string::npos, "clock: still paused");
  check(still_running(pid), "clock: no key reached the program");
  ask_to_close(d, w);
}

// The program waits for a key with a still picture: the title and the box
// say which key goes on; the end screen then says how it closes.
void key_wait(Display* d, Window w, pid_t) {
  check_title(
      d, w, 12,
      [](const std::string& t) {
        return t.find("press Enter (or any key) to go on") != std::string::npos;
      },
      "key wait: the title says which key goes on");
  check(wait_until(1.9, [&] { return box_shown(d, w); }), "key wait: the box says it too");
  press_key(d, w, XK_Return);
  check_title(
      d, w, 5, [](const std::string& t) { return t.find("end screen") != std::string::npos; },
      "key wait: Enter goes on to the end screen");
  press_key(d, w, XK_space);
}

// A number after `key` in a line of the log, or -1.
double field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size() + 3);
}

// The seek case's event log: a "seek" line for each seek, from the moment on
// screen to the target (30 s on, then the start), and every line in order:
// the times rise, and after a seek line they start from its target.
void seek_log(const std::string& log) {
  std::vector<std::pair<double, double>> seeks;
  double floor = 0;
  bool ordered = true;
  std::string last;
  for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    last = log.substr(at, end - at);
    const double t = field(last, "t");
    ordered = ordered && t >= floor;
    floor = t;
    if (last.find("\"event\":\"seek\"") != std::string::npos) {
      seeks.emplace_back(field(last, "from"), field(last, "to"));
      floor = seeks.back().second;
    }
  }
  check(seeks.size() >= 2 && std::abs(seeks[0].second - seeks[0].first - 30) < 0.05 &&
            seeks[1].second == 0,
        "seek: the log marks the seeks from the moment shown to the target: " +
            std::to_string(seeks.size()) + " seek lines");
  check(ordered, "seek: the log's times rise, starting again only at a seek line");
  check(last.find("\"event\":\"exit\"") != std::string::npos, "seek: the exit line is last");
}

// Seeks past the run's end (the test program's clock ends at 20 s, Ctrl+
// Shift+Right goes 30 s on) land on the end: the end screen stays in the
// window until a key, and the log ends with the exit line; the seek keys
// then change nothing.
void seek_past_end(Display* d, Window w, pid_t pid) {
  check(wait_until(5, [&] { return !ticks(read_file("end.events")).empty(); }),
        "seek past the end: the clock runs");
  press_keys(d, w, {XK_Control_L, XK_Shift_L, XK_Right});
  check(
      wait_until(5, [&] { return read_file("end.events").find("\"exit\"") != std::string::npos; }),
      "seek past the end: the exit line is written");
  for (KeySym k : {KeySym{XK_Home}, KeySym{XK_Next}, KeySym{XK_Left}})
    press_keys(d, w, {XK_Control_L, k});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  check(still_running(pid), "seek past the end: the end screen stays in the window");
  press_key(d, w, XK_space);
}

// The program waits for a key at its end (a still picture for 20 s, then
// the wait, and no part), the length told by the run beside the window:
// Ctrl+PageDown (no part comes) and a seek past it land on the wait, and the
// clock stops at the length; from there a seek on stays. A key then goes on
// to the end screen.
void seek_past_wait(Display* d, Window w, pid_t) {
  auto length = [](const std::string& t) {
    const std::size_t at = t.find(" / ");
    return at == std::string::npos ? -1.0 : title_seconds(" - " + t.substr(at + 3));
  };
  check_title(
      d, w, 15, [&](const std::string& t) { return length(t) >= 20 && length(t) < 30; },
      "seek to the wait: the title tells the length");
  const double end = length(title_of(d, w));
  for (KeySym key : {KeySym{XK_Next}, KeySym{XK_Right}, KeySym{XK_Right}}) {
    if (key == XK_Next)
      press_keys(d, w, {XK_Control_L, key});
    else
      press_keys(d, w, {XK_Control_L, XK_Shift_L, key});
    check_title(
        d, w, 10,
        [&](const std::string& t) {
          return t.find("press Enter (or any key) to go on") != std::string::npos;
        },
        "seek to the wait: it lands on the key wait");
    const std::string t = title_of(d, w);
    check(title_seconds(t) >= end - 1 && title_seconds(t) <= end + 5 && length(t) < end + 5,
          "seek to the wait: at the end, " + std::to_string(end) + " s: " + t);
  }
  press_key(d, w, XK_Return);
  check_title(
      d, w, 5, [](const std::string& t) { return t.find("end screen") != std::string::npos; },
      "seek to the wait: Enter goes on to the end screen");
  press_key(d, w, XK_space);
}

// A file's bytes, read whole.
std::string read_bytes(const std::string& name) {
  std::string data;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    char block[65536];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) data.append(block, n);
    std::fclose(f);
  }
  return data;
}

// The steady values of the left channel of 16-bit stereo sound, in order:
// each value held for 50 frames or more, once for each time it is held.
std::vector<int> steady_values(const std::string& lr) {
  std::vector<int> values;
  const std::size_t frames = lr.size() / 4;
  auto left = [&](std::size_t i) {
    return static_cast<int>(static_cast<std::int16_t>(
        static_cast<unsigned char>(lr[4 * i]) | static_cast<unsigned char>(lr[4 * i + 1]) << 8));
  };
  for (std::size_t start = 0, i = 1; i <= frames; ++i) {
    if (i < frames && left(i) == left(start)) continue;
    if (i - start >= 50 && (values.empty() || values.back() != left(start)))
      values.push_back(left(start));
    start = i;
  }
  return values;
}

// The test program's "levels", as the window played them: the runs of
// levels one after another, each run starting where a seek landed. `level`
// maps a steady value to its level, as the recorder heard them; silence and
// values that are no level are passed over.
std::vector<std::vector<int>> played_runs(const std::string& raw, const std::vector<int>& level) {
  std::vector<std::vector<int>> runs;
  for (int v : steady_values(raw)) {
    const auto at = std::find(level.begin(), level.end(), v);
    if (v == 0 || at == level.end()) continue;
    const int n = static_cast<int>(at - level.begin()) + 1;
    if (runs.empty() || (n != runs.back().back() && n != runs.back().back() + 1))
      runs.emplace_back();
    if (runs.back().empty() || runs.back().back() != n) runs.back().push_back(n);
  }
  return runs;
}

// Sound across seeks, through SDL's disk driver: a fake device that writes
// what it plays to a file. The test program's sound says when in the run it
// was made (a level a tenth of a second). Played from its start, then
// Ctrl+Right goes 5 s on and Ctrl+Left 5 s back: the sound jumps by 50
// levels each time and nothing from before a seek's target is played after
// it, neither what the quiet run to a target ahead passed over nor what a
// replay from power-on made before an earlier target.
void seek_sound(Display* d, const std::string& dir) {
  // The levels as the headless recorder hears them, one after another.
  const std::string wav = dir + "/levels.wav";
  const int code =
      wait_exit(start_program({"--headless", "--no-auto-key", "--wav", wav, "levels", "13"}), 60);
  const std::string wav_data = read_bytes(wav);
  const std::size_t data = wav_data.find("data");
  std::vector<int> level =
      data == std::string::npos ? std::vector<int>{} : steady_values(wav_data.substr(data + 8));
  level.erase(std::remove(level.begin(), level.end(), 0), level.end());
  check(code == 0 && level.size() >= 120,
        "seek sound: the recorder hears " + std::to_string(level.size()) + " levels");
  std::remove(wav.c_str());

  const std::string raw = dir + "/seek.raw";
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  pid_t pid = start_program({"levels", "30"}, "disk", "case.err");
  Window w = wait_window(d, pid, 60);
  check(w != 0, "seek sound: a window titled Cobaltrune opens");
  auto runs = [&] { return played_runs(read_bytes(raw), level); };
  // Each step waits for 15 more levels (1.5 s) to be played, wherever they
  // come from.
  auto levels_played = [&] {
    std::size_t n = 0;
    for (const auto& r : runs()) n += r.size();
    return n;
  };
  auto heard_more = [&] {
    const std::size_t before = levels_played();
    wait_until(20, [&] { return levels_played() >= before + 15; });
  };
  if (w) {
    heard_more();
    press_keys(d, w, {XK_Control_L, XK_Right});
    heard_more();
    press_keys(d, w, {XK_Control_L, XK_Left});
    heard_more();
    ask_to_close(d, w);
  }
  check(wait_exit(pid, 30) == 0, "seek sound: the window closes with exit 0");
  unsetenv("SDL_DISKAUDIOFILE");

  const std::vector<std::vector<int>> played = runs();
  std::string seen;
  for (const auto& r : played) {
    seen += ' ';
    seen += std::to_string(r.front());
    seen += "..";
    seen += std::to_string(r.back());
  }
  // The target is 5 s from the frame on screen, which is within a level of
  // the sound heard then.
  auto jumped = [&](std::size_t to, int by) {
    return played.size() > to && std::abs(played[to].front() - played[to - 1].back() - by) <= 3;
  };
  check(played.size() == 3 && played[0].front() <= 3 && jumped(1, 50) && jumped(2, -50),
        "seek sound: the levels played are one run from the start and one from each seek's "
        "target, 5 s on and 5 s back:" +
            seen);
  std::remove(raw.c_str());
}

// Runs the program with `args` until `end` ends it; returns its stderr.
std::string run_case(Display* d, const char* name, const std::vector<std::string>& args,
                     void (*end)(Display*, Window, pid_t), int expected_code,
                     bool check_picture = true) {
  std::string err_file = "case.err";
  pid_t pid = start_program(args, "dummy", err_file.c_str(), "case.out");
  Window w = wait_window(d, pid, 60);
  check(w != 0, std::string(name) + ": a window titled Cobaltrune opens");
  if (!w) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return read_file(err_file);
  }
  if (check_picture) {
    std::string seen;
    bool shown = wait_picture(d, w, &seen);
    check(shown, std::string(name) + ": it shows the known picture at 4:3; " + seen);
  }
  end(d, w, pid);
  int code = wait_exit(pid, 30);
  check(code == expected_code, std::string(name) + ": exit code " + std::to_string(code) +
                                   ", expected " + std::to_string(expected_code));
  return read_file(err_file);
}

// The square in the middle of the picture changes colour every half second:
// a window that draws only what changed must show each new colour.
void square_changes(Display* d, Window w, pid_t) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  Rgb first = screen_pixel(d, w, a.width / 2, a.height / 2);
  bool changed = false;
  for (int i = 0; i < 60 && !changed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    changed = !near(screen_pixel(d, w, a.width / 2, a.height / 2), first);
  }
  check(changed, "the changing square in the middle is drawn again");
  ask_to_close(d, w);
}

// Both ways of drawing, forced, and the automatic choice, which is software
// on Xvfb; --verbose says which once.
void renderer_cases(Display* d) {
  struct Case {
    const char* choice;
    const char* says;
  };
  for (Case c :
       {Case{"software", "drawing in software"}, Case{"gpu", "drawing on the GPU"},
        Case{"auto", "drawing in software into the window, as the X server has no direct"}}) {
    std::string name = std::string("--renderer ") + c.choice;
    std::string err =
        run_case(d, name.c_str(), {"--renderer", c.choice, "--verbose", "--scale", "2", "show"},
                 square_changes, 0);
    check(count(err, c.says) == 1 && count(err, "cobaltrune: drawing") == 1 &&
              count(err, "first picture") == 1 && count(err, "note to ear") == 1,
          name + ": says once how it draws; stderr: " + err);
  }
  // After the picture, the text screen (720x400) fills the 4:3 box: its
  // lines of light grey "#" show in the top left of the box, where the red
  // quadrant was.
  for (const char* choice : {"software", "gpu"}) {
    std::string name = std::string("text screen, ") + choice;
    run_case(
        d, name.c_str(), {"--renderer", choice, "text"},
        [](Display* dd, Window w, pid_t) {
          XWindowAttributes a;
          XGetWindowAttributes(dd, w, &a);
          int bw = std::min(a.width, a.height * 4 / 3), bh = bw * 3 / 4;
          int x0 = (a.width - bw) / 2, y0 = (a.height - bh) / 2;
          bool grey = false;
          for (int i = 0; i < 100 && !grey; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Down the first text column, through the first lines' "#".
            for (int y = y0 + 2; y < y0 + bh / 4 && !grey; y += 2)
              grey = near(screen_pixel(dd, w, x0 + bw * 4 / 720, y), {170, 170, 170});
          }
          check(grey, "the text screen shows in the window");
          press_key(dd, w, XK_Escape);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          press_key(dd, w, XK_Escape);
        },
        0);
  }
  // Closed while every frame changes every colour.
  run_case(
      d, "closed in a fade", {"fade"},
      [](Display* dd, Window w, pid_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ask_to_close(dd, w);
      },
      0, false);
}

// How many pixels of the text cells from (`col`, `row`), `cols` wide, show
// colour `c` (the 720x400 text screen fills the 4:3 box). Only the cells'
// top 12 lines count, above the cursor's.
int text_pixels(Display* d, Window w, int col, int row, int cols, Rgb c) {
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  int bw = std::min(a.width, a.height * 4 / 3), bh = bw * 3 / 4;
  int x0 = (a.width - bw) / 2 + bw * col * 9 / 720, y0 = (a.height - bh) / 2 + bh * row * 16 / 400;
  int cw = bw * cols * 9 / 720, ch = bh * 12 / 400;
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x0, y0, &rx, &ry, &child);
  XImage* img = XGetImage(d, DefaultRootWindow(d), rx, ry, static_cast<unsigned>(cw),
                          static_cast<unsigned>(ch), AllPlanes, ZPixmap);
  if (!img) return 0;
  int n = 0;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      n += near({static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                 static_cast<int>(p & 255)},
                c);
    }
  XDestroyImage(img);
  return n;
}

// Waits until the cells show some light grey glyph pixels on black.
bool shows_text(Display* d, Window w, int col, int row, int cols) {
  for (int i = 0; i < 100; ++i) {
    if (text_pixels(d, w, col, row, cols, {170, 170, 170}) > 0 &&
        text_pixels(d, w, col, row, cols, {0, 0, 0}) > 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The menus in the window: the prompt shows on the text screen from the
// start, keys typed in the window answer it with their echo (Backspace takes
// one back), and the end screen stays until a key. Ctrl-C ends the wait;
// with --terminal the menu reads the terminal only (here at its end: no
// answer, exit 3, no wait).
void menu_cases(Display* d) {
  run_case(
      d, "menu", {"menu"},
      [](Display* dd, Window w, pid_t pid) {
        check(shows_text(dd, w, 0, 0, 11), "menu: the prompt shows on the text screen");
        check(text_pixels(dd, w, 12, 0, 1, {170, 170, 170}) == 0, "menu: nothing typed yet");
        press_key(dd, w, XK_2);
        check(shows_text(dd, w, 12, 0, 1), "menu: the typed digit is echoed on the screen");
        press_key(dd, w, XK_Return);
        for (KeySym k : {KeySym{XK_5}, KeySym{XK_BackSpace}, KeySym{XK_3}, KeySym{XK_Return}})
          press_key(dd, w, k);
        check(shows_text(dd, w, 0, 2, 11), "menu: the answers line shows");
        check(still_running(pid), "menu: the end screen stays in the window");
        std::string out = read_file("case.out");
        check(count(out, "sound card? 2\n") == 1 && count(out, "answers 2 3\n") == 1,
              "menu: typed in the window, echoed on stdout, answered; stdout: " + out);
        press_key(dd, w, XK_Escape);
      },
      0, false);
  run_case(
      d, "menu, ctrl-c", {"menu"},
      [](Display* dd, Window w, pid_t pid) {
        shows_text(dd, w, 0, 0, 11);
        kill(pid, SIGINT);
      },
      130, false);
  pid_t pid = start_program({"--terminal", "menu"}, "dummy", "case.err", "case.out");
  int code = wait_exit(pid, 20);
  check(code == 3, "menu, --terminal: reads the terminal's end, exit " + std::to_string(code));
}

// The run beside the window (its timeline), while it still runs: the only
// child of the window's process, at a lower priority; 0 when there is none.
pid_t child_of(pid_t pid) {
  const std::string children =
      read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return static_cast<pid_t>(std::atol(children.c_str()));
}

// A process's nice value (field 19 of its stat), or -100.
int nice_of(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return -100;
  std::size_t at = paren + 2;  // field 3
  for (int field = 3; field < 19 && at != std::string::npos; ++field) at = stat.find(' ', at) + 1;
  return at == std::string::npos ? -100 : std::atoi(stat.c_str() + at);
}

bool gone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Ended, reaped or not: an orphan's zombie waits for the machine's first
// process, which may take its time.
bool ended(pid_t pid) {
  if (gone(pid)) return true;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren + 1, 2, " Z") == 0;
}

// The test program's "heavy" runs take real time to scan (a dozen seconds),
// so the run beside the window is still going when the window closes, or
// when the window's process is killed: it goes with it either way.
pid_t g_beside = 0;
void beside_cases(Display* d) {
  run_case(
      d, "beside", {"heavy"},
      [](Display* dd, Window w, pid_t pid) {
        check(wait_until(5, [&] { return (g_beside = child_of(pid)) > 0; }),
              "beside: the window starts a run beside it");
        check(nice_of(g_beside) == std::min(19, nice_of(getpid()) + 10),
              "beside: it runs at a lower priority, nice " + std::to_string(nice_of(g_beside)));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        check(child_of(pid) == g_beside, "beside: it is still going when the window closes");
        ask_to_close(dd, w);
      },
      0);
  check(g_beside > 0 && gone(g_beside), "beside: closing the window ends it, and it is waited for");
  pid_t pid = start_program({"heavy"}, "dummy", "case.err", "case.out");
  const pid_t beside = wait_until(10, [&] { return child_of(pid) > 0; }) ? child_of(pid) : 0;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  check(beside > 0 && wait_until(5, [&] { return ended(beside); }),
        "beside: killing the window's process ends it too");
}

#ifdef DEMO_PROGRAM
// The first event of `name` in an event log: its time in seconds, or -1.
double event_time(const std::string& log, const std::string& name) {
  const std::size_t at = log.find("\"event\":\"" + name + "\"");
  if (at == std::string::npos) return -1;
  const std::size_t line = log.rfind('\n', at);
  return std::atof(log.c_str() + (line == std::string::npos ? 0 : line + 1) + 5);
}

// The run's length the title tells ("... - 0:12 / 12:50 - intro"), in
// whole seconds, or -1.
int title_length(const std::string& t) {
  const std::size_t at = t.find(" / ");
  int minutes = 0, seconds = 0;
  if (at == std::string::npos || std::sscanf(t.c_str() + at + 3, "%d:%d", &minutes, &seconds) != 2)
    return -1;
  return minutes * 60 + seconds;
}

// Whether a process of this user runs with `word` in its command line.
bool process_with(const std::string& word) {
  DIR* proc = opendir("/proc");
  bool found = false;
  while (dirent* e = proc && !found ? readdir(proc) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmdline = read_file(std::string("/proc/") + e->d_name + "/cmdline");
    for (char& c : cmdline)
      if (c == 0) c = ' ';
    found = cmdline.find(word) != std::string::npos;
  }
  if (proc) closedir(proc);
  return found;
}

// The demo on the 386SX-16 with its menus typed in the window a moment
// after it opens: the title tells the run's length (which only a run beside
// it can know there), later by as long as the typing took, as a headless run
// of the same machine gives it; a key typed in the demo (which ends it) is
// scanned again, and the title then tells the live run's own end. The run
// beside the window is waited for once done, and never outlives it.
void demo_timeline(Display* d, const std::string& dir) {
  const std::string data = dir + "/data-for-this-test";
  if (symlink(COBALT_DATA_DIR, data.c_str()) != 0) {
    check(false, "timeline: a link to the data folder");
    return;
  }
  pid_t pid = start_program({"--headless", "--machine", "386sx-16", "--sound", "none", "--events",
                             "headless.events", "--data", data, "0"},
                            "dummy", "case.err", "case.out", DEMO_PROGRAM);
  check(wait_exit(pid, 30) == 0, "timeline: the headless run");
  const std::string headless = read_file("headless.events");
  const double first = event_time(headless, "part_begin"), end = event_time(headless, "exit");

  pid = start_program({"--machine", "386sx-16", "--events", "timeline.events", "--data", data, "0"},
                      "dummy", "case.err", "case.out", DEMO_PROGRAM);
  Window w = wait_window(d, pid, 30);
  check(w != 0, "timeline: the window opens");
  if (!w) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  press_key(d, w, XK_1);
  press_key(d, w, XK_Return);
  check(wait_until(10, [&] { return event_time(read_file("timeline.events"), "part_begin") > 0; }),
        "timeline: the menus are answered");
  const double shift = event_time(read_file("timeline.events"), "part_begin") - first;
  check(shift > 1, "timeline: the menus took " + std::to_string(shift) + " s");
  const int expected = static_cast<int>(end + shift);
  check_title(
      d, w, 15, [&](const std::string& t) { return std::abs(title_length(t) - expected) <= 1; },
      "timeline: the length, " + std::to_string(expected) + " s");
  const std::string children =
      read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  check(children.empty(), "timeline: the run beside is done and waited for: " + children);

  // Ctrl+Home asks the menus again; answered sooner this time, the length
  // moves by the new time they took.
  press_keys(d, w, {XK_Control_L, XK_Home});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  press_key(d, w, XK_1);
  press_key(d, w, XK_Return);
  auto first_after_seek = [] {
    const std::string log = read_file("timeline.events");
    const std::size_t seek = log.rfind("\"event\":\"seek\"");
    return seek == std::string::npos ? -1 : event_time(log.substr(seek), "part_begin");
  };
  check(wait_until(10, [&] { return first_after_seek() > 0; }),
        "timeline: after Ctrl+Home the menus are answered again");
  const double again = first_after_seek() - first;
  check(again < shift - 2, "timeline: the menus took " + std::to_string(again) + " s, then " +
                               std::to_string(shift) + " s");
  const int expected_again = static_cast<int>(end + again);
  check_title(
      d, w, 15,
      [&](const std::string& t) { return std::abs(title_length(t) - expected_again) <= 1; },
      "timeline: after Ctrl+Home the length, " + std::to_string(expected_again) + " s");
  // The key below comes well into the intro, as it did before the seek.
  check_title(
      d, w, 15, [](const std::string& t) { return title_seconds(t) >= 6; },
      "timeline: the run goes on");

  // Any key ends the demo. Paused once the key has reached it, the window
  // still reads the new scan: its title tells the length (in a pause too).
  press_key(d, w, XK_a);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  press_key(d, w, XK_Pause);
  int told = -1;
  const bool rescanned = wait_until(20, [&] {
    const std::string t = title_of(d, w);
    told = title_length(t);
    return told > 0 && told < 60 && t.find("(paused)") != std::string::npos;
  });
  check(rescanned, "timeline: after a key the length is scanned again: " + title_of(d, w));
  // A second Pause at once would look like the first one's key repeat.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  press_key(d, w, XK_Pause);
  check_title(
      d, w, 15, [](const std::string& t) { return t.find("the end screen") != std::string::npos; },
      "timeline: the end screen");
  press_key(d, w, XK_space);
  check(wait_exit(pid, 30) == 0, "timeline: the window closes with exit 0");
  const double exit = event_time(read_file("timeline.events"), "exit");
  check(std::abs(told - static_cast<int>(exit)) <= 1,
        "timeline: the length told, " + std::to_string(told) + " s, is the run's end, " +
            std::to_string(exit) + " s");
  check(!process_with(data), "timeline: no run beside is left");
  std::remove("headless.events");
  std::remove("timeline.events");
  std::remove(data.c_str());
}
#endif

}  // namespace

// Starts an X server of our own and points DISPLAY at it. Xvfb picks a
// free display number itself and writes it to a pipe, so that tests running
// side by side never race for one.
pid_t start_x_server(const char* screen = "1280x1024x24", bool gl = true) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    std::freopen("/dev/null", "w", stderr);
    if (gl)
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             "-ac", static_cast<char*>(nullptr));
    else
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             "-ac", "-extension", "GLX", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
  close(fds[0]);
  if (number.empty()) return -1;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  return pid;
}

// A screen too small for the window, and a server without OpenGL.
void other_servers() {
  pid_t small = start_x_server("800x600x24");
  if (Display* d = small > 0 ? XOpenDisplay(nullptr) : nullptr) {
    std::string err = run_case(
        d, "small screen", {"--scale", "4", "show"},
        [](Display* dd, Window w, pid_t) {
          XWindowAttributes a;
          XGetWindowAttributes(dd, w, &a);
          check(a.width == 640 && a.height == 480,
                "small screen: the window comes down to 640x480, is " + std::to_string(a.width) +
                    "x" + std::to_string(a.height));
          ask_to_close(dd, w);
        },
        0);
    check(count(err, "does not fit the screen (800x600): using --scale 2") == 1,
          "small screen: says so once; stderr: " + err);
    XCloseDisplay(d);
  } else {
    check(false, "an 800x600 Xvfb starts");
  }
  if (small > 0) {
    kill(small, SIGTERM);
    waitpid(small, nullptr, 0);
  }

  pid_t no_gl = start_x_server("1280x1024x24", false);
  if (Display* d = no_gl > 0 ? XOpenDisplay(nullptr) : nullptr) {
    std::string err = run_case(
        d, "no OpenGL, auto", {"--verbose", "show"},
        [](Display* dd, Window w, pid_t) { ask_to_close(dd, w); }, 0);
    check(count(err, "drawing in software into the window") == 1,
          "no OpenGL, auto: draws in software; stderr: " + err);
    err = run_case(
        d, "no OpenGL, gpu", {"--renderer", "gpu", "show"},
        [](Display* dd, Window w, pid_t) { ask_to_close(dd, w); }, 0);
    check(count(err, "no GPU renderer") == 1 && count(err, "drawing in software") == 1,
          "no OpenGL, gpu: says it draws in software instead; stderr: " + err);
    XCloseDisplay(d);
  } else {
    check(false, "an Xvfb without GLX starts");
  }
  if (no_gl > 0) {
    kill(no_gl, SIGTERM);
    waitpid(no_gl, nullptr, 0);
  }
}

// The window's own keys and its seeks: closing, resizing, the key that
// ends the picture, the host's keys, seeks, a seek past the end, Ctrl-C and
// Ctrl+F9.
void key_cases(Display* d) {
  run_case(
      d, "close", {"--scale", "2", "show"},
      [](Display* dd, Window w, pid_t) { ask_to_close(dd, w); }, 0);
  run_case(
      d, "wide window", {"--scale", "1", "show"},
      [](Display* dd, Window w, pid_t) {
        XResizeWindow(dd, w, 900, 400);
        XFlush(dd);
        std::string seen;
        bool shown = wait_picture(dd, w, &seen);
        check(shown, "wide window: the picture keeps 4:3 with bars; " + seen);
        ask_to_close(dd, w);
      },
      0);
  // The key ends the picture; the end screen then stays until another key.
  run_case(
      d, "key", {"show"},
      [](Display* dd, Window w, pid_t pid) {
        press_key(dd, w, XK_Escape);
        check(still_running(pid), "key: the end screen stays in the window");
        press_key(dd, w, XK_space);
      },
      0);
  run_case(d, "host keys", {"show"}, host_keys, 0);
  std::remove("seek.events");
  run_case(d, "seek", {"--events", "seek.events", "clock", "600"}, seek_keys, 0, false);
  seek_log(read_file("seek.events"));
  std::remove("seek.events");
  run_case(d, "seek past the end", {"--events", "end.events", "clock", "20"}, seek_past_end, 0,
           false);
  std::remove("end.events");
  run_case(d, "seek to the wait", {"--sound", "none", "wait", "20"}, seek_past_wait, 0, false);
  // --seek past the run's end: the window says so and closes with 65 at
  // once (it holds no end screen), an earlier log as it was; a --seek
  // within the run writes from there (its end screen on the terminal).
  for (bool past : {true, false}) {
    std::FILE* log = std::fopen("seek-option.events", "w");
    std::fputs("earlier\n", log);
    std::fclose(log);
    std::vector<std::string> args = {
        "--sound",          "none", "--events", "seek-option.events", "--seek",
        past ? "2" : "0.5", "show", "1"};
    if (!past) args.insert(args.begin(), "--terminal");
    const int code = wait_exit(start_program(args, "dummy", "seek-option.err"), 10);
    const std::string events = read_file("seek-option.events");
    if (past)
      check(code == 65 && events == "earlier\n" &&
                read_file("seek-option.err").find("the run ends before it") != std::string::npos,
            "--seek past the end: exit 65 at once, nothing written; exit " + std::to_string(code));
    else
      check(code == 0 && events.find("\"event\":\"exit\"") != std::string::npos,
            "--seek within the run: exit 0 and the log; exit " + std::to_string(code));
  }
  // Past an end where the program waits for a key, which only the run
  // beside the window can tell: the same, once it has.
  {
    const int code = wait_exit(start_program({"--sound", "none", "--seek", "600", "wait", "2"},
                                             "dummy", "seek-option.err"),
                               20);
    check(code == 65 &&
              read_file("seek-option.err").find("the run ends before it") != std::string::npos,
          "--seek past the key wait at the end: exit 65; exit " + std::to_string(code));
  }
  std::remove("seek-option.events");
  std::remove("seek-option.err");
  run_case(
      d, "ctrl-c", {"show"}, [](Display*, Window, pid_t pid) { kill(pid, SIGINT); }, 130);
  // The window destroyed by another client (as xdotool's windowclose does)
  // is closed: exit 0, and the log ends with its exit line.
  run_case(
      d, "destroyed", {"--events", "destroyed.events", "show"},
      [](Display* dd, Window w, pid_t) {
        XDestroyWindow(dd, w);
        XFlush(dd);
      },
      0);
  const std::string destroyed = read_file("destroyed.events");
  check(destroyed.find("\"event\":\"exit\",\"code\":0") != std::string::npos,
        "destroyed: the log ends with the exit line: " +
            destroyed.substr(destroyed.rfind('\n', destroyed.size() - 2) + 1));
  std::remove("destroyed.events");
  // Ctrl+F9 ends the run at once with exit code 0; the title names the
  // machine and tells the hotkeys for the first seconds.
  run_case(
      d, "ctrl-f9", {"--machine", "pentium-90", "show"},
      [](Display* dd, Window w, pid_t) {
        char* title = nullptr;
        std::string t = XFetchName(dd, w, &title) && title ? title : "";
        if (title) XFree(title);
        check(t.find("Ctrl+F9 quit") != std::string::npos && t.find("F11") != std::string::npos &&
                  t.find("Ctrl+Left/Right/PgUp/PgDn/Home seek") != std::string::npos &&
                  t.find("Pause") != std::string::npos && t.find("Ctrl+F5") != std::string::npos,
              "ctrl-f9: the title tells the hotkeys at first: " + t);
        check(t.rfind("Cobaltrune on the Pentium-90, PCI VGA - ", 0) == 0,
              "ctrl-f9: the title names the machine: " + t);
        // A pause in those first seconds ends the hotkeys: the title tells the frame.
        press_key(dd, w, XK_Pause);
        check_title(
            dd, w, 2, [](const std::string& tt) { return title_frame(tt) > 0; },
            "ctrl-f9: paused at once, the title tells the frame");
        press_keys(dd, w, {XK_Control_L, XK_F9});
      },
      0);
}

// Virtual time keeps to the wall clock with any driver, those without a
// clock of their own (dummy, disk) too, and with none: a run of 1.5
// virtual seconds cannot end sooner than that. (A busy machine makes it
// only longer, so no upper bound is checked here.)
void driver_clocks(const std::string& dir) {
  std::string disk_file = dir + "/clock.raw";
  setenv("SDL_DISKAUDIOFILE", disk_file.c_str(), 1);
  // ALSA with a device that is not there (on any machine): the one line, not
  // ALSA's own messages.
  setenv("AUDIODEV", "no-such-pcm", 1);
  for (const char* audio : {"dummy", "disk", "no-such-driver", "alsa"}) {
    std::string err_file = dir + "/clock.err";
    auto start = std::chrono::steady_clock::now();
    pid_t pid = start_program({"--terminal", "show", "1.5"}, audio, err_file.c_str());
    int code = wait_exit(pid, 60);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    check(code == 0 && wall / 1.5 >= 0.97, std::string(audio) + ": 1.5 s of the program took " +
                                               std::to_string(wall) + " s, exit " +
                                               std::to_string(code));
    std::remove(disk_file.c_str());
    std::FILE* f = std::fopen(err_file.c_str(), "r");
    std::string err;
    for (int ch; f && (ch = std::fgetc(f)) != EOF;) err += static_cast<char>(ch);
    if (f) std::fclose(f);
    std::remove(err_file.c_str());
    std::size_t silent = err.find("running silent");
    bool once =
        silent != std::string::npos && err.find("running silent", silent + 1) == std::string::npos;
    const bool none = std::string(audio) == "no-such-driver" || std::string(audio) == "alsa";
    bool expected = none ? once : silent == std::string::npos;
    check(expected,
          std::string(audio) + ": says it runs silent only without a device; stderr: " + err);
    check(err.find("ALSA lib") == std::string::npos,
          std::string(audio) + ": no messages of ALSA's own; stderr: " + err);
  }
  unsetenv("AUDIODEV");
}

// A display that is named but not there: a headless run, and one line.
void no_display() {
  std::string x = getenv("DISPLAY");
  setenv("DISPLAY", ":4999", 1);
  pid_t pid = start_program({"show", "0.3"}, "dummy", "case.err");
  int code = wait_exit(pid, 60);
  std::string err = read_file("case.err");
  check(code == 0 && count(err,
                           "no display (the display :4999 cannot be reached): "
                           "running headless") == 1,
        "no display at :4999: runs headless, says so; exit " + std::to_string(code) +
            ", stderr: " + err);
  setenv("DISPLAY", x.c_str(), 1);
}

// The cases in groups, each group a test of its own (with an X server of its
// own) so that they run side by side: "keys", "clock", "wait" (the key wait
// at the end and the audio drivers' clocks), "drawing" (the renderers, the
// menus, other screens and servers, no display), "seek-sound" and "timeline"
// (the demo's length and parts on a slow machine, the run beside the window
// ended with it). With no group, all of them.
int main(int argc, char** argv) {
  const std::string group = argc > 1 ? argv[1] : "";
  const char* const groups[] = {"keys", "clock", "wait", "drawing", "seek-sound", "timeline"};
  if (!group.empty() &&
      std::find(std::begin(groups), std::end(groups), group) == std::end(groups)) {
    std::printf("FAILED: no group %s\n", group.c_str());
    return 64;
  }
  auto in = [&](const char* g) { return group.empty() || group == g; };
  // Screenshots land in the current folder: make it a fresh one.
  // mkdtemp: a folder no other run of this test uses or left behind.
  char pattern[] = "/tmp/cobalt-live-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string dir = pattern;
  if (chdir(dir.c_str()) != 0) return 1;
  pid_t server = start_x_server();
  Display* d = server > 0 ? XOpenDisplay(nullptr) : nullptr;
  // A window can vanish while the tree is walked (the last case's program
  // closing): such a request fails harmlessly instead of ending the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (!d) {
    std::printf("FAILED: cannot start Xvfb\n");
    if (server > 0) kill(server, SIGTERM);
    return 1;
  }
#ifdef DEMO_PROGRAM
  if (in("timeline")) demo_timeline(d, dir);
#endif
  if (in("timeline")) beside_cases(d);
  if (in("seek-sound")) seek_sound(d, dir);
  if (in("keys")) key_cases(d);
  if (in("clock")) run_case(d, "clock", {"--time-limit", "600", "show"}, clock_title, 0);
  if (in("wait")) {
    run_case(d, "key wait", {"wait", "1"}, key_wait, 0);
    driver_clocks(dir);
  }
  if (in("drawing")) {
    renderer_cases(d);
    menu_cases(d);
  }
  XCloseDisplay(d);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  if (in("drawing")) {
    other_servers();
    no_display();
  }
  std::remove("case.err");
  std::remove("case.out");
  rmdir(dir.c_str());
  std::printf("%d failure(s)\n", failures);
  return failures ? 1 : 0;
}
