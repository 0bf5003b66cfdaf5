// Every test and bench program has the host's files and processes, as the
// door's main installs them; the clock, console and lines are the test's own.
#include "host/files.h"
#include "host/proc.h"

namespace {
const bool installed = [] {
  TheFiles = HostRealFiles();
  TheProcesses = HostRealProcesses();
  return true;
}();
}  // namespace
