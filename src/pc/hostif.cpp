#include "pc/hostif.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "pc/clock.h"
#include "pc/crt.h"

namespace {
// Ends that do nothing, so the PC runs before a host is installed.
struct QuietClock : HostClock {
  // The answer stays at the DateTime defaults, midnight on 1 January 1995, so HostMsToNextSecond
  // gives 1000 at each call under this clock.
  void Now(DateTime& t) override { t = DateTime(); }
  uint64_t Millis() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // The descriptors are ignored, so input does not shorten this wait; it lasts the full ms.
  void WaitFds(const int*, int, uint32_t ms) override { Sleep(ms); }
};
struct QuietConsole : HostConsole {
  void PollKeys() override {}
  void Present(bool) override {}
};
struct NoProcesses : HostProcesses {
  std::vector<std::string> Environment() override { return {}; }
  std::string ProgramPath() override { return std::string(); }
  uint16_t Run(const HostExec&) override { return 2; }
  void EndRunning() override {}
};
QuietClock quietClock;
QuietConsole quietConsole;
HostFiles noFiles;
NoProcesses noProcesses;

HostLine* NoLine(int) { return nullptr; }
// Indexed directly by port number 1 to 4; slot 0 stays null.
HostLine* lines[5] = {};
}  // namespace

HostClock* TheClock = &quietClock;
HostConsole* TheConsole = &quietConsole;
HostFiles* TheFiles = &noFiles;
HostProcesses* TheProcesses = &noProcesses;
HostLine* (*HostLineFactory)(int port) = NoLine;
HostLine* ActiveLine = nullptr;
// Starts null, unlike HostLineFactory with its NoLine default, so test it before calling.
bool (*HostLineFromHandle)(int port, int fd, bool telnet) = nullptr;

HostLine* HostLineFor(int port) {
  if (port < 1 || port > 4) return nullptr;
  // A null from the factory is not remembered: the next request for that port asks again, so a
  // line configured later is still found.
  if (!lines[port]) lines[port] = HostLineFactory(port);
  return lines[port];
}

void SetHost(HostClock* clock, HostConsole* console) {
  if (clock) TheClock = clock;
  if (console) TheConsole = console;
  // The old lines are dropped without Close or Flush, and the factory is asked afresh for each
  // port. ActiveLine must go too, or HostWait would keep pushing and polling a line of the
  // previous host.
  for (auto& l : lines) l = nullptr;
  ActiveLine = nullptr;
}

std::string HostVariable(std::string_view name) {
  // The '=' must sit right after the name, so PATH matches "PATH=/bin" and returns "/bin", but not
  // "PATHS=x". Case counts, the first match wins, and "PATH=" gives the same empty string as an
  // unset variable.
  for (const std::string& e : TheProcesses->Environment())
    if (e.size() > name.size() && e[name.size()] == '=' && e.starts_with(name))
      return e.substr(name.size() + 1);
  return std::string();
}

// A host without files: no drive is mapped and nothing is found.
std::string HostFiles::DriveRoot(char) { return std::string(); }
char HostFiles::CurrentDrive() { return 'C'; }
int HostFiles::SetDrive(char) { return 15; }
int HostFiles::CurrentDir(char, std::string&) { return 15; }
int HostFiles::ChangeDir(std::string_view) { return 3; }
std::string HostFiles::DosForm(const std::string&) { return std::string(); }
int HostFiles::Resolve(std::string_view, std::string&) { return 15; }
void HostFiles::Forget() {}
HostError HostFiles::Stat(const std::string&, HostEntry&) { return HostError::Missing; }
HostError HostFiles::Open(const std::string&, HostAccess, int& file, HostEntry&) {
  file = -1;
  return HostError::Missing;
}
HostError HostFiles::ResolveOpen(std::string_view, HostAccess, int& file, HostEntry&) {
  file = -1;
  return HostError::BadPath;
}
HostError HostFiles::Create(const std::string&, bool, int& file) {
  file = -1;
  return HostError::BadPath;
}
void HostFiles::Close(int) {}
HostError HostFiles::Read(int, void*, size_t, size_t& done) {
  done = 0;
  return HostError::Denied;
}
HostError HostFiles::Write(int, const void*, size_t, size_t& done) {
  done = 0;
  return HostError::Denied;
}
HostError HostFiles::Seek(int, int64_t, uint8_t, uint64_t&) { return HostError::Denied; }
HostError HostFiles::Truncate(int) { return HostError::Denied; }
HostError HostFiles::FileStat(int, HostEntry&) { return HostError::Denied; }
HostError HostFiles::Duplicate(int, int& copy) {
  copy = -1;
  return HostError::TooMany;
}
HostError HostFiles::Lock(int, HostLock, uint64_t, uint64_t, uint32_t) {
  return HostError::NoLocks;
}
bool HostFiles::LockedByOther(int, uint64_t, uint64_t) { return false; }
HostError HostFiles::Remove(const std::string&) { return HostError::Missing; }
HostError HostFiles::MakeDir(const std::string&) { return HostError::BadPath; }
HostError HostFiles::SetWritable(const std::string&, bool) { return HostError::Missing; }
int64_t HostFiles::FreeBytes(const std::string&) { return -1; }
uint32_t HostFiles::OpenListing(const std::string&) { return 0; }
bool HostFiles::ListingKept(uint32_t) { return false; }
bool HostFiles::NextListed(uint32_t, uint64_t, std::string&, uint64_t&) { return false; }
uint64_t HostFiles::PlaceOf(uint32_t, const std::string&) { return 0; }
void HostFiles::TraceLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

void HostConsole::Notice(const char* text) { std::fprintf(stderr, "zipglass: %s\n", text); }

void HostIdle(uint32_t ms) { ClockIdle(ms); }

void HostWait(uint32_t ms) {
  TheConsole->Present(true);
  if (ActiveLine) {
    ActiveLine->Push();
    int hint = ActiveLine->WaitHintMs();
    // The hint can only shorten the wait: with ms 100, a hint of 20 gives 20, while 500 or -1
    // leaves 100.
    if (hint >= 0 && static_cast<uint32_t>(hint) < ms) ms = static_cast<uint32_t>(hint);
  }
  int fds[2];
  int n = 0;
  // An end without a descriptor reports a negative number and is left out; with n at 0 only the
  // time limit ends the wait.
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
  // Hundredths from 0 to 99 give 1000 down to 10, so the result is never 0; 37 gives 630.
  return 1000u - t.hundredths * 10u;
}

void HostShutdown() {
  // The console goes first because Flush returns only once a line's bytes are out, which may take
  // a while.
  TheConsole->Shutdown();
  for (auto& l : lines)
    if (l) l->Flush();
}
