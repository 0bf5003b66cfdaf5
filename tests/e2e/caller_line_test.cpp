// The real program with callers of today: a telnet client on a tcp-listen
// line, a UTF-8 terminal, and a board that hands the door its standard input
// and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "fakes.h"
#include "loopback.h"

namespace {

const std::string Bin = ZG_BINARY_DIR, Src = ZG_SOURCE_DIR;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

std::string Naws(int cols, int rows) {
  return Bytes({0xff, 0xfa, 0x1f, cols >> 8, cols & 0xff, rows >> 8, rows & 0xff, 0xff, 0xf0});
}

// A node directory as a board leaves it: an archive, DOOR.SYS naming COM2,
// the configuration.
struct Node {
  std::string dir = MakeTempDir();
  Node(bool withDropFile = true) {
    for (const char* d : {"/MAKE", "/DROP", "/NODE1", "/WORK"}) mkdir((dir + d).c_str(), 0755);
    std::string text;
    for (int i = 1; i <= 30; i++) text += "Readme line " + std::to_string(i) + "\r\n";
    text.insert(text.find("Readme line 3\r\n"), "Bytes \xff\xff end\r\n");
    WriteFile(dir + "/MAKE/README.TXT", text);
    WriteFile(dir + "/MAKE/FILE_ID.DIZ", "Caller line test\r\n");
    EXPECT_EQ(
        system(("cd '" + dir + "/MAKE' && zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ").c_str()), 0);
    if (withDropFile)
      WriteFile(dir + "/DROP/door.sys", ReadFile(Src + "/tests/fixtures/dropfiles/DOOR.SYS"));
    WriteFile(dir + "/ZG.CTL",
              "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY WORK\r\n");
  }
  ~Node() { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }

  // Starts the door with the given standard descriptors (-1: /dev/null).
  pid_t Start(int in, int out, int err, const std::function<void()>& env) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    unsetenv("ZIPGLASS_CONSOLE");
    for (int p = 1; p <= 4; p++) unsetenv(("ZIPGLASS_COM" + std::to_string(p)).c_str());
    setenv("ZIPGLASS_DRIVE_D", Bin.c_str(), 1);
    env();
    std::string door = Bin + "/zipglass";
    execl(door.c_str(), door.c_str(), "/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\",
          static_cast<char*>(nullptr));
    _exit(121);
  }
};

bool HaveZip() { return system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0; }

TEST(CallerLine, TelnetClientNegotiatesResizesAndPagesBinaryBytes) {
  if (!HaveZip()) GTEST_SKIP() << "zip is not installed";
  Node node;
  int port = FreeLoopbackPort();
  pid_t pid = node.Start(-1, -1, -1, [&] {
    setenv("ZIPGLASS_COM2", ("tcp-listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  });
  LoopbackCaller c;
  c.fd = ConnectWithin(port, 20);
  ASSERT_GE(c.fd, 0);
  // Debian's telnet answers the offer and tells its window.
  c.Send(Bytes({0xff, 0xfd, 0x01, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x1f}) + Naws(100, 30));
  ASSERT_TRUE(c.WaitFor("to View? ")) << c.got;
  EXPECT_EQ(c.got.rfind(Bytes({0xff, 0xfb, 0x01, 0xff, 0xfb, 0x03, 0xff, 0xfe, 0x22}), 0), 0u);
  EXPECT_NE(c.got.find(Bytes({0xff, 0xfd, 0x1f})), std::string::npos);  // DO NAWS

  // The window changes while the caller types; Enter is CR NUL.
  size_t at = c.got.size();
  c.Send("READ" + Naws(90, 28) + "ME.TXT" + Bytes({'\r', 0}));
  ASSERT_TRUE(c.WaitFor("on-stop ? ", at)) << c.got.substr(at);
  EXPECT_NE(c.got.find("README.TXT", at), std::string::npos) << "echo: " << c.got.substr(at, 80);
  EXPECT_NE(c.got.find("Readme line 1\r\n", at), std::string::npos);
  EXPECT_NE(c.got.find("Bytes \xff\xff\xff\xff end\r\n", at), std::string::npos);  // 0FFh doubled

  at = c.got.size();
  c.Send("S");
  ASSERT_TRUE(c.WaitFor("to View? ", at)) << c.got.substr(at);
  c.Send("Q\r\n");  // Enter as CR LF
  c.ToTheEnd();
  EXPECT_TRUE(c.closed);
  c.HangUp();
  EXPECT_EQ(ExitCodeWithin(pid, 60), 0);
}

TEST(CallerLine, Utf8CallerSeesTheConsolesCharacters) {
  if (!HaveZip()) GTEST_SKIP() << "zip is not installed";
  Node node;
  int port = FreeLoopbackPort();
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  pid_t pid = node.Start(-1, console[1], -1, [&] {
    setenv("ZIPGLASS_COM2", ("tcp-listen:127.0.0.1:" + std::to_string(port) + ",utf8").c_str(), 1);
  });
  close(console[1]);
  LoopbackCaller c;
  c.fd = ConnectWithin(port, 20);
  ASSERT_GE(c.fd, 0);
  ASSERT_TRUE(c.WaitFor("to View? ")) << c.got;
  c.Send("Q\r");
  c.ToTheEnd();
  c.HangUp();
  std::string shown = ReadAllFrom(console[0]);
  close(console[0]);
  EXPECT_EQ(ExitCodeWithin(pid, 60), 0);

  const std::string rule = "────────────────────";
  EXPECT_NE(c.got.find(rule), std::string::npos) << c.got;
  // A console that is a pipe gets the door's messages, not the caller's screens.
  EXPECT_EQ(shown.find(rule), std::string::npos) << shown;
  // Past the telnet offer (9 bytes), every byte the caller gets is UTF-8.
  ASSERT_EQ(static_cast<uint8_t>(c.got[0]), 0xff);
  std::string text = c.got.substr(9);
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    size_t len = b < 0x80             ? 1
                 : (b & 0xE0) == 0xC0 ? 2
                 : (b & 0xF0) == 0xE0 ? 3
                 : (b & 0xF8) == 0xF0 ? 4
                                      : 0;
    ASSERT_NE(len, 0u) << "byte " << int(b) << " at " << i;
    for (size_t k = 1; k < len; k++) ASSERT_EQ(static_cast<uint8_t>(text[i + k]) & 0xC0, 0x80) << i;
    i += len;
  }
  EXPECT_EQ(c.got.find("\xc4\xc4"), std::string::npos) << "code page 437 sent as it is";
}

TEST(CallerLine, StdioSessionWithoutADropFileTellsTheBoardOnStandardError) {
  Node node(false);
  int line[2], err[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = node.Start(line[1], line[1], err[1], [] { setenv("ZIPGLASS_COM2", "stdio", 1); });
  close(line[1]);
  close(err[1]);
  LoopbackCaller c;
  c.fd = line[0];
  c.ToTheEnd();
  std::string board = ReadAllFrom(err[0]);
  close(err[0]);
  close(line[0]);
  EXPECT_EQ(ExitCodeWithin(pid, 60), 0);  // what a fatal set-up error ends with
  EXPECT_EQ(c.got, "");                   // the caller is sent nothing
  EXPECT_NE(board.find("ERROR: Cannot load DOOR.SYS\n"), std::string::npos) << board;
  EXPECT_EQ(board.find('\a'), std::string::npos);
  EXPECT_EQ(board.find("\n\n"), std::string::npos);
}

TEST(CallerLine, BoardsTerminalOnStdioCarriesOnlyTheCallersBytes) {
  if (!HaveZip()) GTEST_SKIP() << "zip is not installed";
  Node node;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  // No ZIPGLASS_COM2: the drop file's COM2 is standard input and output.
  pid_t pid = node.Start(slave, slave, slave, [] {});
  close(slave);
  LoopbackCaller c;
  c.fd = master;
  ASSERT_TRUE(c.WaitFor("to View? ")) << c.got;
  size_t at = c.got.size();
  c.Send("README.TXT\r");
  ASSERT_TRUE(c.WaitFor("on-stop ? ", at)) << c.got.substr(at);
  c.Send("S");
  ASSERT_TRUE(c.WaitFor("to View? ", at + 1));
  c.Send("Q\r");
  c.ToTheEnd();
  close(master);
  EXPECT_EQ(ExitCodeWithin(pid, 60), 0);
  // The sysop's status line and the console's painting never reach the caller.
  EXPECT_EQ(c.got.find("Alt-H=Help"), std::string::npos);
  EXPECT_EQ(c.got.find("\x1b[?25l"), std::string::npos);  // nor any of the console's painting
}

}  // namespace
