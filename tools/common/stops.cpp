#include "stops.h"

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
}

int StopSignal() { return gSignal; }
