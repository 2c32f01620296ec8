// The title's loading, for the tests.
#pragma once

int load_title();  // 1, or 0 when a buffer or a picture cannot be had
void free_title();
