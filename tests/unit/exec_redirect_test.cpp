// Starting host programs from the door: the memory block around the run, the
// INT 29h hook that keeps the child's output on the local console, and the
// command tail handed over as arguments without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/exec.h"
#include "fakes.h"
#include "host/proc.h"
#include "host/terminal.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/memory.h"

namespace {

std::string captured;
void RecordingInt29(Regs& r) { captured.push_back(static_cast<char>(r.al())); }

// What a program that watches INT 21h sees of each load and execute: the
// path, the tail's length byte and its text up to the CR.
struct LoadSeen {
  std::string path, tail;
  uint8_t length = 0;
};
std::vector<LoadSeen> loads;
FarPtr dosVector;
void WatchingInt21(Regs& r) {
  if (r.ax == 0x4B00) {
    LoadSeen l;
    l.path = reinterpret_cast<const char*>(MemAt(r.ds, r.dx));
    const uint8_t* block = MemAt(r.es, r.bx);
    const uint8_t* tail = MemAt(block[4] | (block[5] << 8), block[2] | (block[3] << 8));
    l.length = tail[0];
    for (const uint8_t* c = tail + 1; *c != '\r'; c++) l.tail.push_back(static_cast<char>(*c));
    loads.push_back(l);
  }
  HandlerAt(dosVector)(r);
}

int watchCalls = 0;
void EndOnTheFifthLook() {
  if (++watchCalls == 5) DosEndChild();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Exec : public ::testing::Test {
 protected:
  std::string dir_;
  void SetUp() override {
    ResetTestPc();
    captured.clear();
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(Exec, ResizeProgramBlockCountsParagraphsFromThePsp) {
  struct Case {
    FarPtr end;
    uint16_t paragraphs;
  } cases[] = {
      {{0x2000, 0}, static_cast<uint16_t>(0x2000 - PspSegment)},
      {{0x2000, 1}, static_cast<uint16_t>(0x2000 - PspSegment + 1)},
      {{0x2000, 15}, static_cast<uint16_t>(0x2000 - PspSegment + 1)},
  };
  for (const auto& c : cases) {
    ResizeProgramBlock(c.end);
    EXPECT_EQ(DosBlockSize(PspSegment), c.paragraphs);
    EXPECT_EQ(HeapEnd, c.end);
  }
  // Beyond the end of memory DOS refuses, and nothing changes.
  FarPtr before = HeapEnd;
  uint16_t size = DosBlockSize(PspSegment);
  ResizeProgramBlock({0xB000, 0});
  EXPECT_EQ(HeapEnd, before);
  EXPECT_EQ(DosBlockSize(PspSegment), size);
}

TEST_F(Exec, ChildOutputReachesTheLocalWindowOnly) {
  std::string prog = Script("talk", "printf 'abc\\r\\n'; printf 'def\\033[2J' >&2\n");
  SetIntVec(0x29, PlaceHandler(RecordingInt29));
  FarPtr limit = HeapEnd;
  Window(1, 5, 80, 10);
  GotoXY(1, 1);
  TextColor(14);
  TextBackground(1);
  ExecRedirected(prog, "");
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(ScreenRow(5), "abc");
  EXPECT_EQ(ScreenRow(6).substr(0, 4), "def\x1b");  // an escape is only a glyph here
  EXPECT_EQ(ScreenAttr(1, 5), 0x1E);
  EXPECT_EQ(TestLine->out, "");
  EXPECT_EQ(captured, "");  // the hook, not the handler before it, wrote the text
  EXPECT_EQ(GetIntVec(0x29), PlaceHandler(RecordingInt29));
  EXPECT_EQ(HeapEnd, limit);
  EXPECT_EQ(DosBlockSize(PspSegment), static_cast<uint16_t>(limit.seg - PspSegment));
}

TEST_F(Exec, PlainStartWritesThroughWhateverInt29Holds) {
  std::string prog = Script("talk", "printf 'xy\\n'\n");
  SetIntVec(0x29, PlaceHandler(RecordingInt29));
  ExecPlain(prog, "/C anything");
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(captured, "xy\n");
  EXPECT_EQ(TestLine->out, "");
}

TEST_F(Exec, HookKeepsTheRegistersAndTheCharacter) {
  Regs r;
  r.ax = 0x0E41;
  r.bx = 1, r.cx = 2, r.dx = 3, r.si = 4, r.di = 5, r.bp = 6, r.ds = 7, r.es = 8;
  Regs before = r;
  ConsoleOutputHook(r);
  EXPECT_EQ(ConsoleOutputChar, 'A');
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  EXPECT_EQ(ScreenRow(1), "A");
}

TEST_F(Exec, ProgramsThatCannotStartLeaveTheirDosCode) {
  Script("plain", "exit 0\n");
  chmod((dir_ + "/plain").c_str(), 0644);
  std::filesystem::create_directory(dir_ + "/sub");
  struct Case {
    std::string path;
    uint16_t code;
  } cases[] = {
      {dir_ + "/none", 2}, {"", 2}, {dir_ + "/nodir/prog", 3}, {dir_ + "/plain", 5},
      {dir_ + "/sub", 5},
  };
  SetIntVec(0x29, PlaceHandler(RecordingInt29));
  FarPtr limit = HeapEnd;
  for (const auto& c : cases) {
    ExecRedirected(c.path, "/C x");
    EXPECT_EQ(LastDosError, c.code) << c.path;
    EXPECT_EQ(GetIntVec(0x29), PlaceHandler(RecordingInt29));
    EXPECT_EQ(HeapEnd, limit);
  }
  // A good start clears the code again.
  ExecRedirected(Script("ok", "exit 3\n"), "");
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(LastExecExitCode, 3);
}

TEST_F(Exec, TailBecomesArgumentsWithoutAShell) {
  std::string prog = Script("args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  ExecRedirected(prog, "  a  b;touch " + dir_ + "/pwned $(id) `id` \"q r\" >f |x\r");
  EXPECT_EQ(ScreenRow(1), "[a][b;touch][" + dir_ + "/pwned][$(id)][`id`][\"q][r\"][>f][|x]");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/pwned"));
  EXPECT_FALSE(std::filesystem::exists("f"));
}

// A host program takes its path, its tail and the environment whole, well
// past the 79, 126 and 255 characters of DOS.
TEST_F(Exec, HostProgramGetsPathTailAndEnvironmentWhole) {
  std::string sub = dir_ + "/" + std::string(200, 'd');
  std::filesystem::create_directory(sub);
  std::string prog = Script(sub.substr(dir_.size() + 1) + "/p",
                            "printf '%s|%s|%s' \"$1\" \"$2\" \"${#ZG_LONG}\" >\"$0.out\"\n");
  std::string word1 = std::string(150, 'x') + "1", word2 = std::string(150, 'y') + "2";
  setenv("ZG_LONG", std::string(600, 'v').c_str(), 1);
  DosReset();  // the environment as the door starts with it
  unsetenv("ZG_LONG");
  EXPECT_EQ(GetEnvNoCase("ZG_LONG").Length(), 255);  // the door's own view stays a DOS text
  ExecRedirected(prog, word1 + " " + word2);
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(LastExecHostPath, prog);
  EXPECT_EQ(LastExecArgs, (std::vector<std::string>{word1, word2}));
  EXPECT_EQ(ReadFile(prog + ".out"), word1 + "|" + word2 + "|600");
}

// The door starts every program with DOS load and execute; a tail longer
// than DOS's 126 characters carries the length byte 7Fh and runs whole to
// its CR.
TEST_F(Exec, ProgramsStartThroughLoadAndExecute) {
  std::string prog = Script("ok", "exit 0\n");
  struct Case {
    std::string tail;
    uint8_t length;
  } cases[] = {{"", 0},
               {std::string(126, 'a'), 126},
               {std::string(127, 'b'), 0x7F},
               {std::string(300, 'c'), 0x7F}};
  for (const Case& c : cases) {
    loads.clear();
    dosVector = GetIntVec(0x21);
    SetIntVec(0x21, PlaceHandler(WatchingInt21));
    ExecRedirected(prog, c.tail);
    SetIntVec(0x21, dosVector);
    EXPECT_EQ(LastDosError, 0);
    ASSERT_EQ(loads.size(), 1u) << c.tail.size();
    EXPECT_EQ(loads[0].path, prog);
    EXPECT_EQ(loads[0].length, c.length) << c.tail.size();
    EXPECT_EQ(loads[0].tail, c.tail);
  }
}

TEST_F(Exec, ChildGetsTheDoorsEnvironmentAndNothingElseOfIt) {
  SetEnv("ZG_FROM_DOOR", "door value");
  // A descriptor the door holds (the caller's line, an open file) stays out.
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 47), 47);
  close(fd);
  std::string prog =
      Script("env",
             "printf '%s|' \"$ZG_FROM_DOOR\"\n"
             "if [ -e /proc/self/fd/47 ]; then printf leaked; else printf closed; fi\n"
             "read line || printf '|eof'\n");
  ExecRedirected(prog, "");
  close(47);
  EXPECT_EQ(ScreenRow(1), "door value|closed|eof");
}

// A child that never ends but keeps talking, with a grandchild, both deaf
// to a request to stop: the watch keeps its turns while the door sleeps in
// its wait, and ending the child ends its whole process group.
TEST_F(Exec, WatchEndsAHungChildWithEverythingItStarted) {
  std::string prog = Script("hang",
                            "trap '' TERM\nsleep 60 &\necho $$ $! >\"$0.pids\"\n"
                            "while :; do echo tick; sleep 0.02; done\n");
  watchCalls = 0;
  ExecWatch = EndOnTheFifthLook;
  double cpu = CpuSeconds();
  ExecRedirected(prog, "");
  cpu = CpuSeconds() - cpu;
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(LastExecExitCode, -1);  // killed
  EXPECT_EQ(watchCalls, 5);
  std::vector<int> pids = PidsIn(prog + ".pids");
  ASSERT_EQ(pids.size(), 2u);
  for (int pid : pids) EXPECT_FALSE(ProcessRuns(pid)) << pid;
  // Half a second of watching and a second of waiting for the stop: a
  // spinning wait would have used all of it.
  EXPECT_LT(cpu, 0.3);
}

// A door killed outright (kill -9) while a child runs takes the child
// along, whether captured or the sysop's shell on the terminal, even one
// deaf to a request to stop.
TEST_F(Exec, AChildDiesWithTheDoor) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string prog = Script("deaf", "trap '' TERM\necho $$ >\"$0.pid\"\nexec sleep 60\n");
  for (bool plain : {false, true}) {
    std::filesystem::remove(prog + ".pid");
    pid_t door = fork();
    ASSERT_GE(door, 0);
    if (door == 0) {
      TerminalConsole con(slave, slave, false);
      SetHost(nullptr, &con);
      if (plain)
        ExecPlain(prog, "");
      else
        ExecRedirected(prog, "");
      _exit(0);
    }
    std::vector<int> pids;
    for (int i = 0; i < 500 && pids.empty(); ++i, usleep(10000)) pids = PidsIn(prog + ".pid");
    ASSERT_EQ(pids.size(), 1u) << plain;
    kill(door, SIGKILL);
    waitpid(door, nullptr, 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i, usleep(10000)) gone = !ProcessRuns(pids[0]);
    EXPECT_TRUE(gone) << (plain ? "the sysop's shell" : "a captured child") << " outlived the door";
    if (!gone) kill(pids[0], SIGKILL);
  }
  close(master);
  close(slave);
}

// With the sysop's terminal as the console, a plain start (the sysop's
// shell) is handed the terminal in its normal mode; a redirected one is not.
TEST_F(Exec, PlainStartGetsTheSysopsTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string seen;
  {
    TerminalConsole con(slave, slave, false);
    SetHost(nullptr, &con);
    std::string shell = Script("shell",
                               "if [ -t 0 ] && [ -t 1 ]; then printf 'tty '; fi\n"
                               "stty -a | grep -q -- ' icanon' && printf 'cooked '\n"
                               "read line; printf 'got:%s\\n' \"$line\"\n");
    std::thread typist([&] {
      usleep(300000);
      ssize_t w = write(master, "hello\n", 6);
      (void)w;
    });
    ExecPlain(shell, "");
    typist.join();
    EXPECT_EQ(LastDosError, 0);
    termios t{};
    tcgetattr(slave, &t);
    EXPECT_FALSE(t.c_lflag & ICANON) << "the door's raw mode is back";

    ExecRedirected(Script("archiver", "printf 'quiet'\n"), "/C x");
    EXPECT_EQ(ScreenRow(1), "quiet");
    SetHost(nullptr, TestConsole);
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    con.Shutdown();
  }
  close(master);
  close(slave);
  EXPECT_NE(seen.find("tty cooked "), std::string::npos) << testing::PrintToString(seen);
  EXPECT_NE(seen.find("got:hello\r\n"), std::string::npos) << testing::PrintToString(seen);
  EXPECT_EQ(ScreenText().find("got:"), std::string::npos);
}

}  // namespace
