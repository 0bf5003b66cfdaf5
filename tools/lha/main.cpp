// Lha.exe e /m <archive> <directory\>: LZH archives, through lhasa.
#include "unpack.h"

int main(int argc, char** argv) {
  ArchiverJob job{"LHA", {"E", "X"}, {{{"lhasa", "xfi", "{FD}"}}, {{"lha", "xfi", "{FD}"}}}};
  return RunArchiver(job, argc - 1, argv + 1);
}
