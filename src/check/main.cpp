// zipglass-check /T<config> [/P<drop path>] [/Nn] [/D<unpack directory>]:
// whether the door will work on this node, before the first caller. The
// door's other switches (/L, /C, /B) may be given too and count as they do
// for the door. Exit code 0 only when every check passes.
#include <cstdio>

#include "app/cmdline.h"
#include "checks.h"
#include "pc/dos.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(
        "usage: zipglass-check /T<config> [/P<drop path>] [/Nn] [/D<unpack directory>]\n"
        "Looks at a node's set-up as the door would, one line per check.\n",
        stderr);
    return 2;
  }
  CheckSetUp();
  SetParams(argc, argv);
  CommandLineStartup();
  ConfigFileName = SwitchValue("/T");
  PString unpack = SwitchValue("/D");
  bool config = CheckConfigFile();
  if (config) CheckDoorKeys();
  CheckEnvironment();
  if (config) CheckViewerKeys();
  if (!unpack.Empty()) CheckUnpackDirectory(unpack);
  if (config) CheckDropFileAndLine();
  std::fflush(stdout);
  return CheckFailures == 0 ? 0 : 1;
}
