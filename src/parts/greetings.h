// The greetings' text and steps, for the tests.
#pragma once

#include <cstdint>

constexpr int kGreetingLineCount = 195;
constexpr int kGreetingLineMax = 24;  // characters a line, at most

extern const char* const greeting_lines[kGreetingLineCount];

void scroll_greeting_line(const char* text);
void blinds_wipe(std::int16_t ticks);
