#include "pc/hostif.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "pc/clock.h"
#include "pc/crt.h"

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

HostLine* NoLine(int) { return nullptr; }
HostLine* lines[5] = {};
}  // namespace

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
  ConsoleMirroring = 0;
}

void HostConsole::Notice(const char* text) { std::fprintf(stderr, "zipglass: %s\n", text); }

void HostIdle(uint32_t ms) { ClockIdle(ms); }

void HostWait(uint32_t ms) {
  TheConsole->Present(true);
  if (ActiveLine) {
    ActiveLine->Push();
    int hint = ActiveLine->WaitHintMs();
    if (hint >= 0 && static_cast<uint32_t>(hint) < ms) ms = static_cast<uint32_t>(hint);
  }
  int fds[2];
  int n = 0;
  if (TheConsole->PollFd() >= 0) fds[n++] = TheConsole->PollFd();
  if (ActiveLine && ActiveLine->PollFd() >= 0) fds[n++] = ActiveLine->PollFd();
  TheClock->WaitFds(fds, n, ms);
  TheConsole->PollKeysAfterWait();
  // Every wait of the program comes here, and a lost console's ends it.
  ConsoleLostCheck();
}

uint32_t HostMsToNextSecond() {
  DateTime t;
  TheClock->Now(t);
  return 1000u - t.hundredths * 10u;
}

void HostShutdown() {
  TheConsole->Shutdown();
  for (auto& l : lines)
    if (l) l->Flush();
}
