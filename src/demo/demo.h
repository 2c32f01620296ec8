// The program's entry, the one routine of the demo that a host calls.
#pragma once

int run_demo(int argc, char** argv);  // never returns: ends in quit_demo or fatal_error
