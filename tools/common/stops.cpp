#include "stops.h"

#include <sys/prctl.h>
#include <unistd.h>

namespace {
volatile sig_atomic_t gSignal = 0;
void OnSignal(int sig) { gSignal = sig; }
}  // namespace

const int kStopSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void HoldStopSignals(sigset_t& openMask) {
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : kStopSignals) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &openMask);
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
  // A parent that ends without ending us (the door, killed outright) asks
  // us to stop: the extractor and the temporary directory then go as on any
  // stop. The door starts us with a kill for that case, which holds until
  // here; a parent gone since then is seen by its pid.
  pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && getppid() != parent) raise(SIGTERM);
}

int StopSignal() { return gSignal; }
