// How fast the door's own side pages a 2 MB text file non-stop: the pager,
// DoorWrite, the local ANSI interpreter and the PC console, over a caller's
// line in memory behind the serial layer, with the sysop's console on a pipe,
// on a pseudo-terminal, and drawing nowhere. Each console runs a few times
// and the best run counts (the machine is shared).
//
//   door_page_bench [runs per console]     (default 3)
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app/pager.h"
#include "fakes.h"
#include "host/clock.h"
#include "host/terminal.h"
#include "pc/hostif.h"
#include "resets.h"
#include "setup/session.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr size_t FileBytes = 2 << 20;

// A caller who answers the page prompt with N and the end of the file with
// a key, and takes everything else as fast as it comes.
struct BenchLine : HostLine {
  size_t written = 0, atAnswer = 0, atEnd = 0;
  char tail[16] = {};  // the last bytes written, as a ring
  char waiting = 0;
  SteadyClock::time_point answered, ended;
  bool Open() override { return true; }
  bool Carrier() override { return true; }
  bool Readable() override { return waiting != 0; }
  int ReadByte() override {
    if (!waiting) return -1;
    char c = waiting;
    waiting = 0;
    return static_cast<uint8_t>(c);
  }
  bool Ends(std::string_view s) const {
    for (size_t i = 0; i < s.size(); i++)
      if (tail[(written - 1 - i) % 16] != s[s.size() - 1 - i]) return false;
    return true;
  }
  void WriteByte(uint8_t b) override {
    tail[written++ % 16] = static_cast<char>(b);
    if (b == ' ' && !atAnswer && Ends("on-stop ? ")) {
      waiting = 'N';
      atAnswer = written;
      answered = SteadyClock::now();
    } else if (b == ']' && Ends("[End of File]")) {
      waiting = 'x';
      atEnd = written;
      ended = SteadyClock::now();
    }
  }
};
BenchLine* benchLine = nullptr;
HostLine* BenchLineFactory(int) { return benchLine; }

struct DrawsNowhere : HostConsole {
  void PollKeys() override {}
  void Present(bool) override {}
};

std::string MakeFile() {
  std::string dir = MakeTempDir();
  std::string text;
  for (int i = 1; text.size() < FileBytes; i++)
    text += "Line " + std::to_string(i) +
            " of the benchmark text, long enough to look like a real line of a file.\r\n";
  WriteFile(dir + "/PAGE.TXT", text);
  return dir + "/PAGE.TXT";
}

enum class Console { Pipe, Pty, Nowhere };
const char* const ConsoleNames[] = {"console on a pipe", "console on a pty", "console drawing nowhere"};

// MB/s from the caller's N to "[End of File]"; the console's far end is read
// and thrown away by a thread.
double PageOnce(const std::string& file, Console kind) {
  int far = -1, near = -1;
  HostConsole* console = nullptr;
  if (kind == Console::Pipe) {
    int p[2];
    if (pipe(p) != 0) std::exit(1);
    far = p[0];
    near = p[1];
    console = new PipeConsole(near, -1);
  } else if (kind == Console::Pty) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&far, &near, nullptr, nullptr, &ws) != 0) std::exit(1);
    console = new TerminalConsole(-1, near, false);
  } else {
    console = new DrawsNowhere;
  }
  std::thread drain;
  if (far >= 0)
    drain = std::thread([far] {
      char buf[65536];
      while (read(far, buf, sizeof buf) > 0) {
      }
    });
  ResetTestPc();
  SetHost(HostRealClock(), console);
  BenchLine line;
  benchLine = &line;
  HostLineFactory = BenchLineFactory;
  StartDoorSession(false, 60);
  ViewTextFile(PString(file));
  console->Shutdown();
  ResetTestPc();
  delete console;
  if (far >= 0) {
    close(near);
    drain.join();
    close(far);
  }
  if (!line.atEnd) {
    std::printf("door_page_bench: the pager did not reach the end\n");
    std::exit(1);
  }
  double s = std::chrono::duration<double>(line.ended - line.answered).count();
  return static_cast<double>(line.atEnd - line.atAnswer) / 1e6 / s;
}
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string file = MakeFile();
  std::printf("door_page_bench: a 2 MB text file paged non-stop, line in memory, best of %d\n", runs);
  for (Console kind : {Console::Pipe, Console::Pty, Console::Nowhere}) {
    double best = 0;
    for (int i = 0; i < runs; i++) best = std::max(best, PageOnce(file, kind));
    std::printf("  %-24s: %7.1f MB/s\n", ConsoleNames[static_cast<int>(kind)], best);
  }
  return 0;
}
