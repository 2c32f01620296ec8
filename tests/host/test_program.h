// A small program for the machine that stands in for the demo in the host's
// tests: it sets mode 13h, shows a known picture and logs a few events.
//
//   (no argument) | show [SECONDS]  the picture until a key, or for SECONDS
//   menu                           reads the two menu answers and prints them
//   fail                           shows the picture, then exits with 255
//   wait [SECONDS]                 a still picture; one key test after SECONDS,
//                                  then a wait for a key
//   tone [SECONDS]                 a 130.5 Hz tone from the sound card at 220h
//   levels [SECONDS]               the picture and a steady level from the sound card
//                                  that steps up every 0.1 s (20 s)
//   fade                           the picture fading out and in, until a key
//   text                           the picture, then the text screen, until a key
//   console [SECONDS]              a line of text, then the text screen with its
//                                  blinking cursor for SECONDS (1)
//   clock [SECONDS]                the picture, its square red on even frames and
//                                  blue on odd ones, a "tick" part each second
//   heavy [SECONDS [DRAWS]]        the picture drawn afresh DRAWS (4) times a frame,
//                                  a "tick" part each second: its runs with no
//                                  output take real time
#pragma once

int test_program(int argc, char** argv);

// The known picture: four quadrants in these DAC colours (6-bit), and a
// 16x16 square at (152, 92) whose colour (index 5) changes every 35 frames.
constexpr unsigned char kQuadrantColours[4][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}};
