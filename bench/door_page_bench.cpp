// How fast the door pages a 2 MB text file non-stop, without a socket: the
// pager, DoorWrite, the local ANSI interpreter and the PC console. First the
// door's side alone (a local session: the sysop's console only) with the
// console on a pipe, on a pseudo-terminal and drawing nowhere; then a remote
// session over a caller's line in memory through each serial driver, the
// console on a pipe. Each case runs a few times and the best run counts
// (the machine is shared).
//
//   door_page_bench [runs per case [case 1-5]]     (default 3, all cases)
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "app/pager.h"
#include "comm/serial.h"
#include "door/session.h"
#include "fakes.h"
#include "host/clock.h"
#include "host/pipeconsole.h"
#include "host/terminal.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/hostif.h"
#include "resets.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr size_t FileBytes = 2 << 20;

// A reader of what the door shows who answers the page prompt with N and
// the end of the file with a key, and times the bytes in between.
struct Answers {
  size_t seen = 0, atAnswer = 0, atEnd = 0;
  char tail[16] = {};  // the last bytes seen, as a ring
  SteadyClock::time_point answered, ended;
  bool Ends(std::string_view s) const {
    for (size_t i = 0; i < s.size(); i++)
      if (tail[(seen - 1 - i) % 16] != s[s.size() - 1 - i]) return false;
    return true;
  }
  // The key to give after byte b, 0 for none.
  char See(uint8_t b) {
    tail[seen++ % 16] = static_cast<char>(b);
    if (b == ' ' && !atAnswer && Ends("on-stop ? ")) {
      atAnswer = seen;
      answered = SteadyClock::now();
      return 'N';
    }
    if (b == ']' && Ends("[End of File]")) {
      atEnd = seen;
      ended = SteadyClock::now();
      return 'x';
    }
    return 0;
  }
  double MbPerSecond() const {
    return static_cast<double>(atEnd - atAnswer) / 1e6 /
           std::chrono::duration<double>(ended - answered).count();
  }
};

// The caller, taking everything as fast as it comes.
struct BenchLine : HostLine {
  Answers answers;
  char waiting = 0;
  bool Open() override { return true; }
  bool Carrier() override { return true; }
  bool Readable() override { return waiting != 0; }
  int ReadByte() override {
    int c = waiting ? static_cast<uint8_t>(waiting) : -1;
    waiting = 0;
    return c;
  }
  void WriteByte(uint8_t b) override {
    if (char k = answers.See(b)) waiting = k;
  }
};
BenchLine* benchLine = nullptr;
HostLine* BenchLineFactory(int) { return benchLine; }

// The sysop, in front of another console, answering the prompts he reads.
struct AnsweringConsole : HostConsole {
  HostConsole* inner;
  Answers answers;
  explicit AnsweringConsole(HostConsole* c) : inner(c) { keyLooks = c->keyLooks; }
  void PollKeys() override { inner->PollKeys(); }
  void Present(bool force) override { inner->Present(force); }
  void Text(uint8_t ch, bool callersText) override {
    inner->Text(ch, callersText);
    if (char k = answers.See(ch)) KeyboardPush(static_cast<uint8_t>(k), 0);
  }
  void ClearedScreen() override { inner->ClearedScreen(); }
  void Shutdown() override { inner->Shutdown(); }
};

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
enum class Session { Local, Internal, Fossil };

// MB/s from the answer N to "[End of File]"; the console's far end is read
// and thrown away by a thread.
double PageOnce(const std::string& file, Console kind, Session session) {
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
  AnsweringConsole sysop(console);
  ResetTestPc();
  SetHost(HostRealClock(), &sysop);
  BenchLine line;
  benchLine = &line;
  HostLineFactory = BenchLineFactory;
  if (session == Session::Fossil) {
    DoorSession.UseFossil = true;
    SerialSelectFossil();
  }
  StartDoorSession(session == Session::Local, 60);
  DirectVideo = false;  // the door writes through the video BIOS once it runs
  ViewTextFile(PString(file));
  sysop.Shutdown();
  ResetTestPc();
  delete console;
  if (far >= 0) {
    close(near);
    drain.join();
    close(far);
  }
  const Answers& a = session == Session::Local ? sysop.answers : line.answers;
  if (!a.atEnd) {
    std::printf("door_page_bench: the pager did not reach the end\n");
    std::exit(1);
  }
  return a.MbPerSecond();
}
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  int only = argc > 2 ? std::atoi(argv[2]) : 0;  // one case, for a profiler
  std::string file = MakeFile();
  struct Case {
    const char* name;
    Console console;
    Session session;
  };
  const Case cases[] = {
      {"door side, console on a pipe", Console::Pipe, Session::Local},
      {"door side, console on a pty", Console::Pty, Session::Local},
      {"door side, console nowhere", Console::Nowhere, Session::Local},
      {"internal UART driver, pipe", Console::Pipe, Session::Internal},
      {"FOSSIL driver, pipe", Console::Pipe, Session::Fossil},
  };
  std::printf("door_page_bench: a 2 MB text file paged non-stop without a socket, best of %d\n",
              runs);
  for (const Case& c : cases) {
    if (only && &c != &cases[only - 1]) continue;
    double best = 0;
    for (int i = 0; i < runs; i++) best = std::max(best, PageOnce(file, c.console, c.session));
    std::printf("  %-30s: %7.1f MB/s\n", c.name, best);
  }
  return 0;
}
