// Lha.exe e /m <archive> <directory\>: LZH archives, through lhasa.
#include "tools.h"
#include "unpack.h"

int LhaMain(int argc, char** argv) {
  ArchiverJob job{"LHA", {"E", "X"}, {{{"lhasa", "xfi", "{FD}"}}, {{"lha", "xfi", "{FD}"}}}};
  return RunArchiver(job, argc - 1, argv + 1);
}
