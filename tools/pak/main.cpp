// PAK.EXE E /WA <archive> <directory>: PAK archives, through unar, which
// decodes PAK's own "distilled" method. nomarch, where unar is missing, reads
// the methods PAK shares with ARC.
#include "tools.h"
#include "unpack.h"

int PakMain(int argc, char** argv) {
  ArchiverJob job{"PAK", {"E", "X"}, {kUnarCommand, {{"nomarch", "-U", "{FD}"}}}};
  return RunArchiver(job, argc - 1, argv + 1);
}
