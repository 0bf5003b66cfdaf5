// The real program started as a Linux board starts it: from a node directory
// outside the mapped C: drive, with host paths longer than DOS names, and
// refused before it touches a file when its directory has no DOS form.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"

namespace {

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

int ConnectWithin(int port, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    usleep(20000);
  }
  return -1;
}

// Reads fd until text has arrived (or the far end closes); the deadline only
// keeps a broken door from hanging the run.
bool ReadUntil(int fd, std::string& got, const std::string& text) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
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

// A node directory as a board lays it out: the archive, the unpack and work
// directories, the drop file and the door's configuration, all below start.
// C: is mapped to a directory of its own that holds a decoy NODE1.
struct Board {
  std::string t, c, start, config;

  explicit Board(const std::string& startName) {
    t = MakeTempDir();
    c = t + "/c";
    start = t + "/" + startName;
    for (const std::string& d : {c, c + "/NODE1", start, start + "/NODE1", start + "/WORK",
                                 start + "/DROP", start + "/MAKE"})
      mkdir(d.c_str(), 0755);
    WriteFile(c + "/NODE1/KEEP.TXT", "the board's own file");
    WriteFile(start + "/MAKE/README.TXT", "Readme line\r\n");
    WriteFile(start + "/MAKE/FILE_ID.DIZ", "Long path archive\r\n");
    std::string zip = "cd '" + start + "/MAKE' && zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ";
    EXPECT_EQ(system(zip.c_str()), 0);
    WriteFile(start + "/DROP/door.sys",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    config = start + "/zg-node.ctl";
    Config("DOORSYS");
  }
  void Config(const std::string& bbsType) {
    WriteFile(config, "BBSTYPE " + bbsType +
                          "\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY WORK\r\n");
  }
  ~Board() { EXPECT_EQ(system(("rm -rf '" + t + "'").c_str()), 0); }

  // Starts the door in start with the caller's line on a loopback port and
  // the console on a pipe; the child's pid, the console's read end, the port.
  struct Run {
    pid_t pid;
    int console;
    int port;
  };
  Run Start(const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env) {
    int port = FreeLoopbackPort();
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(start.c_str()) != 0) _exit(120);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      setenv("ZIPGLASS_DRIVE_C", c.c_str(), 1);
      unsetenv("ZIPGLASS_DRIVE_Z");
      setenv("ZIPGLASS_DRIVE_D", ZG_BINARY_DIR, 1);
      setenv("ZIPGLASS_COM2", ("tcp-listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::string door = std::string(ZG_BINARY_DIR) + "/zipglass";
      std::vector<const char*> argv{door.c_str()};
      for (const auto& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv(door.c_str(), const_cast<char* const*>(argv.data()));
      _exit(121);
    }
    close(fds[1]);
    return {pid, fds[0], port};
  }
};

// The door's exit code; a door still running after the deadline (one that
// waits for a caller it should have refused) is stopped and gives -1.
int ExitCode(pid_t pid) {
  int status = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BoardPaths, ANodeOutsideDriveCWithLongHostPaths) {
  if (system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
    GTEST_SKIP() << "zip and unzip are needed";
  // Paths of more than DOS's 79 characters (67 before FILE_ID.DIZ is added).
  Board b("linux-board-node-" + std::string(33, 'x'));
  ASSERT_GT((b.start + "/NODE1").size(), 67u);
  ASSERT_GT(b.config.size(), 79u);
  // /F and the work directory relative to the node, /T and /D as host paths.
  Board::Run run =
      b.Start({"/T" + b.config, "/FDEMO.ZIP", "/D" + b.start + "/NODE1", "/PDROP\\"}, {});
  int caller = ConnectWithin(run.port, 20);
  ASSERT_GE(caller, 0);
  std::string got;
  ASSERT_TRUE(ReadUntil(caller, got, "to View? ")) << got;
  EXPECT_NE(got.find("README.TXT"), std::string::npos) << got;
  ASSERT_EQ(write(caller, "Q\r", 2), 2);
  ReadUntil(caller, got, "\x01never sent\x01");  // to the hang-up
  close(caller);
  std::string console;
  ReadUntil(run.console, console, "\x01never sent\x01");
  close(run.console);
  EXPECT_NE(got.find("Long path archive"), std::string::npos) << console;
  EXPECT_EQ(ExitCode(run.pid), 0) << console;
  EXPECT_TRUE(FilesIn(b.start + "/NODE1").empty());
  EXPECT_EQ(FilesIn(b.c + "/NODE1"), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_NE(ReadFile(b.start + "/Zipglass.log").find("USER:JOHN QPUBLIC"), std::string::npos);
}

TEST(BoardPaths, ADirectoryWithoutADosFormIsRefusedBeforeAnyFileIsTouched) {
  if (system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is needed";
  Board b("node1");
  std::string zdir = b.t + "/z";
  mkdir(zdir.c_str(), 0755);
  Board::Run run =
      b.Start({"/T" + b.config, "/FDEMO.ZIP", "/DNODE1", "/PDROP\\"}, {{"ZIPGLASS_DRIVE_Z", zdir}});
  std::string console;
  ReadUntil(run.console, console, "\x01never sent\x01");
  close(run.console);
  EXPECT_EQ(ExitCode(run.pid), 1) << console;
  EXPECT_NE(console.find("ERROR: The current directory has no DOS path"), std::string::npos)
      << console;
  // No caller was served and nothing was written.
  EXPECT_LT(ConnectWithin(run.port, 1), 0);
  EXPECT_TRUE(FilesIn(b.start + "/NODE1").empty());
  EXPECT_EQ(FilesIn(b.c + "/NODE1"), std::vector<std::string>{"KEEP.TXT"});
  EXPECT_NE(access((b.start + "/Zipglass.log").c_str(), F_OK), 0);
}

// Drop files as a WWIV-style board writes them: "2" alone on CALLINFO.BBS's
// port line, and dorinfo1.def whatever the node. Either way the caller on
// COM2 is served.
TEST(BoardPaths, DropFilesAsAWwivStyleBoardWritesThem) {
  if (system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
    GTEST_SKIP() << "zip and unzip are needed";
  const std::string fixtures = std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/";
  std::string callinfo = ReadFile(fixtures + "CALLINFO.BBS");
  size_t port = callinfo.find("REMOTE\r\nCOM2\r\n");
  ASSERT_NE(port, std::string::npos);
  callinfo.replace(port, 14, "REMOTE\r\n2\r\n");
  std::string dorinfo = ReadFile(fixtures + "DORINFO1.DEF");
  struct Case {
    const char* bbsType;
    const char* file;
    std::string contents;
    std::string node;
  } cases[] = {{"CALLINFO", "callinfo.bbs", callinfo, "/N1"},
               {"RBBS", "dorinfo1.def", dorinfo, "/N3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bbsType);
    Board b("node");
    unlink((b.start + "/DROP/door.sys").c_str());
    WriteFile(b.start + "/DROP/" + c.file, c.contents);
    b.Config(c.bbsType);
    Board::Run run = b.Start({"/T" + b.config, "/FDEMO.ZIP", "/DNODE1", "/PDROP\\", c.node}, {});
    int caller = ConnectWithin(run.port, 10);
    std::string got;
    EXPECT_GE(caller, 0);
    if (caller >= 0) {
      EXPECT_TRUE(ReadUntil(caller, got, "to View? ")) << got;
      EXPECT_EQ(write(caller, "Q\r", 2), 2);
      ReadUntil(caller, got, "\x01never sent\x01");
      close(caller);
    }
    std::string console;
    ReadUntil(run.console, console, "\x01never sent\x01");
    close(run.console);
    EXPECT_EQ(ExitCode(run.pid), 0) << console;
  }
}

}  // namespace
