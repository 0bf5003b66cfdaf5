#include "host/linuxhost.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/clock.h"
#include "host/console.h"
#include "host/files.h"
#include "host/lines.h"
#include "host/proc.h"
#include "pc/hostif.h"

namespace {
// The caller's line is on standard input and output when a board says so
// (ZIPGLASS_COM<n>=stdio) or hands the door a socket there; a terminal or a
// pipe on standard output is the sysop's console or a log.
bool CallerOnStdio() {
  for (int port = 1; port <= 4; port++) {
    std::string name = "ZIPGLASS_COM" + std::to_string(port);
    const char* v = std::getenv(name.c_str());
    if (v && *v && LineIsStdio(port)) return true;
  }
  struct stat st;
  return fstat(1, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool consoleOnStdio = false;

// The console was chosen before the drop file named the port. When the port
// turns out to be standard input and output, the console leaves them to the
// caller before the line is brought up.
HostLine* LinuxLineFor(int port) {
  HostLine* line = MakeHostLine(port);
  if (line && consoleOnStdio && LineIsStdio(port)) {
    HostConsole* old = TheConsole;
    ReleaseConsole(old);
    TheConsole = MakeHostConsole(true);
    consoleOnStdio = false;
    delete old;
  }
  return line;
}
}  // namespace

bool InstallLinuxHost() {
  std::string error;
  HostConsole* console = MakeHostConsole(CallerOnStdio(), &consoleOnStdio, &error);
  if (!console) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  SetHost(HostRealClock(), console);
  HostLineFactory = LinuxLineFor;
  HostLineFromHandle = TakeLineHandle;
  TheFiles = HostRealFiles();
  TheProcesses = HostRealProcesses();
  return true;
}
