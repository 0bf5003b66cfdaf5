// The real program started as a Linux board starts it: from a node directory
// outside the mapped C: drive, with host paths longer than DOS names, and
// refused before it touches a file when its directory has no DOS form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fakes.h"
#include "loopback.h"

namespace {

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

// What the door wrote on the sysop's console, read to its end.
std::string ConsoleToTheEnd(const Board::Run& run) {
  LoopbackCaller console(run.console);
  console.ToTheEnd();
  return console.got;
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
  LoopbackCaller caller;
  ASSERT_TRUE(caller.Connect(run.port, 20));
  ASSERT_TRUE(caller.WaitFor("to View? ")) << caller.got;
  EXPECT_NE(caller.got.find("README.TXT"), std::string::npos) << caller.got;
  caller.Send("Q\r");
  caller.ToTheEnd();
  caller.HangUp();
  std::string console = ConsoleToTheEnd(run);
  EXPECT_NE(caller.got.find("Long path archive"), std::string::npos) << console;
  EXPECT_EQ(ExitCodeWithin(run.pid, 30), 0) << console;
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
  std::string console = ConsoleToTheEnd(run);
  EXPECT_EQ(ExitCodeWithin(run.pid, 30), 1) << console;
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
    LoopbackCaller caller;
    EXPECT_TRUE(caller.Connect(run.port, 10));
    if (caller.fd >= 0) {
      EXPECT_TRUE(caller.WaitFor("to View? ")) << caller.got;
      caller.Send("Q\r");
      caller.ToTheEnd();
      caller.HangUp();
    }
    std::string console = ConsoleToTheEnd(run);
    EXPECT_EQ(ExitCodeWithin(run.pid, 30), 0) << console;
  }
}

}  // namespace
