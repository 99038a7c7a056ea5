// (being written)
#include "driver/driver.h"
int run_mbpeek(int, char**) { return 0; }
