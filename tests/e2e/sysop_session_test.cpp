// The sysop at the console while a caller is on the line: the real program in
// a tmux pane (the sysop's terminal, read back as a screen) and a caller on a
// loopback socket whose terminal answers the RIP query. Alt-H, Alt-C and
// Alt-D are typed in the pane; the caller stays connected throughout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Sh(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The sysop's terminal: a tmux pane on a server of the test's own.
struct Console {
  std::string socket;
  std::string Tmux(const std::string& args) const {
    return Sh("tmux -S '" + socket + "' " + args + " 2>/dev/null");
  }
  std::string Screen() const { return Tmux("capture-pane -p -t door"); }
  // The rows above the status line.
  std::string Body() const {
    std::string s = Screen();
    size_t at = 0;
    for (int row = 0; row < 23 && at != std::string::npos; row++) at = s.find('\n', at + 1);
    return s.substr(0, at);
  }
  void Keys(const std::string& keys) const { Tmux("send-keys -t door " + keys); }
  // The terminal device of the pane, and the pid of the program started in it.
  std::string Tty() const {
    std::string t = Tmux("display -p -t door '#{pane_tty}'");
    return t.substr(0, t.find('\n'));
  }
  int PanePid() const { return std::atoi(Tmux("display -p -t door '#{pane_pid}'").c_str()); }
  // The sysop's terminal hangs up, as when an SSH session drops.
  void HangUp() const { Tmux("kill-server"); }
  bool WaitFor(const std::string& text, int seconds = 30) const {
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Screen().find(text) == std::string::npos) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // The picture above the status line once it shows text and has stopped
  // changing: the pane lags the caller's line.
  std::string SettledBody(const std::string& text) const {
    if (!WaitFor(text)) return Screen();
    std::string last = Body();
    for (int i = 0; i < 100; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::string now = Body();
      if (now == last) break;
      last = now;
    }
    return last;
  }
};

// The caller's end of the line: everything received so far. Its terminal
// speaks RIPscrip: the query is answered at once.
struct Caller : LoopbackCaller {
  bool answered = false;

  // Nothing of text arrives for ms.
  bool Quiet(const std::string& text, size_t from, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) ReadSome(20);
    return got.find(text, from) == std::string::npos;
  }

 protected:
  void Received() override {
    if (!answered && got.find("\x1b[!") != std::string::npos) {
      answered = true;
      Send("RIPSCRIP015400");
    }
  }
};

class SysopSession : public ::testing::Test {
 protected:
  std::string t;
  Console sysop;
  Caller caller;

  void SetUp() override {
    for (const char* tool : {"zip", "unzip", "tmux"})
      if (system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
        GTEST_SKIP() << tool << " is not installed";
    t = MakeTempDir();
    sysop.socket = t + "/tmux.sock";
    ASSERT_EQ(mkdir((t + "/NODE1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t + "/WORK").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((t + "/DROP").c_str(), 0755), 0);
    WriteFile(t + "/README.TXT", "Readme\r\n");
    std::string pages;
    for (int i = 0; i < 60; i++) pages += "Line " + std::to_string(i) + "\r\n";
    WriteFile(t + "/PAGES.TXT", pages);
    ASSERT_EQ(
        system(("cd '" + t + "' && zip -q DEMO.ZIP README.TXT PAGES.TXT && rm *.TXT").c_str()), 0);
    WriteFile(t + "/DROP/door.sys",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    WriteFile(t + "/ZG.CTL",
              "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY WORK\r\n");
  }
  void TearDown() override {
    caller.HangUp();
    if (!sysop.socket.empty()) sysop.Tmux("kill-server");
    if (!t.empty()) std::filesystem::remove_all(t);
  }

  // Starts the door in the pane with the caller on COM2; extra is put in
  // front of the door's environment.
  void Start(const std::string& extra) {
    int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    std::string bin = ZG_BINARY_DIR;
    WriteFile(
        t + "/run.sh",
        "cd '" + t +
            "' || exit 120\ntrap : HUP\nunset COMSPEC\nexport SHELL=/bin/sh ZIPGLASS_DRIVE_D='" +
            bin + "' ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port) + " " + extra +
            "\n'" + bin +
            "/zipglass' /TZG.CTL /FDEMO.ZIP /DNODE1 '/PDROP\\'\n"
            // Whole when it appears: the test reads it as soon as it exists;
            // the script outlives its terminal's hang-up to write it.
            "echo $? > rc.new && mv rc.new rc\n");
    sysop.Tmux("new-session -d -s door -x 80 -y 25 'sh " + t + "/run.sh'");
    caller.fd = ConnectWithin(port, 20);
    ASSERT_GE(caller.fd, 0);
    ASSERT_TRUE(caller.WaitFor("to View? ")) << caller.got;
  }

  // The sysop's screen is ZIPGLASS_CONSOLE, a pane in which a program of
  // its own runs; the door is started outside it, in a session of its own,
  // as a board with its line on a socket would start it.
  pid_t StartOnConsole() {
    sysop.Tmux("new-session -d -s door -x 80 -y 25 'echo $$ > " + t +
               "/pane.pid; exec sleep 100000'");
    auto end = Clock::now() + std::chrono::seconds(10);
    while (PidsIn(t + "/pane.pid").empty() && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string tty = sysop.Tty();
    int port = FreeLoopbackPort();
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      if (chdir(t.c_str()) != 0) _exit(120);
      int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; fd++) dup2(null, fd);
      std::string bin = ZG_BINARY_DIR;
      setenv("ZIPGLASS_CONSOLE", tty.c_str(), 1);
      setenv("ZIPGLASS_DRIVE_D", bin.c_str(), 1);
      setenv("ZIPGLASS_COM2", ("tcp-listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
      setenv("SHELL", "/bin/sh", 1);
      unsetenv("COMSPEC");
      std::string door = bin + "/zipglass";
      execl(door.c_str(), door.c_str(), "/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\",
            static_cast<char*>(nullptr));
      _exit(121);
    }
    caller.fd = ConnectWithin(port, 20);
    EXPECT_GE(caller.fd, 0);
    EXPECT_TRUE(caller.WaitFor("to View? ")) << caller.got;
    return pid;
  }

  // Alt-D: the shell runs on the sysop's terminal; the caller hears nothing
  // of it and is still there afterwards.
  void DropToTheShell(const std::string& kind, const std::function<void()>& inShell) {
    size_t at = caller.got.size();
    sysop.Keys("M-d");
    ASSERT_TRUE(caller.WaitFor("Sysop dropping to Dos, please stand-by....", at));
    ASSERT_TRUE(sysop.WaitFor(" bytes " + kind)) << sysop.Screen();
    EXPECT_NE(sysop.Screen().find("Type EXIT to Return to ZIPGLASS 1.0"), std::string::npos);
    // Typed again until the shell, started after a pause, has taken it.
    auto end = Clock::now() + std::chrono::seconds(30);
    while (!sysop.WaitFor("SHELL-42", 3) && Clock::now() < end)
      sysop.Keys("'echo SHELL-$((6*7))' Enter");
    ASSERT_NE(sysop.Screen().find("SHELL-42"), std::string::npos) << sysop.Screen();
    // CLS cleared the screen: the shell's bar is its first row, and nothing
    // of the door's picture from before is painted back over the shell.
    std::string shown = sysop.Screen();
    EXPECT_EQ(shown.substr(0, shown.find('\n')).find("ZIPGLASS 1.0"), size_t(28)) << shown;
    EXPECT_EQ(shown.find("Allocated"), std::string::npos) << shown;
    inShell();
    sysop.Keys("exit Enter");
    ASSERT_TRUE(caller.WaitFor("Sysop Has returned....", at)) << caller.got.substr(at);
    EXPECT_EQ(caller.got.find("SHELL-", at), std::string::npos);
    EXPECT_FALSE(caller.closed);
  }

  // Types the command in the shell until its answer, which starts with
  // marker and a digit, shows; the number after the marker.
  long InShell(const std::string& command, const std::string& marker) {
    auto end = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      std::string shown = sysop.Screen();
      for (size_t at = shown.find(marker); at != std::string::npos; at = shown.find(marker, at + 1))
        if (isdigit(static_cast<unsigned char>(shown[at + marker.size()])))
          return std::atol(shown.c_str() + at + marker.size());
      if (Clock::now() > end) return -1;
      sysop.Keys("'" + command + "' Enter");
      sysop.WaitFor(marker + "1", 1);  // digits show by the next look
    }
  }

  // The door's process: the program named zipglass under pid.
  static int DoorUnder(int pid) {
    std::string comm = ReadFile("/proc/" + std::to_string(pid) + "/comm");
    if (comm == "zipglass\n") return pid;
    for (int child :
         PidsIn("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"))
      if (int door = DoorUnder(child)) return door;
    return 0;
  }

  // Alt-D, and in the shell two background jobs, one deaf to hang-ups: the
  // shell's pid and theirs.
  void EnterShellWithJobs(std::vector<int>& pids) {
    size_t at = caller.got.size();
    sysop.Keys("M-d");
    ASSERT_TRUE(caller.WaitFor("Sysop dropping to Dos, please stand-by....", at));
    pids.push_back(static_cast<int>(InShell("echo SHELL-PID-$$", "SHELL-PID-")));
    pids.push_back(static_cast<int>(InShell("sleep 300 & echo JOB-PID-$!", "JOB-PID-")));
    pids.push_back(static_cast<int>(
        InShell("(trap \"\" HUP; exec sleep 301) & echo DEAF-PID-$!", "DEAF-PID-")));
    for (int pid : pids) ASSERT_GT(pid, 1) << sysop.Screen();
  }

  // After the door's end: nothing of the caller's is left on the node, and
  // none of the processes runs.
  void ExpectTheNodeClean(const std::vector<int>& pids) {
    EXPECT_TRUE(std::filesystem::is_empty(t + "/NODE1"));
    EXPECT_TRUE(std::filesystem::is_empty(t + "/WORK"));
    EXPECT_FALSE(std::filesystem::exists(t + "/INUSE.FLG"));
    EXPECT_FALSE(std::filesystem::exists(t + "/SWAP.$$$"));
    auto end = Clock::now() + std::chrono::seconds(5);
    for (int pid : pids) {
      while (ProcessRuns(pid) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(ProcessRuns(pid)) << pid;
    }
  }

  // The caller leaves the browser; the door ends normally.
  void Leave() {
    caller.Send("Q\r");
    caller.WaitFor("\x01never sent\x01");
    EXPECT_TRUE(caller.closed);
    auto end = Clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(t + "/rc") && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(t + "/rc"), "0\n");
  }
};

TEST_F(SysopSession, HelpChatAndTheShellWhileTheCallerWaits) {
  Start("");
  // The caller's terminal answered the RIP query.
  EXPECT_NE(caller.got.find("!|1K|w0000270O12|#|#|#"), std::string::npos);
  std::string screen = sysop.SettledBody("Total Size (DEMO.ZIP)");

  // Alt-H: the box for the sysop, two lines for the caller; the caller's
  // key does not end it, the sysop's does.
  size_t at = caller.got.size();
  sysop.Keys("M-h");
  ASSERT_TRUE(sysop.WaitFor("Quorvane Hot-Key Help Info")) << sysop.Screen();
  EXPECT_NE(sysop.Screen().find("ALT-D:  Drop To Dos"), std::string::npos);
  ASSERT_TRUE(caller.WaitFor("Sysop using system, please stand-by....", at));
  caller.Send("\x01");  // a key the prompt ignores
  EXPECT_TRUE(caller.Quiet("Sysop Finished..", at, 500));
  EXPECT_NE(sysop.Screen().find("- Any key to continue -"), std::string::npos);
  sysop.Keys("k");
  ASSERT_TRUE(caller.WaitFor("Sysop Finished..\r\n", at));
  EXPECT_EQ(caller.got.find("Quorvane", at), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sysop.SettledBody("Total Size (DEMO.ZIP)"), screen);

  // Alt-C: both sides type, both sides see it, ESC from the caller ends it.
  screen = sysop.Body();
  at = caller.got.size();
  sysop.Keys("M-c");
  ASSERT_TRUE(caller.WaitFor("Chat mode enabled. ESC exits.\r\n", at));
  ASSERT_TRUE(caller.WaitFor("Hello, JOHN\r\n", at));
  sysop.Keys("'from the sysop' Enter");
  ASSERT_TRUE(caller.WaitFor("from the sysop\r\n", at)) << caller.got.substr(at);
  caller.Send(std::string(70, 'c') + " wrapped\r");
  ASSERT_TRUE(caller.WaitFor("\x1b[33m" + std::string(70, 'c') + " wr", at))
      << caller.got.substr(at);
  ASSERT_TRUE(caller.WaitFor("\r\nwrapped\r\n", at)) << caller.got.substr(at);
  ASSERT_TRUE(sysop.WaitFor("\nwrapped")) << sysop.Screen();
  EXPECT_NE(sysop.Screen().find("from the sysop"), std::string::npos);
  caller.Send("\x1b");
  ASSERT_TRUE(caller.WaitFor("  Chat mode ended ...\r\n", at));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sysop.SettledBody("Total Size (DEMO.ZIP)"), screen);

  // Alt-D: swapped to EMS.
  DropToTheShell("in EMS", [] {});
  EXPECT_FALSE(std::filesystem::exists(t + "/SWAP.$$$"));
  Leave();
  EXPECT_NE(ReadFile(t + "/Zipglass.log").find(", Video:RIP"), std::string::npos);
}

TEST_F(SysopSession, WithoutEmsTheShellSwapsToDisk) {
  Start("ZIPGLASS_EMS=off");
  DropToTheShell("on disk", [&] { EXPECT_TRUE(std::filesystem::exists(t + "/SWAP.$$$")); });
  EXPECT_FALSE(std::filesystem::exists(t + "/SWAP.$$$"));
  Leave();
}

// A paste from the caller is read as fast as it comes: at 50 keys a second
// these 5,000 would take 100 s, past the caller's patience for the end.
TEST_F(SysopSession, ACallersPasteIsReadAtOnce) {
  Start("");
  size_t at = caller.got.size();
  caller.Send(std::string(5000, 'x') + "\r");
  // The listing again, with the prompt's field.
  ASSERT_TRUE(caller.WaitFor("\x1b[20;19f\x1b[0;30m\x1b[47m", at)) << caller.got.substr(at);
  EXPECT_TRUE(sysop.WaitFor("Alt-H=Help")) << sysop.Screen();
  Leave();
}

// However the shell ends, a kill included, the door has its terminal back:
// the hot keys and the time keys work again.
TEST_F(SysopSession, AKilledShellLeavesTheDoorItsTerminal) {
  Start("");
  sysop.SettledBody("Total Size (DEMO.ZIP)");
  size_t at = caller.got.size();
  sysop.Keys("M-d");
  ASSERT_TRUE(caller.WaitFor("Sysop dropping to Dos, please stand-by....", at));
  long shell = InShell("echo SHELL-PID-$$", "SHELL-PID-");
  ASSERT_GT(shell, 1) << sysop.Screen();
  ASSERT_EQ(kill(static_cast<pid_t>(shell), SIGKILL), 0);
  ASSERT_TRUE(caller.WaitFor("Sysop Has returned....", at)) << caller.got.substr(at);
  ASSERT_TRUE(sysop.WaitFor("Total Size (DEMO.ZIP)")) << sysop.Screen();
  sysop.Keys("M-h");
  ASSERT_TRUE(sysop.WaitFor("Quorvane Hot-Key Help Info")) << sysop.Screen();
  sysop.Keys("k");
  ASSERT_TRUE(caller.WaitFor("Sysop Finished..", at));
  // PgUp: two minutes more on the status line's clock.
  auto minutes = [&] {
    std::string shown = sysop.Screen();
    size_t row = 0;
    for (int i = 0; i < 23 && row != std::string::npos; i++) row = shown.find('\n', row + 1);
    return row == std::string::npos ? -1 : std::atoi(shown.c_str() + row + 70);
  };
  ASSERT_TRUE(sysop.WaitFor("Alt-H=Help"));
  int before = minutes();
  sysop.Keys("PPage");
  auto end = Clock::now() + std::chrono::seconds(10);
  while (minutes() < before + 1 && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(minutes(), before + 1) << sysop.Screen();
  Leave();
}

// The sysop's terminal hangs up: in every state the door ends as for a
// carrier loss, through its exit handlers, and leaves the node clean: the
// unpacked files, INUSE.FLG, the swap file, the shell and its jobs all go,
// the caller's line is closed, and the exit code is 0.
TEST_F(SysopSession, ALostTerminalEndsTheDoorInEveryState) {
  std::vector<int> jobs;
  struct State {
    const char* name;
    const char* extra;
    std::function<void()> enter;
  } states[] = {
      {"at a prompt", "", [] {}},
      {"in the pager", "",
       [this] {
         caller.Send("PAGES.TXT\r");
         ASSERT_TRUE(caller.WaitFor("on-stop ? ")) << caller.got;
       }},
      {"in the help screen", "",
       [this] {
         sysop.Keys("M-h");
         ASSERT_TRUE(sysop.WaitFor("- Any key to continue -"));
       }},
      {"in chat", "",
       [this] {
         sysop.Keys("M-c");
         ASSERT_TRUE(caller.WaitFor("Chat mode enabled. ESC exits.\r\n")) << caller.got;
       }},
      {"in the shell, swapped in EMS", "", [&] { EnterShellWithJobs(jobs); }},
      {"in the shell, swapped to disk", "ZIPGLASS_EMS=off",
       [&] {
         EnterShellWithJobs(jobs);
         EXPECT_TRUE(std::filesystem::exists(t + "/SWAP.$$$"));
       }},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    TearDown();
    SetUp();
    caller.got.clear();
    caller.closed = caller.answered = false;
    jobs.clear();
    WriteFile(t + "/INUSE.FLG", "");
    Start(state.extra);
    ASSERT_TRUE(sysop.WaitFor("Alt-H=Help"));
    ASSERT_FALSE(std::filesystem::is_empty(t + "/NODE1"));
    state.enter();
    size_t at = caller.got.size();
    sysop.HangUp();
    caller.ToTheEnd();
    EXPECT_TRUE(caller.closed);
    // The session just ends: the caller is told nothing of the sysop's return.
    for (const char* back : {"Sysop Finished..", "Sysop Has returned...."})
      EXPECT_EQ(caller.got.find(back, at), std::string::npos) << caller.got.substr(at);
    auto end = Clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(t + "/rc") && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(t + "/rc"), "0\n");
    ExpectTheNodeClean(jobs);
  }
}

// With ZIPGLASS_CONSOLE the shell has job control as in a login shell:
// Ctrl-C ends the shell's job and not the program that runs in the
// console's terminal, Ctrl-Z stops a job, and the door is back after EXIT.
TEST_F(SysopSession, TheShellOnAConsoleTerminalHasJobControl) {
  pid_t door = StartOnConsole();
  ASSERT_TRUE(sysop.WaitFor("Alt-H=Help")) << sysop.Screen();
  int pane = PidsIn(t + "/pane.pid").at(0);
  size_t at = caller.got.size();
  sysop.Keys("M-d");
  ASSERT_TRUE(caller.WaitFor("Sysop dropping to Dos, please stand-by....", at));
  ASSERT_GT(InShell("echo SHELL-PID-$$", "SHELL-PID-"), 1) << sysop.Screen();
  sysop.Keys("'sleep 50' Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sysop.Keys("C-c");
  EXPECT_EQ(InShell("echo AFTER-INT-$((6*7))", "AFTER-INT-"), 42) << sysop.Screen();
  EXPECT_TRUE(ProcessRuns(pane));
  sysop.Keys("'sleep 51' Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sysop.Keys("C-z");
  EXPECT_EQ(InShell("echo JOBS-$(jobs | grep -c Stopped)", "JOBS-"), 1) << sysop.Screen();
  sysop.Keys("'kill -9 %1' Enter");
  sysop.Keys("exit Enter");
  ASSERT_TRUE(caller.WaitFor("Sysop Has returned....", at)) << caller.got.substr(at);
  EXPECT_TRUE(ProcessRuns(pane));
  ASSERT_TRUE(sysop.WaitFor("Total Size (DEMO.ZIP)")) << sysop.Screen();
  caller.Send("Q\r");
  caller.ToTheEnd();
  EXPECT_EQ(ExitCodeWithin(door, 20), 0);
}

// A ZIPGLASS_CONSOLE terminal that hangs up ends the door the same way,
// outside the shell and in it; so does a hang-up signal alone.
TEST_F(SysopSession, ALostConsoleTerminalEndsTheDoorToo) {
  enum { AtAPrompt, InTheShell, SignalInTheShell };
  for (int state : {AtAPrompt, InTheShell, SignalInTheShell}) {
    SCOPED_TRACE(state);
    TearDown();
    SetUp();
    caller.got.clear();
    caller.closed = caller.answered = false;
    WriteFile(t + "/INUSE.FLG", "");
    pid_t door = StartOnConsole();
    ASSERT_TRUE(sysop.WaitFor("Alt-H=Help")) << sysop.Screen();
    std::vector<int> jobs;
    if (state != AtAPrompt) EnterShellWithJobs(jobs);
    if (state == SignalInTheShell)
      kill(door, SIGHUP);
    else
      sysop.HangUp();
    caller.ToTheEnd();
    EXPECT_TRUE(caller.closed);
    EXPECT_EQ(ExitCodeWithin(door, 15), 0);
    ExpectTheNodeClean(jobs);
  }
}

// COMSPEC is a host value: the shell starts from any path the host allows,
// here an install directory past even a DOS text's 255 characters.
TEST_F(SysopSession, TheShellStartsFromALongComspec) {
  std::string dir = t;
  for (int i = 0; i < 3; i++) {
    dir += "/" + std::string(100, 'i');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  std::string comspec = dir + "/COMMAND.COM";
  std::filesystem::copy_file(std::string(ZG_BINARY_DIR) + "/archivers/COMMAND.COM", comspec);
  ASSERT_EQ(chmod(comspec.c_str(), 0755), 0);
  ASSERT_GT(comspec.size(), 255u);
  Start("COMSPEC='" + comspec + "'");
  DropToTheShell("in EMS", [] {});
  Leave();
}

}  // namespace
