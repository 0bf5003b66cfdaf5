/*
 * Picks the sysop's console from the environment and from which standard descriptors are
 * terminals. MakeHostConsole tries the named device first, then branches on whether the caller's
 * line occupies stdio, and hands back a new object. ReleaseConsole casts to find the concrete
 * type, so a NullConsole or a null pointer passes through untouched.
 */
#include "host/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/pipeconsole.h"
#include "host/terminal.h"
#include "host/tty.h"

HostConsole* MakeHostConsole(bool lineOnStdio, bool* drawsOnStdio, std::string* error) {
  if (drawsOnStdio) *drawsOnStdio = false;
  const char* dev = std::getenv("ZIPGLASS_CONSOLE");
  if (dev && *dev) {
    int fd = open(dev, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd)) return new TerminalConsole(fd, fd, true);
    // The sysop named a screen: drawing elsewhere instead would hide the
    // mistake until a session is watched.
    if (error)
      *error = std::string("ZIPGLASS_CONSOLE: \"") + dev + "\" " +
               (fd < 0 ? std::string("cannot be opened: ") + std::strerror(errno)
                       : std::string("is not a terminal"));
    if (fd >= 0) close(fd);
    // Without an error string to fill, a bad device falls through to the stdio choices below.
    if (error) return nullptr;
  }
  if (lineOnStdio) {
    bool callersTerminal =
        isatty(2) && ((isatty(0) && SameTerminal(0, 2)) || (isatty(1) && SameTerminal(1, 2)));
    if (callersTerminal) return new NullConsole;
    return new PipeConsole(2, -1);
  }
  if (drawsOnStdio) *drawsOnStdio = true;
  if (isatty(1)) {
    auto* t = new TerminalConsole(isatty(0) ? 0 : -1, 1, false);
    struct stat out {
    }, err{};
    // Descriptor 1 is a terminal here, so st_rdev is its device number. The same terminal on 2
    // matches and gets no copy; a log file differs.
    bool errElsewhere = fstat(2, &err) == 0 && fstat(1, &out) == 0 && out.st_rdev != err.st_rdev;
    if (errElsewhere) t->CopyMessagesTo(2);
    return t;
  }
  return new PipeConsole(1, isatty(0) ? 0 : -1);
}

void ReleaseConsole(HostConsole* console) {
  if (auto* t = dynamic_cast<TerminalConsole*>(console))
    t->Release();
  else if (auto* p = dynamic_cast<PipeConsole*>(console))
    p->Release();
}
