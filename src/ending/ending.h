// The services every part uses: the program's two ends and the menu reader.
#pragma once

[[noreturn]] void quit_demo(const char* message);
[[noreturn]] void fatal_error(const char* message);

// Reads a menu answer with "%d"; input that is not a number is discarded to
// the end of its line and counts as invalid (returns 0), and the end of
// standard input ends the program with "No answer given".
int read_menu_answer();
