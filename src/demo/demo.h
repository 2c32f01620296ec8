// The program's control: the sequencer and its two ways to end.
#pragma once

#include <cstdint>

int run_demo(int argc, char** argv);  // never returns: ends in quit_demo or fatal_error
std::int16_t choose_sound_card();
void check_quit_key(const char* message);
[[noreturn]] void quit_demo(const char* message);
[[noreturn]] void fatal_error(const char* message);

// Reads a menu answer with "%d"; input that is not a number is discarded to
// the end of its line and counts as invalid (returns 0), and the end of
// standard input ends the program with "No answer given".
int read_menu_answer();
