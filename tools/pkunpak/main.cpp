// PKUNPAK.exe <archive> <directory> /R: ARC archives (and PAK archives named
// .ARC), through unar, or nomarch where unar is missing.
#include "tools.h"
#include "unpack.h"

int PkunpakMain(int argc, char** argv) {
  ArchiverJob job{"PKUNPAK", {}, {kUnarCommand, {{"nomarch", "-U", "{FD}"}}}};
  return RunArchiver(job, argc - 1, argv + 1);
}
