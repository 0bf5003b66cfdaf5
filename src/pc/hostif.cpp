#include "pc/hostif.h"

#include <chrono>
#include <thread>

#include "pc/ports.h"

namespace {
// Ends that do nothing, so the PC runs before a host is installed.
struct QuietClock : HostClock {
  void Now(DateTime& t) override { t = DateTime(); }
  uint64_t Millis() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void WaitFds(const int*, int, uint32_t ms) override { Sleep(ms); }
};
struct QuietConsole : HostConsole {
  void PollKeys() override {}
  void Present(bool) override {}
};
struct NoFiles : HostFiles {
  std::string DriveRoot(char) override { return std::string(); }
  char CurrentDrive() override { return 'C'; }
  int SetDrive(char) override { return 15; }
  int CurrentDir(char, std::string&) override { return 15; }
  int ChangeDir(std::string_view) override { return 3; }
  std::string DosForm(const std::string&) override { return std::string(); }
  int Resolve(std::string_view, std::string&) override { return 15; }
  int ResolveOpen(std::string_view, int, std::string&, int& fd) override {
    fd = -1;
    return 15;
  }
  void Forget() override {}
};
struct NoProcesses : HostProcesses {
  uint16_t Run(const HostExec&) override { return 2; }
  void EndRunning() override {}
};
QuietClock quietClock;
QuietConsole quietConsole;
NoFiles noFiles;
NoProcesses noProcesses;

// The wait of an empty status read past the threshold: long enough that the
// wakeups of a loop that never gives up its time cost well under a
// thousandth of a core; keys and caller's bytes end it at once.
constexpr uint32_t IdleWaitMs = 50;

HostLine* NoLine(int) { return nullptr; }
HostLine* lines[5] = {};
}  // namespace

int32_t HostPollsBeforeIdle = HostIdleThreshold;
int ConsoleMirroring = 0;
HostClock* TheClock = &quietClock;
HostConsole* TheConsole = &quietConsole;
HostFiles* TheFiles = &noFiles;
HostProcesses* TheProcesses = &noProcesses;
HostLine* (*HostLineFactory)(int port) = NoLine;
HostLine* ActiveLine = nullptr;
bool (*HostLineFromHandle)(int port, int fd, bool telnet) = nullptr;

HostLine* HostLineFor(int port) {
  if (port < 1 || port > 4) return nullptr;
  if (!lines[port]) lines[port] = HostLineFactory(port);
  return lines[port];
}

void SetHost(HostClock* clock, HostConsole* console) {
  if (clock) TheClock = clock;
  if (console) TheConsole = console;
  for (auto& l : lines) l = nullptr;
  ActiveLine = nullptr;
  HostPollsBeforeIdle = HostIdleThreshold;
  ConsoleMirroring = 0;
}

namespace {
void IdleWait(uint32_t ms) {
  TheConsole->Present(true);
  if (ActiveLine) ActiveLine->Push();
  int fds[2];
  int n = 0;
  if (TheConsole->PollFd() >= 0) fds[n++] = TheConsole->PollFd();
  if (ActiveLine && ActiveLine->PollFd() >= 0) fds[n++] = ActiveLine->PollFd();
  TheClock->WaitFds(fds, n, ms);
  TheConsole->PollKeysAfterWait();
  PortsPoll();
}
}  // namespace

void HostIdle(uint32_t ms) {
  HostPollsBeforeIdle = HostIdleThreshold;
  IdleWait(ms);
}

void HostIdleAfterEmptyPolls() {
  // Set before the wait: every further empty read waits as well, until a
  // key or a caller's byte starts the count again, one taken in this very
  // wait included. The reads of the wait itself do not wait again.
  static bool waiting = false;
  if (waiting) return;
  waiting = true;
  HostPollsBeforeIdle = 0;
  IdleWait(IdleWaitMs);
  waiting = false;
}

void HostShutdown() {
  TheConsole->Shutdown();
  for (auto& l : lines)
    if (l) l->Flush();
}
