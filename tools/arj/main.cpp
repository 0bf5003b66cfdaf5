// ARJ.exe e -y <archive> <directory> *.*: ARJ archives, through arj. arj
// adds ".arj" to a name it cannot find, so it gets the archive's real path.
#include "tools.h"
#include "unpack.h"

int ArjMain(int argc, char** argv) {
  ArchiverJob job{"ARJ", {"E", "X"}, {{{"arj", "e", "-y", "{A}"}}}, true};
  return RunArchiver(job, argc - 1, argv + 1);
}
