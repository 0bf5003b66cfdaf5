#include "host/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

void HostLocalTime(time_t secs, DateTime& t) {
  tm lt{};
  localtime_r(&secs, &lt);
  t.year = static_cast<uint16_t>(lt.tm_year + 1900);
  t.month = static_cast<uint8_t>(lt.tm_mon + 1);
  t.day = static_cast<uint8_t>(lt.tm_mday);
  t.dayOfWeek = static_cast<uint8_t>(lt.tm_wday);
  t.hour = static_cast<uint8_t>(lt.tm_hour);
  t.minute = static_cast<uint8_t>(lt.tm_min);
  // A leap second reads as 59 like DOS would show it.
  t.second = static_cast<uint8_t>(lt.tm_sec > 59 ? 59 : lt.tm_sec);
  t.hundredths = 0;
}

void RealClock::Now(DateTime& t) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  HostLocalTime(ts.tv_sec, t);
  t.hundredths = static_cast<uint8_t>(ts.tv_nsec / 10000000);
}

uint64_t HostMonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t RealClock::Millis() { return HostMonotonicMillis(); }

void RealClock::Sleep(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void RealClock::WaitFds(const int* fds, int count, uint32_t ms) {
  constexpr int MaxFds = 16;
  pollfd p[MaxFds];
  int n = 0;
  for (int i = 0; i < count && n < MaxFds; i++) {
    if (fds[i] < 0) continue;
    p[n].fd = fds[i];
    p[n].events = POLLIN;
    p[n].revents = 0;
    n++;
  }
  if (n == 0) {
    Sleep(ms);
    return;
  }
  // A signal (SIGWINCH, SIGCONT) ends the wait early so the caller can react;
  // POLLHUP counts as readable, the line's reader then sees the hang-up.
  poll(p, static_cast<nfds_t>(n), static_cast<int>(ms));
}

HostClock* HostRealClock() {
  static RealClock clock;
  return &clock;
}
