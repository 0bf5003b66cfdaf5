/*
 * Picks a tool's main function from a fixed table by the last part of argv[0], and compares device
 * and inode to tell whether a path leads to the running executable.
 */
#include "tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {
struct Tool {
  const char* name;  // upper case
  int (*run)(int, char**);
};
const Tool kTools[] = {
    {"COMMAND.COM", CommandMain}, {"PKUNZIP.EXE", PkunzipMain}, {"ARJ.EXE", ArjMain},
    {"LHA.EXE", LhaMain},         {"PAK.EXE", PakMain},         {"PKUNPAK.EXE", PkunpakMain},
};
}  // namespace

int RunTool(int argc, char** argv) {
  // Without argv[0] the name is empty, matches no entry and ends in the error below.
  const char* path = argc > 0 && argv[0] ? argv[0] : "";
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  for (const Tool& t : kTools) {
    // "/x/arj.exe" runs ArjMain; plain "arj" matches nothing, since the extension counts.
    if (strcasecmp(name, t.name) == 0) return t.run(argc, argv);
  }
  std::string msg = std::string(name) + ": not the name of a ZIPGLASS tool\r\n";
  ssize_t w = write(2, msg.data(), msg.size());
  (void)w;
  return 1;
}

bool IsThisProgram(const std::string& host) {
  struct stat self, other;
  // stat follows links, so symbolic and hard links both match; a failed stat gives false.
  return stat("/proc/self/exe", &self) == 0 && stat(host.c_str(), &other) == 0 &&
         self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}
