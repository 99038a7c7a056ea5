/*
 * Passes the command line to run_mbpeek, whose result becomes the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return run_mbpeek(argc, argv); }
