// The real program for a caller on a loopback line, ended while its archiver
// runs: killed outright (kill -9) or left by a caller who hangs up. Nothing
// it started may stay behind: not the interpreter, the stand-in, the
// extractor or what the extractor started, and no temporary directory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive_makers.h"
#include "fakes.h"
#include "remote_door.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A node whose extractor is a script of the test's: DOOR.SYS for COM2, the
// stand-ins' temporary area below the node, and a mark in the environment
// that every process the door starts inherits.
struct Node {
  std::string dir = fs::canonical(MakeTempDir()).string();
  std::string mark = "ZG_TEST_NODE=" + dir;
  Node() {
    for (const char* d : {"/DROP", "/NODE1", "/WORK", "/tmp", "/bin"})
      fs::create_directory(dir + d);
    WriteFile(dir + "/DROP/door.sys",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    WriteFile(dir + "/ZG.CTL",
              "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY WORK\r\n");
    WriteFile(dir + "/DEMO.ZIP", MakeZip({{"README.TXT", "Readme\r\n"}}));
  }
  ~Node() { fs::remove_all(dir); }
  void Extractor(const std::string& body) {
    WriteFile(dir + "/bin/unzip", "#!/bin/sh\n" + body);
    chmod((dir + "/bin/unzip").c_str(), 0755);
  }
  bool Start(DoorRun& door, int port) {
    return door.Start(dir, {"/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\"},
                      {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port),
                       "ZIPGLASS_DRIVE_D=" + std::string(ZG_BINARY_DIR),
                       "PATH=" + dir + "/bin:/usr/bin:/bin", "TMPDIR=" + dir + "/tmp", mark});
  }
  std::string TempArea() const { return dir + "/tmp/zipglass-unpack-" + std::to_string(geteuid()); }
  // What the stand-ins' temporary area holds, at any depth.
  std::vector<std::string> Temps() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(TempArea(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      names.push_back(it->path().lexically_relative(TempArea()).string());
    return names;
  }
  // The live processes that carry the node's mark.
  std::vector<int> Marked() const {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* e = readdir(proc)) {
      int pid = atoi(e->d_name);
      if (pid <= 0 || !ProcessRuns(pid)) continue;
      std::string env = ReadFile("/proc/" + std::string(e->d_name) + "/environ");
      for (size_t at = 0; at < env.size(); at = env.find('\0', at) + 1) {
        if (env.compare(at, mark.size() + 1, mark + '\0') == 0) pids.push_back(pid);
        if (env.find('\0', at) == std::string::npos) break;
      }
    }
    closedir(proc);
    return pids;
  }
  // Within seconds, no marked process and no temporary directory.
  bool LeftClean(int seconds) const {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!Marked().empty() || !Temps().empty()) {
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits until the extractor has written its pids into its directory.
  bool ExtractorRuns(int seconds) const {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      for (const std::string& n : Temps())
        if (fs::path(n).filename() == "pids" && PidsIn(TempArea() + "/" + n).size() == 2)
          return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// An extractor that never ends, with a process of its own, deaf to a request
// to stop: the door is killed outright, and the whole chain goes with it.
TEST(DoorKilled, ItsArchiverAndTheArchiversTemporaryDirectoryGoWithIt) {
  Node node;
  node.Extractor("trap '' TERM\nsleep 1000 &\necho $$ $! > pids\nwait\n");
  DoorRun door;
  LoopbackCaller caller;
  int port = FreeLoopbackPort();
  ASSERT_TRUE(node.Start(door, port));
  ASSERT_TRUE(caller.Connect(port, 20));
  ASSERT_TRUE(node.ExtractorRuns(20)) << caller.got;
  EXPECT_GE(node.Marked().size(), 4u);  // the door, the stand-in, the script and its sleep
  kill(door.pid, SIGKILL);
  EXPECT_EQ(door.Wait(10), 128 + SIGKILL);
  EXPECT_TRUE(node.LeftClean(5)) << "left running: " << node.Marked().size()
                                 << ", temporary entries: " << node.Temps().size();
  caller.HangUp();
}

// Sessions ended at random moments (before, during and after the unpack),
// by a kill or by the caller's hang-up: after each, nothing the door
// started runs and no temporary directory is left. ZG_ROUNDS sets how many
// (eight unless set).
TEST(DoorKilled, SessionsEndedAtRandomMomentsLeaveNothing) {
  const char* rounds = getenv("ZG_ROUNDS");
  int n = rounds ? atoi(rounds) : 8;
  std::mt19937 random(std::random_device{}());
  const char* extractors[] = {
      "trap '' TERM\nsleep 1000 &\necho $$ $! > pids\nwait\n",
      "for i in 1 2 3 4 5; do echo $i > F$i.TXT; sleep 0.1; done\n",
      "echo done > DONE.TXT\n",
  };
  int ends[4] = {};  // killed, hung up, and of each those while the stand-in ran
  for (int round = 0; round < n; ++round) {
    Node node;
    int kind = static_cast<int>(random() % 3);
    bool killed = random() % 2 == 0;
    // The unpack starts once RIP detection is over, about 1.6 s in: most
    // ends come in the second after that.
    int ms = static_cast<int>(random() % 4 == 0 ? random() % 1600 : 1600 + random() % 1000);
    node.Extractor(extractors[kind]);
    DoorRun door;
    LoopbackCaller caller;
    int port = FreeLoopbackPort();
    ASSERT_TRUE(node.Start(door, port));
    ASSERT_TRUE(caller.Connect(port, 20));
    for (auto until = Clock::now() + std::chrono::milliseconds(ms);
         Clock::now() < until && !caller.closed;)
      caller.ReadSome(10);
    bool unpacking = !node.Temps().empty();
    (killed ? ends[0] : ends[1]) += 1;
    (killed ? ends[2] : ends[3]) += unpacking;
    std::string what = "round " + std::to_string(round) + ": extractor " + std::to_string(kind) +
                       (killed ? ", killed" : ", hung up") + " after " + std::to_string(ms) + " ms";
    if (killed) {
      kill(door.pid, SIGKILL);
      EXPECT_EQ(door.Wait(10), 128 + SIGKILL) << what;
      caller.HangUp();
    } else {
      caller.HangUp();
      EXPECT_EQ(door.Wait(10), 0) << what;
    }
    EXPECT_TRUE(node.LeftClean(5)) << what << "; left running: " << node.Marked().size()
                                   << ", temporary entries: " << node.Temps().size();
  }
  printf("%d killed (%d while unpacking), %d hung up (%d while unpacking)\n", ends[0], ends[2],
         ends[1], ends[3]);
}

}  // namespace
