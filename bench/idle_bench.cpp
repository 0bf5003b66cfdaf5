// How much of one core the door uses while it waits for a key: the real key
// wait on the real Linux clock, a caller's line with nothing arriving and a
// console that draws nowhere. Once with the status line on (the browser's
// prompt), once with it off (the pager's prompt, where the wait never
// releases a time slice). With the status line on it also checks that the
// status-line clock moves every second.
//
//   idle_bench [seconds per run]     (default 5)
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/hotkeys.h"
#include "door/keywait.h"
#include "door/localvideo.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "host/clock.h"
#include "host/lines.h"
#include "keywait_share.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/hostif.h"
#include "resets.h"

namespace {

// Looks at the status-line clock whenever the PC paints on waiting.
struct WatchingConsole : bench::KeyAtEndConsole {
  std::string shown;
  std::vector<std::pair<uint64_t, std::string>> changes;  // ms, clock text
  void Present(bool force) override {
    if (!force) return;
    std::string clock;
    const uint8_t* row = TextScreen() + 23 * ScreenColumns * 2;
    for (int c = 69; c < 77; c++) clock.push_back(static_cast<char>(row[c * 2]));
    while (!clock.empty() && clock.back() == ' ') clock.pop_back();
    if (clock != shown) {
      shown = clock;
      changes.emplace_back(HostMonotonicMillis(), clock);
    }
  }
};

int ClockSeconds(const std::string& t) {
  size_t colon = t.find(':');
  if (colon == std::string::npos) return -1;
  return std::atoi(t.substr(0, colon).c_str()) * 60 + std::atoi(t.substr(colon + 1).c_str());
}

struct Result {
  double share = 0;       // percent of one core
  int changes = 0;        // status-line clock changes seen
  double longestGap = 0;  // seconds between two changes
  int badSteps = 0;       // changes that were not one second down
};

Result Run(bool statusLine, int seconds) {
  // A fresh PC on the real clock, a caller who types nothing.
  ResetTestPc();
  static WatchingConsole console;
  console = WatchingConsole();
  SetHost(HostRealClock(), &console);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    std::perror("socketpair");
    std::exit(1);
  }
  FdLine line(pair[0], pair[0], true);
  bench::line = &line;
  HostLineFactory = bench::LineFactory;

  StartDoorSession(false, 60);
  DoorSession.StatusLineOn = statusLine;

  Result r;
  r.share = bench::KeyWaitShare(console, seconds);
  r.changes = static_cast<int>(console.changes.size());
  for (size_t i = 1; i < console.changes.size(); i++) {
    double gap =
        static_cast<double>(console.changes[i].first - console.changes[i - 1].first) / 1000.0;
    if (gap > r.longestGap) r.longestGap = gap;
    if (ClockSeconds(console.changes[i - 1].second) - ClockSeconds(console.changes[i].second) != 1)
      r.badSteps++;
  }
  DoorClosePort();
  close(pair[1]);
  bench::line = nullptr;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (seconds < 2) seconds = 2;
  Result on = Run(true, seconds);
  Result off = Run(false, seconds);
  std::printf("key wait, %d s each, target < 0.2%% of one core\n", seconds);
  std::printf("  status line on : %.3f%% of one core\n", on.share);
  std::printf("  status line off: %.3f%% of one core\n", off.share);
  // The first change is the first draw; one more is expected per second.
  bool clockOk = on.changes >= seconds && on.longestGap <= 1.5 && on.badSteps == 0;
  std::printf(
      "  status-line clock: %d changes, longest gap %.3f s, %d steps other than one second: %s\n",
      on.changes, on.longestGap, on.badSteps,
      clockOk ? "moves every second" : "DOES NOT move every second");
  bool ok = on.share < 0.2 && off.share < 0.2 && clockOk;
  std::printf("%s\n", ok ? "within target" : "OUTSIDE TARGET");
  return ok ? 0 : 1;
}
