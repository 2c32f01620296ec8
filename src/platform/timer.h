// The timer interrupt at about 281.15 ticks a second, its tick flag, and the
// two waits the parts pace themselves with: vertical retrace and timer ticks.
#pragma once

#include <cstdint>

using TimerCallback = void (*)();

extern volatile std::uint16_t timer_installed;  // 1 once install_timer has run
extern volatile std::uint16_t tick_flag;        // raised by every tick, cleared by wait_ticks
extern TimerCallback timer_callback;

void install_timer();
void start_timer(TimerCallback callback);
void timer_interrupt();
void restore_timer();
void wait_retrace();
void wait_ticks(std::int16_t count);
