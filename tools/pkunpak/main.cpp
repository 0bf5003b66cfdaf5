// PKUNPAK.exe <archive> <directory> /R: ARC archives, through nomarch.
#include "unpack.h"

int main(int argc, char** argv) {
  ArchiverJob job{"PKUNPAK", {}, {{{"nomarch", "-U", "{FD}"}}}};
  return RunArchiver(job, argc - 1, argv + 1);
}
