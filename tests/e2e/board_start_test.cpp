// The real program started the ways Linux boards start a native door, each
// with a scripted caller who types as modern terminals do (CR LF line ends,
// DEL for Backspace): the caller's socket on standard input and output, a
// socket the door connects back to, and a descriptor named in DOOR32.SYS;
// and a local DOOR32 session on the sysop's terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "fakes.h"
#include "loopback.h"

namespace {

const std::string Fixtures = std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/";

std::string Lines(int n, const std::string& word) {
  std::string s;
  for (int i = 1; i <= n; i++) s += word + " line " + std::to_string(i) + "\r\n";
  return s;
}

// A node as a board leaves it before it starts the door: the archive, the
// door's configuration, the unpack and work directories, the drop file.
struct Node {
  std::string dir;
  bool Make(const std::string& bbsType, const std::string& dropName, const std::string& drop) {
    dir = MakeTempDir();
    for (const char* d : {"/MAKE", "/MAKE/IN", "/DROP", "/NODE1", "/WORK"})
      if (mkdir((dir + d).c_str(), 0755) != 0) return false;
    WriteFile(dir + "/MAKE/README.TXT", Lines(30, "Readme"));
    WriteFile(dir + "/MAKE/FILE_ID.DIZ", "Board start test\r\n");
    WriteFile(dir + "/MAKE/IN/DEEP.TXT", Lines(3, "Deep"));
    std::string zip = "cd '" + dir + "/MAKE' && (cd IN && zip -q ../INNER.ZIP DEEP.TXT) && " +
                      "zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ INNER.ZIP";
    if (system(zip.c_str()) != 0) return false;
    WriteFile(dir + "/DROP/" + dropName, drop);
    WriteFile(dir + "/zipglass.ctl", "BBSTYPE " + bbsType + "\r\nARCHIVE DIRECTORY " +
                                         ZG_BINARY_DIR + "/archivers\r\nWORK DIRECTORY " + dir +
                                         "/WORK\r\n");
    return true;
  }
  // The door's command line as a board's door entry gives it: host paths.
  void Exec() const {
    std::string door = std::string(ZG_BINARY_DIR) + "/zipglass";
    std::string t = "/T" + dir + "/zipglass.ctl", f = "/F" + dir + "/DEMO.ZIP",
                d = "/D" + dir + "/NODE1", p = "/P" + dir + "/DROP";
    execl(door.c_str(), door.c_str(), t.c_str(), f.c_str(), d.c_str(), p.c_str(),
          static_cast<char*>(nullptr));
    _exit(121);
  }
  // The usage log's record of the caller: name and speed with graphics.
  bool Logged(const std::string& user, const std::string& baud) const {
    std::string log = ReadFile(dir + "/Zipglass.log");
    size_t at = log.find("USER:" + user + " ");
    return at != std::string::npos &&
           log.find(" Baud:" + baud + ", Video:Ansi", at) != std::string::npos;
  }
  ~Node() {
    if (!dir.empty()) {
      EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }
  }
};

// Starts the door in a child; setup arranges its descriptors and environment.
pid_t StartDoor(const Node& node, const std::function<void()>& setup) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(node.dir.c_str()) != 0) _exit(120);
  for (int port = 1; port <= 4; port++) unsetenv(("ZIPGLASS_COM" + std::to_string(port)).c_str());
  unsetenv("ZIPGLASS_CONSOLE");
  unsetenv("COMSPEC");
  int null = open("/dev/null", O_RDWR);
  dup2(null, 2);
  setup();
  node.Exec();
  return -1;
}

// The caller's visit, typed as a terminal on Linux types it: Enter is CR LF,
// Backspace is DEL. Lists the archive, pages a file, opens the archive in
// the archive, leaves both levels; the door then hangs up.
void Visit(LoopbackCaller& c) {
  ASSERT_TRUE(c.WaitFor("to View? ")) << c.got;
  EXPECT_NE(c.got.find("README.TXT"), std::string::npos);
  EXPECT_NE(c.got.find("Board start test"), std::string::npos);
  EXPECT_NE(c.got.find("\xc4\xc4\xc4"), std::string::npos);  // code page 437, as a board sends
  size_t at = c.got.size();
  c.Send("README.TXX\x7fT\r\n");
  ASSERT_TRUE(c.WaitFor("on-stop ? ", at)) << c.got.substr(at);
  EXPECT_NE(c.got.find("README.TXX\b \bT", at), std::string::npos);
  EXPECT_NE(c.got.find("Readme line 22\r\n", at), std::string::npos);
  EXPECT_EQ(c.got.find("Readme line 23", at), std::string::npos);
  at = c.got.size();
  c.Send("S");
  ASSERT_TRUE(c.WaitFor("to View? ", at)) << c.got.substr(at);
  at = c.got.size();
  c.Send("INNER.ZIP\r\n");
  ASSERT_TRUE(c.WaitFor("DEEP.TXT", at)) << c.got.substr(at);
  ASSERT_TRUE(c.WaitFor("Filename", c.got.find("DEEP.TXT", at))) << c.got.substr(at);
  at = c.got.size();
  c.Send("Q\r\n");
  ASSERT_TRUE(c.WaitFor("to View? ", at)) << c.got.substr(at);
  // The LF of that Enter opened nothing at the prompt: the next Q leaves.
  c.Send("Q\r\n");
  c.WaitFor("\x01never sent\x01");
  EXPECT_TRUE(c.closed) << c.got.substr(at);
}

int LoopbackListener(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

int AcceptWithin(int listener, int seconds) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, seconds * 1000) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// An accepted loopback connection: the board's end (for the door) and the
// caller's end.
bool Connection(int& boardEnd, int& callerEnd) {
  int port = 0;
  int l = LoopbackListener(port);
  if (l < 0) return false;
  callerEnd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(callerEnd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  boardEnd = ok ? AcceptWithin(l, 5) : -1;
  close(l);
  return boardEnd >= 0;
}

// DOOR32.SYS of the fixture with its comm type and handle lines replaced.
std::string Door32(const char* fixture, const std::string& comm, const std::string& handle) {
  std::string t = ReadFile(Fixtures + fixture + "/door32.sys");
  size_t second = t.find('\n') + 1, third = t.find('\n', second) + 1;
  return comm + "\n" + handle + "\n" + t.substr(third);
}

class BoardStart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "unzip"})
      if (system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
        GTEST_SKIP() << tool << " is not installed";
    signal(SIGPIPE, SIG_IGN);
  }
};

}  // namespace

// inetd, a systemd socket unit with Accept=yes, or a board's stdio door: the
// caller's socket is standard input and output. Synchronet-style DOOR.SYS.
TEST_F(BoardStart, CallersSocketOnStandardInputAndOutput) {
  Node node;
  ASSERT_TRUE(node.Make("DOORSYS", "DOOR.SYS", ReadFile(Fixtures + "DOOR.SYS")));
  int boardEnd, callerEnd;
  ASSERT_TRUE(Connection(boardEnd, callerEnd));
  pid_t pid = StartDoor(node, [&] {
    dup2(boardEnd, 0);
    dup2(boardEnd, 1);
  });
  close(boardEnd);
  LoopbackCaller c;
  c.fd = callerEnd;
  Visit(c);
  EXPECT_EQ(c.got.find('\xff'), std::string::npos);  // a raw line: no telnet
  EXPECT_EQ(ExitCodeWithin(pid, 30), 0);
  EXPECT_TRUE(node.Logged("JOHN QPUBLIC", "14400")) << ReadFile(node.dir + "/Zipglass.log");
}

// A board that waits on a port of its own for the door to connect back. The
// line the environment names wins over the handle the drop file names, even
// when that descriptor is open.
TEST_F(BoardStart, DoorConnectsBackToTheBoard) {
  Node node;
  ASSERT_TRUE(node.Make("DOOR32", "door32.sys", Door32("door32-telnet", "2", "5")));
  int port = 0;
  int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);
  pid_t pid = StartDoor(node, [&] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 5);
    setenv("ZIPGLASS_COM1", ("tcp-connect:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  });
  LoopbackCaller c;
  c.fd = AcceptWithin(listener, 20);
  close(listener);
  ASSERT_GE(c.fd, 0);
  Visit(c);
  EXPECT_EQ(ExitCodeWithin(pid, 30), 0);
  EXPECT_TRUE(node.Logged("JOHN QPUBLIC", "38400")) << ReadFile(node.dir + "/Zipglass.log");
}

// A board that hands the door its open socket and names it in DOOR32.SYS.
TEST_F(BoardStart, DescriptorNamedInDoor32) {
  Node node;
  ASSERT_TRUE(node.Make("DOOR32", "door32.sys", Door32("door32-telnet", "2", "3")));
  int boardEnd, callerEnd;
  ASSERT_TRUE(Connection(boardEnd, callerEnd));
  pid_t pid = StartDoor(node, [&] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(boardEnd, 3);  // without close-on-exec, as a board passes it
  });
  close(boardEnd);
  LoopbackCaller c;
  c.fd = callerEnd;
  Visit(c);
  // Comm type 2: the door speaks telnet, offering to echo.
  EXPECT_EQ(c.got.rfind("\xff\xfb\x01", 0), 0u);
  EXPECT_EQ(ExitCodeWithin(pid, 30), 0);
  EXPECT_TRUE(node.Logged("JOHN QPUBLIC", "38400")) << ReadFile(node.dir + "/Zipglass.log");
}

// Comm type 0: the sysop runs the door from the board's local console. The
// caller's fields come from the drop file, no logon is asked, no line opened.
TEST_F(BoardStart, LocalDoor32SessionOnTheSysopsTerminal) {
  Node node;
  ASSERT_TRUE(node.Make("DOOR32", "door32.sys", ReadFile(Fixtures + "door32-local/door32.sys")));
  int port = 0;
  int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(node.dir.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm", 1);
    // Were a line opened, it would connect here.
    setenv("ZIPGLASS_COM1", ("tcp-connect:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    node.Exec();
  }
  LoopbackCaller sysop;
  sysop.fd = master;
  ASSERT_TRUE(sysop.WaitFor("View?")) << WithoutCsi(sysop.got);
  EXPECT_NE(sysop.got.find("README.TXT"), std::string::npos);
  sysop.Send("Q\r");
  sysop.WaitFor("\x01never sent\x01");
  sysop.fd = -1;
  close(master);
  EXPECT_EQ(ExitCodeWithin(pid, 30), 0);
  EXPECT_EQ(sysop.got.find("Logon"), std::string::npos);
  EXPECT_LT(AcceptWithin(listener, 0), 0);
  close(listener);
  EXPECT_TRUE(node.Logged("ANN LEE", "0")) << ReadFile(node.dir + "/Zipglass.log");
}
