/*
 * Replaces the PC's host side with objects that tests steer directly. ResetTestPc installs them
 * and has to run before a test uses the Test pointers, which are null until then. Keys and line
 * bytes with a due time reach the door only when it polls after the virtual clock has got there.
 * The rest reads the screen back, handles files and temporary directories, and runs code in forked
 * children that report through a pipe.
 */
#include "fakes.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "resets.h"

FakeClock* TestClock = nullptr;
ScriptedConsole* TestConsole = nullptr;
MemoryLine* TestLine = nullptr;

namespace {
int DaysInMonth(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return d[m - 1];
}
HostLine* TestLineFactory(int) { return TestLine; }
int reportFd = -1;  // the pipe to the parent, in a child of RunChild
}  // namespace

// Takes the time since midnight of the start day, then steps the date one day at a time. From
// 14:00 on 12 February, ten virtual hours make a total of 86400000 ms: one day and no rest, so
// 00:00 on the 13th.
void FakeClock::Now(DateTime& t) {
  t = start;
  uint64_t total = ms + start.hundredths * 10ull +
                   1000ull * (start.second + 60ull * (start.minute + 60ull * start.hour));
  uint64_t days = total / 86400000ull;
  uint64_t inDay = total % 86400000ull;
  t.hour = static_cast<uint8_t>(inDay / 3600000);
  t.minute = static_cast<uint8_t>(inDay / 60000 % 60);
  t.second = static_cast<uint8_t>(inDay / 1000 % 60);
  t.hundredths = static_cast<uint8_t>(inDay / 10 % 100);
  for (uint64_t i = 0; i < days; i++) {
    t.dayOfWeek = static_cast<uint8_t>((t.dayOfWeek + 1) % 7);
    if (++t.day > DaysInMonth(t.year, t.month)) {
      t.day = 1;
      if (++t.month > 12) {
        t.month = 1;
        t.year++;
      }
    }
  }
}

// The date stays, but the millisecond count restarts, so keys and bytes already queued are now
// measured from this new zero.
void FakeClock::SetTime(int hour, int minute, int second, int hundredths) {
  start.hour = static_cast<uint8_t>(hour);
  start.minute = static_cast<uint8_t>(minute);
  start.second = static_cast<uint8_t>(second);
  start.hundredths = static_cast<uint8_t>(hundredths);
  ms = 0;
}

// Looks only at the front key, so keys must be queued in order of due time; a later one in front
// holds back those behind it.
void ScriptedConsole::PollKeys() {
  while (!keys.empty() && keys.front().atMs <= TheClock->Millis()) {
    KeyboardPush(keys.front().ascii, keys.front().scan);
    keys.pop_front();
  }
}

void ScriptedConsole::Type(const std::string& s, uint64_t atMs) {
  for (unsigned char c : s) keys.push_back({atMs, c, 0});
}

bool MemoryLine::Readable() {
  while (!timed.empty() && timed.front().first <= TheClock->Millis()) {
    in.push_back(timed.front().second);
    timed.pop_front();
  }
  return !in.empty();
}

int MemoryLine::ReadByte() {
  if (!Readable()) return -1;
  int b = in.front();
  in.pop_front();
  return b;
}

// A time of 0 skips the timed queue, so these bytes are read before timed ones that have not yet
// been moved over.
void MemoryLine::Send(const std::string& s, uint64_t atMs) {
  for (unsigned char c : s) {
    if (atMs == 0)
      in.push_back(c);
    else
      timed.emplace_back(atMs, c);
  }
}

void ResetTestPc() {
  static FakeClock clock;
  static ScriptedConsole console;
  static MemoryLine line;
  clock = FakeClock();
  clock.start.year = 1995;
  clock.start.month = 2;
  clock.start.day = 12;
  clock.start.dayOfWeek = 0;
  clock.SetTime(14, 0, 0);
  console = ScriptedConsole();
  line = MemoryLine();
  TestClock = &clock;
  TestConsole = &console;
  TestLine = &line;
  // The host goes in before the resets, because ResetDoorRecords reads the session's start time
  // from the clock.
  SetHost(&clock, &console);
  HostLineFactory = TestLineFactory;
  PcReset();
  ResetDoorRecords();
}

std::string ScreenRow(int row) {
  const uint8_t* s = TextScreen() + (row - 1) * ScreenColumns * 2;
  std::string r;
  for (int c = 0; c < ScreenColumns; c++) r.push_back(static_cast<char>(s[c * 2]));
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

std::string ScreenText() {
  std::string r;
  for (int row = 1; row <= ScreenRowsMax; row++) r += ScreenRow(row) + "\n";
  return r;
}

uint8_t ScreenAttr(int col, int row) {
  return TextScreen()[((row - 1) * ScreenColumns + col - 1) * 2 + 1];
}

namespace {
// Directories a test process made, removed when that process ends; a forked
// child that runs exit handlers leaves its parent's directories alone.
std::vector<std::string> madeDirs;
pid_t madeBy = 0;

void RemoveMadeDirs() {
  if (getpid() != madeBy) return;
  for (const std::string& d : madeDirs) std::filesystem::remove_all(d);
}
}  // namespace

std::string MakeTempDir() {
  // No dot before the random part: the door takes a name holding ".TXT",
  // ".DOC" or ".ANS" anywhere for a text file, and mkdtemp can spell those.
  char tmpl[] = "/tmp/zgtest-XXXXXX";
  char* d = mkdtemp(tmpl);
  if (!d) return std::string();
  // A forked child inherits both the list and the exit handler. It drops the list, since those
  // directories are its parent's, and does not register the handler twice.
  if (madeBy != getpid()) {
    madeDirs.clear();
    if (madeBy == 0) atexit(RemoveMadeDirs);
    madeBy = getpid();
  }
  madeDirs.push_back(d);
  return std::string(d);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::string WithoutCsi(const std::string& bytes) {
  std::string r;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Leaves i on the final letter, which the loop's own step then passes. A sequence cut off by
      // the end of the bytes is dropped.
      i += 2;
      while (i < bytes.size() && !isalpha(static_cast<unsigned char>(bytes[i]))) i++;
      continue;
    }
    r += bytes[i];
  }
  return r;
}

ChildRun RunChild(const std::function<void()>& child) {
  ChildRun run;
  int fds[2];
  // Close-on-exec: programs the child starts must not hold the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    reportFd = fds[1];
    child();
    _exit(97);
  }
  // Otherwise the parent's own write end would keep the pipe open and the read loop would never
  // see its end.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    ADD_FAILURE() << "fork failed";
    return run;
  }
  char buf[4096];
  ssize_t n;
  // Drained before the wait, since a child reporting more than a pipe holds would block and never
  // exit.
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) run.report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  pid_t got;
  while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
  return run;
}

void Report(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(reportFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool ProcessRuns(int pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself hold such a pair, so the last one counts; the state
  // follows it, as S in "12 (sh) S 1". An ended pid has no file, which reads as empty.
  size_t paren = stat.rfind(") ");
  return paren != std::string::npos && stat[paren + 2] != 'Z';
}

std::vector<int> PidsIn(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::vector<int> pids;
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}
