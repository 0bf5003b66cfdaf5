// The host's real clock: local time, a monotonic millisecond count, sleeps
// and waits on file descriptors.
#pragma once
#include <ctime>

#include "pc/hostif.h"

struct RealClock : HostClock {
  void Now(DateTime& t) override;
  uint64_t Millis() override;
  void Sleep(uint32_t ms) override;
  void WaitFds(const int* fds, int count, uint32_t ms) override;
};

// One process-wide instance.
HostClock* HostRealClock();
// A host time as local date and time (hundredths left 0).
void HostLocalTime(time_t secs, DateTime& t);
// The real monotonic clock in milliseconds, whatever clock the PC runs on;
// the host's own fds are polled against it.
uint64_t HostMonotonicMillis();
