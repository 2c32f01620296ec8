// The program's entry, the one routine of the demo that a host calls.
#pragma once

#include <cstdint>

int run_demo(int argc, char** argv);  // never returns: ends in quit_demo or fatal_error

// How run_demo reads its argument as the start part (0..5 start somewhere;
// any other value ends the demo with "Cannot start there").
std::int16_t parse_start_part(const char* argument);
