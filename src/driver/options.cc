// (being written)
#include "driver/driver.h"
Settings settings;
void reset_settings() {}
int parse_options(int, char**, int* pattern_count) { *pattern_count = 0; return 1; }
