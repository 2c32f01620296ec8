// The DOS program's console: formatted output to standard output, and a
// reader of standard input that works as the "%d" conversion does.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "machine/internal.h"

namespace pc {

namespace {

std::deque<std::string> answers;  // queued by the command line, each ending in '\n'
std::string answer;               // the answer being read
std::size_t answer_pos = 0;
int pushed_back = -2;  // -2: none

// What DOS's console output puts on the screen: the C runtime's line feed
// goes out as carriage return and line feed, a tab as spaces to the next
// column of 8.
void put_on_screen(char c) {
  if (c == '\n') {
    detail::text_teletype('\r');
    detail::text_teletype('\n');
  } else if (c == '\t') {
    for (int n = 8 - detail::text_column() % 8; n > 0; --n) detail::text_teletype(' ');
  } else {
    detail::text_teletype(c);
  }
}

int next_char() {
  if (pushed_back != -2) {
    int c = pushed_back;
    pushed_back = -2;
    return c;
  }
  if (answer_pos < answer.size()) return static_cast<unsigned char>(answer[answer_pos++]);
  if (!answers.empty()) {
    // Shown as if typed, the line break included, when the program takes it.
    answer = answers.front();
    answers.pop_front();
    answer_pos = 0;
    con_write(answer);
    return static_cast<unsigned char>(answer[answer_pos++]);
  }
  // A line typed in the terminal: the terminal shows it, and DOS echoes it
  // on the screen (a line typed in the host's window is echoed already).
  int c = host().console_in();
  detail::stop_if_requested();  // Ctrl-C, say, while the program waited for an answer
  if (c >= 0 && !host().console_in_shown()) put_on_screen(static_cast<char>(c));
  return c;
}

void push_back(int c) {
  pushed_back = c;
}

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

namespace detail {
void console_power_on() {
  answers.clear();
  answer.clear();
  answer_pos = 0;
  pushed_back = -2;
}
}  // namespace detail

void con_write(std::string_view text) {
  detail::charge(static_cast<Nanos>(text.size()), detail::g_cost.console_char);
  for (char c : text) put_on_screen(c);
  host().console_out(text);
}

int con_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(args);
    return n;
  }
  std::vector<char> text(static_cast<std::size_t>(n) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  con_write(std::string_view(text.data(), static_cast<std::size_t>(n)));
  return n;
}

void warn(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  host().warning(line);
}

ScanResult con_scan_int(int* value) {
  int c = next_char();
  while (c >= 0 && is_space(c)) c = next_char();
  if (c < 0) return ScanResult::EndOfInput;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = next_char();
  }
  if (!is_digit(c)) {
    if (c >= 0) push_back(c);
    return ScanResult::NotNumber;
  }
  long long n = 0;
  while (is_digit(c)) {
    if (n < 10'000'000'000LL) n = n * 10 + (c - '0');  // saturates below
    c = next_char();
  }
  if (c >= 0) push_back(c);
  if (negative) n = -n;
  *value = n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
  return ScanResult::Number;
}

void con_discard_line() {
  int c = next_char();
  while (c >= 0 && c != '\n') c = next_char();
}

void con_queue_answer(std::string_view line) {
  std::string a(line);
  a += '\n';
  answers.push_back(std::move(a));
}

void Host::console_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Host::warning(std::string_view line) {
  std::fprintf(stderr, "cobaltrune: %.*s\n", static_cast<int>(line.size()), line.data());
}

int Host::console_in() {
  return std::getchar();
}

}  // namespace pc
