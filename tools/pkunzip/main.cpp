// Pkunzip.exe -o <archive> <directory>: ZIP archives, through unzip.
#include "tools.h"
#include "unpack.h"

int PkunzipMain(int argc, char** argv) {
  ArchiverJob job{"PKUNZIP", {}, {{{"unzip", "-o", "{FD}"}}}};
  return RunArchiver(job, argc - 1, argv + 1);
}
