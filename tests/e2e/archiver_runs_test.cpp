// The real program and its archivers as a board runs them on Linux: the
// caller's line on the door's standard input and output, a DOOR.SYS drop
// file, a ZIP made by zip. The archivers get the environment and their
// command lines whole, and an archiver that never ends is ended with the
// session when the caller hangs up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "loopback.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The door and the caller's end of its line.
struct Door : LoopbackCaller {
  pid_t pid = -1;
};

class ArchiverRuns : public ::testing::Test {
 protected:
  std::string t_;
  const std::string bin_ = ZG_BINARY_DIR;

  void SetUp() override {
    for (const char* tool : {"zip", "unzip"})
      if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
        GTEST_SKIP() << tool << " is not installed";
    t_ = fs::canonical(MakeTempDir()).string();
    fs::create_directories(t_ + "/MAKE");
    fs::create_directories(t_ + "/DROP");
    fs::create_directories(t_ + "/NODE1");
    WriteFile(t_ + "/MAKE/README.TXT", "Readme\r\n");
    WriteFile(t_ + "/MAKE/FILE_ID.DIZ", "Test archive\r\n");
    ASSERT_EQ(
        std::system(("cd '" + t_ + "/MAKE' && zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ").c_str()),
        0);
    WriteFile(t_ + "/DROP/DOOR.SYS",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
  }
  void TearDown() override {
    if (!t_.empty()) fs::remove_all(t_);
  }

  // Starts the door in t_ with the archivers of archivers (a host
  // directory), the file to view and the unpack directory as host paths,
  // and the given PATH.
  Door Start(const std::string& archivers, const std::string& file, const std::string& unpack,
             const std::string& path) {
    WriteFile(t_ + "/ZG.CTL", "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY " + archivers +
                                  "\r\nWORK DIRECTORY " + t_ + "\r\n");
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Door d;
    d.fd = fds[0];
    d.pid = fork();
    if (d.pid == 0) {
      if (chdir(t_.c_str()) != 0) _exit(120);
      int null = open("/dev/null", O_RDWR);
      dup2(fds[1], 0);
      dup2(fds[1], 1);
      dup2(null, 2);
      setenv("PATH", path.c_str(), 1);
      unsetenv("COMSPEC");
      std::string door = bin_ + "/zipglass";
      std::string f = "/F" + file, dir = "/D" + unpack;
      execl(door.c_str(), door.c_str(), "/TZG.CTL", f.c_str(), dir.c_str(), "/PDROP\\",
            static_cast<char*>(nullptr));
      _exit(121);
    }
    close(fds[1]);
    return d;
  }
};

// PATH past 255 characters with the extractor's directory at its end, and
// host paths that make the archiver's command line longer than a DOS text:
// the archiver still finds unzip and the right directory.
TEST_F(ArchiverRuns, LongEnvironmentAndCommandLineReachTheArchiverWhole) {
  // Within the 255 characters of the door's command line and the 80 of a
  // configuration line, the archiver's tail runs past 270.
  const std::string deep = t_ + "/" + std::string(40, 'n') + "/" + std::string(30, 'o');
  const std::string longArchivers = t_ + "/" + std::string(40, 'a');
  fs::create_directories(deep + "/NODE1");
  fs::create_directories(longArchivers);
  fs::copy_file(bin_ + "/archivers/Pkunzip.exe", longArchivers + "/Pkunzip.exe");
  fs::copy_file(t_ + "/DEMO.ZIP", deep + "/DEMO.ZIP");
  const std::string hostPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  struct Case {
    const char* what;
    std::string archivers, file, unpack, path;
  } cases[] = {
      {"PATH of 300 characters", bin_ + "/archivers", t_ + "/DEMO.ZIP", t_ + "/NODE1",
       "/nowhere/" + std::string(290, 'p') + ":" + hostPath},
      {"command line of 270 characters", longArchivers, deep + "/DEMO.ZIP", deep + "/NODE1",
       hostPath},
  };
  for (const auto& c : cases) {
    Door d = Start(c.archivers, c.file, c.unpack, c.path);
    ASSERT_TRUE(d.WaitFor("to View? ")) << c.what << "\n" << d.got;
    for (const char* member : {"README.TXT", "FILE_ID.DIZ"})
      EXPECT_NE(d.got.find(member), std::string::npos) << c.what << ": " << member;
    d.Send("Q\r");
    d.WaitFor("\x01never sent\x01");
    EXPECT_EQ(ExitCodeWithin(d.pid, 10), 0) << c.what;
    d.HangUp();
  }
  EXPECT_TRUE(fs::is_empty(t_ + "/NODE1"));
  EXPECT_TRUE(fs::is_empty(deep + "/NODE1"));
}

// An archiver that never ends, deaf to a request to stop, with a process of
// its own: the caller hangs up, and within seconds the door has ended it
// all and given the node back as after any carrier loss.
TEST_F(ArchiverRuns, HungArchiverEndsWhenTheCallerHangsUp) {
  const std::string hung = t_ + "/HUNG";
  fs::create_directories(hung);
  WriteFile(hung + "/Pkunzip.exe",
            "#!/bin/sh\ntrap '' TERM\nsleep 60 &\necho $$ $! >\"$0.pids\"\nwait\n");
  chmod((hung + "/Pkunzip.exe").c_str(), 0755);
  WriteFile(t_ + "/INUSE.FLG", "");
  Door d = Start(hung, t_ + "/DEMO.ZIP", t_ + "/NODE1", getenv("PATH") ? getenv("PATH") : "");
  ASSERT_TRUE(d.WaitFor("Un-Packing Files")) << d.got;
  auto until = Clock::now() + std::chrono::seconds(20);
  while (PidsIn(hung + "/Pkunzip.exe.pids").size() < 2 && Clock::now() < until) usleep(10000);
  std::vector<int> pids = PidsIn(hung + "/Pkunzip.exe.pids");
  ASSERT_EQ(pids.size(), 2u);

  d.HangUp();  // the caller hangs up
  EXPECT_EQ(ExitCodeWithin(d.pid, 5), 0);
  EXPECT_FALSE(fs::exists(t_ + "/INUSE.FLG"));
  for (int pid : pids) EXPECT_FALSE(ProcessRuns(pid)) << pid;
}

}  // namespace
