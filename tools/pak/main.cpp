// PAK.EXE E /WA <archive> <directory>: PAK archives share the ARC format;
// nomarch reads them (the methods both formats have).
#include "unpack.h"

int main(int argc, char** argv) {
  ArchiverJob job{"PAK", {"E", "X"}, {{{"nomarch", "-U", "{FD}"}}}};
  return RunArchiver(job, argc - 1, argv + 1);
}
