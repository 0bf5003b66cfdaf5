// The viewer's keys in the configuration file. Input: the file's bytes. A
// WORK DIRECTORY line may name any directory of the machine: the reader only
// enters it and comes back.
#include <unistd.h>

#include <string>

#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "harness.h"
#include "pc/cpu.h"
#include "pc/dos.h"

namespace {
std::string HostCwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  ScratchFile("zg.ctl", {reinterpret_cast<const char*>(data), size});
  ConfigFileName = "ZG.CTL";
  PString dir;
  DosGetCurDir(0, dir);
  SavedDirectory = PString(static_cast<char>('A' + DosGetDrive())) + ":\\" + dir;
  const std::string start = HostCwd();
  bool halted = RunUntilHalt(ReadViewerConfig);
  if (halted) {
    // A missing work directory, or a directory line too long to hold its path.
    FuzzCheck(ExitCode == 0, "a bad directory line ends with code 0");
    return 0;
  }
  FuzzCheck(HostCwd() == start, "back in the saved directory");
  FuzzCheck(UpperCase(ArchiverDirectory) && UpperCase(WorkDirectory), "directories in upper case");
  return 0;
}
