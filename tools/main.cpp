/*
 * Passes the full command line, argv[0] included, to RunTool, whose result becomes the exit
 * status.
 */
#include "tools.h"

int main(int argc, char** argv) { return RunTool(argc, argv); }
