// What the key-wait benchmarks share: the line the PC's COM ports get, a
// console that presses Enter when the run is over, and the share of a core
// the door's key wait takes until then.
#pragma once
#include <sys/resource.h>

#include <cstdint>

#include "door/keywait.h"
#include "host/clock.h"
#include "pc/bios.h"
#include "pc/hostif.h"

namespace bench {
inline HostLine* line = nullptr;
inline HostLine* LineFactory(int) { return line; }

// Draws nowhere; presses Enter at endAt.
struct KeyAtEndConsole : HostConsole {
  uint64_t endAt = 0;
  bool pressed = false;
  void PollKeys() override {
    if (!pressed && HostMonotonicMillis() >= endAt) {
      pressed = true;
      KeyboardPush(13, 0x1C);
    }
  }
  void Present(bool) override {}
};

inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The door's key wait for seconds, on the real clock, until console's key:
// percent of one core.
inline double KeyWaitShare(KeyAtEndConsole& console, int seconds) {
  console.endAt = HostMonotonicMillis() + static_cast<uint64_t>(seconds) * 1000;
  uint64_t wall0 = HostMonotonicMillis();
  double cpu0 = CpuSeconds();
  char key = 0;
  WaitForKey(key);
  double cpu = CpuSeconds() - cpu0;
  double wall = static_cast<double>(HostMonotonicMillis() - wall0) / 1000.0;
  return wall > 0 ? 100.0 * cpu / wall : 0;
}
}  // namespace bench
