#include "tools.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "standins.h"

int RunTool(int argc, char** argv) {
  const char* path = argc > 0 && argv[0] ? argv[0] : "";
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  if (strcasecmp(name, "COMMAND.COM") == 0) return CommandMain(argc, argv);
  if (const ArchiverJob* job = FindStandIn(name)) return RunStandIn(*job, argc - 1, argv + 1);
  std::string msg = std::string(name) + ": not the name of a ZIPGLASS tool\r\n";
  ssize_t w = write(2, msg.data(), msg.size());
  (void)w;
  return 1;
}

bool IsThisProgram(const std::string& host) {
  // stat follows links, so hard and symbolic links to this program both match by device and inode;
  // a failed stat gives false.
  struct stat self, other;
  return stat("/proc/self/exe", &self) == 0 && stat(host.c_str(), &other) == 0 &&
         self.st_dev == other.st_dev && self.st_ino == other.st_ino;
}
