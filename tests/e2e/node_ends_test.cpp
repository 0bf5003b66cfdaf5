// Whatever way a real session over a loopback line ends, the node's unpack
// and work directories are left empty for the next caller; a session that
// was killed leaves nothing the next one shows; two live nodes that share
// one configuration never see or delete each other's files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace fs = std::filesystem;

namespace {

bool OnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A board's directory: DEMO.ZIP (a text file, FILE_ID.DIZ, INNER.ZIP with
// DEEP.TXT, INNER.ARC) and OTHER.ZIP (OTHER.ZIP holds OWN.TXT and
// SIDE.ZIP with SIDE.TXT), one configuration with WORK DIRECTORY WORK.
struct Board {
  std::string t;
  Board() {
    t = fs::canonical(MakeTempDir()).string();
    for (const char* d :
         {"/MAKE", "/MAKE/IN", "/MAKE/SIDE", "/DROP", "/NODE1", "/NODE2", "/NODE3", "/WORK"})
      fs::create_directories(t + d);
    std::string text;
    for (int i = 1; i <= 60; i++) text += "Readme line " + std::to_string(i) + "\r\n";
    WriteFile(t + "/MAKE/README.TXT", text);
    WriteFile(t + "/MAKE/FILE_ID.DIZ", "Demo archive\r\n");
    WriteFile(t + "/MAKE/IN/DEEP.TXT", "deep\r\n");
    WriteFile(t + "/MAKE/INNER.ARC", "not started\r\n");
    WriteFile(t + "/MAKE/OWN.TXT", "own\r\n");
    WriteFile(t + "/MAKE/SIDE/SIDE.TXT", "side\r\n");
    std::string zip = "cd '" + t + "/MAKE' && (cd IN && zip -q ../INNER.ZIP DEEP.TXT) && " +
                      "(cd SIDE && zip -q ../SIDE.ZIP SIDE.TXT) && " +
                      "zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ INNER.ZIP INNER.ARC && " +
                      "zip -q ../OTHER.ZIP OWN.TXT SIDE.ZIP";
    EXPECT_EQ(std::system(zip.c_str()), 0);
    WriteFile(t + "/DROP/DOOR.SYS",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    Archivers(std::string(ZG_BINARY_DIR) + "/archivers");
  }
  ~Board() { fs::remove_all(t); }
  void Archivers(const std::string& dir) {
    WriteFile(t + "/ZG.CTL",
              "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY " + dir + "\r\nWORK DIRECTORY WORK\r\n");
  }
  // Every entry of a directory, the lock of a live node included.
  std::vector<std::string> Left(const std::string& d) const { return FilesIn(t + "/" + d); }
};

// A node's door with its caller connected.
struct Node {
  DoorRun door;
  LoopbackCaller caller;
  // The door for node (its drop file's node number), unpacking into
  // NODE<dir>; false when the listing does not come.
  bool Start(Board& b, const std::string& file, int node, int dir = 0) {
    int port = FreeLoopbackPort();
    std::string n = std::to_string(node), d = std::to_string(dir ? dir : node);
    if (!door.Start(b.t, {"/TZG.CTL", "/F" + file, "/DNODE" + d, "/PDROP\\", "/N" + n},
                    {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)}))
      return false;
    return caller.Connect(port, 20) && caller.WaitFor("to View? ");
  }
  // Sends keys and waits for text after them, and for prompt after that.
  bool Then(const std::string& keys, const std::string& text, const std::string& prompt = "") {
    size_t at = caller.got.size();
    caller.Send(keys);
    if (!caller.WaitFor(text, at)) return false;
    return prompt.empty() || caller.WaitFor(prompt, caller.got.find(text, at));
  }
};

class NodeEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "unzip"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
};

TEST_F(NodeEnds, EveryEndLeavesBothDirectoriesEmpty) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> steps;  // keys, then the text awaited
    const char* lastKeys;                                    // sent just before the hang-up, if any
    bool hangUp;
  } cases[] = {
      {"hang-up at the listing", {}, "", true},
      {"hang-up in the pager", {{"README.TXT\r", "on-stop ? "}}, "", true},
      {"hang-up in a nested listing", {{"INNER.ZIP\r", "DEEP.TXT"}}, "", true},
      {"Q, Enter and a hang-up at once", {}, "Q\r", true},
      {"nested archiver that cannot start", {}, "INNER.ARC\r", false},
  };
  for (const Case& c : cases) {
    Board b;
    if (std::string(c.what) == "nested archiver that cannot start") {
      // An archive directory without PKUNPAK.exe: the ".ARC" rule starts it
      // directly, and its start fails.
      fs::create_directories(b.t + "/ARCH");
      fs::copy_file(std::string(ZG_BINARY_DIR) + "/archivers/Pkunzip.exe",
                    b.t + "/ARCH/Pkunzip.exe");
      b.Archivers(b.t + "/ARCH");
    }
    Node n;
    ASSERT_TRUE(n.Start(b, "DEMO.ZIP", 1)) << c.what << n.caller.got;
    // The session has unpacked into the node's directory.
    ASSERT_FALSE(b.Left("NODE1").empty()) << c.what;
    for (const auto& [keys, text] : c.steps) ASSERT_TRUE(n.Then(keys, text)) << c.what;
    if (*c.lastKeys) n.caller.Send(c.lastKeys);
    if (c.hangUp) n.caller.HangUp();
    n.caller.ToTheEnd();
    EXPECT_EQ(n.door.Wait(), 0) << c.what;
    EXPECT_EQ(b.Left("NODE1"), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(b.Left("WORK"), std::vector<std::string>{}) << c.what;
    // The caller saw no word of the clean-up.
    EXPECT_EQ(n.caller.got.find("Cleaning Up"), std::string::npos) << c.what;
  }
}

TEST_F(NodeEnds, AKilledSessionLeavesNothingForTheNextCaller) {
  Board b;
  Node first;
  ASSERT_TRUE(first.Start(b, "DEMO.ZIP", 1));
  ASSERT_TRUE(first.Then("INNER.ZIP\r", "DEEP.TXT", "Filename"));
  kill(first.door.pid, SIGKILL);
  first.door.Wait();
  ASSERT_FALSE(b.Left("NODE1").empty());
  ASSERT_FALSE(b.Left("WORK").empty());

  Node next;
  ASSERT_TRUE(next.Start(b, "OTHER.ZIP", 1)) << next.caller.got;
  EXPECT_NE(next.caller.got.find("OWN.TXT"), std::string::npos);
  for (const char* old : {"README.TXT", "FILE_ID.DIZ", "INNER.ZIP", "Demo archive"})
    EXPECT_EQ(next.caller.got.find(old), std::string::npos) << old;
  EXPECT_EQ(b.Left("WORK"), std::vector<std::string>{"ZIPGLASS.LOCK"});
  // One level down only the new archive's files show.
  ASSERT_TRUE(next.Then("SIDE.ZIP\r", "SIDE.TXT", "Filename"));
  EXPECT_EQ(next.caller.got.find("DEEP.TXT"), std::string::npos);
  ASSERT_TRUE(next.Then("Q\r", "to View? "));
  next.caller.Send("Q\r");
  next.caller.ToTheEnd();
  EXPECT_EQ(next.door.Wait(), 0);
  EXPECT_EQ(b.Left("NODE1"), std::vector<std::string>{});
  EXPECT_EQ(b.Left("WORK"), std::vector<std::string>{});
}

TEST_F(NodeEnds, TwoLiveNodesSharingAWorkDirectoryKeepApart) {
  Board b;
  Node one, two;
  ASSERT_TRUE(one.Start(b, "DEMO.ZIP", 1));
  ASSERT_TRUE(one.Then("INNER.ZIP\r", "DEEP.TXT", "Filename"));
  ASSERT_TRUE(two.Start(b, "OTHER.ZIP", 2));
  ASSERT_TRUE(two.Then("SIDE.ZIP\r", "SIDE.TXT", "Filename"));
  EXPECT_EQ(two.caller.got.find("DEEP.TXT"), std::string::npos);
  // The second node works in a directory of its own.
  EXPECT_TRUE(fs::exists(b.t + "/WORK/NODE2/SIDE.TXT"));
  ASSERT_TRUE(two.Then("Q\r", "to View? "));
  EXPECT_TRUE(fs::exists(b.t + "/WORK/DEEP.TXT"));
  two.caller.HangUp();
  two.caller.ToTheEnd();
  EXPECT_EQ(two.door.Wait(), 0);
  EXPECT_TRUE(fs::exists(b.t + "/WORK/DEEP.TXT"));
  EXPECT_EQ(b.Left("WORK/NODE2"), std::vector<std::string>{});
  // The first node's listing still reads its own files.
  ASSERT_TRUE(one.Then("\r", "DEEP.TXT"));
  ASSERT_TRUE(one.Then("Q\r", "to View? "));
  one.caller.Send("Q\r");
  one.caller.ToTheEnd();
  EXPECT_EQ(one.door.Wait(), 0);
  EXPECT_EQ(b.Left("WORK"), std::vector<std::string>{"NODE2"});
  EXPECT_EQ(b.Left("NODE1"), std::vector<std::string>{});
  EXPECT_EQ(b.Left("NODE2"), std::vector<std::string>{});
}

// Two nodes of the same number beside a third that holds the work
// directory: the last has no directory of its own and is sent back.
TEST_F(NodeEnds, ANodeWithoutAWorkDirectoryOfItsOwnIsToldSo) {
  Board b;
  Node one, two, three;
  ASSERT_TRUE(one.Start(b, "DEMO.ZIP", 1));
  ASSERT_TRUE(two.Start(b, "OTHER.ZIP", 2));
  EXPECT_FALSE(three.Start(b, "OTHER.ZIP", 2, 3));
  EXPECT_NE(three.caller.got.find("The work directory is in use by other nodes"), std::string::npos)
      << three.caller.got;
  EXPECT_EQ(three.door.Wait(), 0);
  EXPECT_NE(three.door.screen.find("are in use by other nodes; give each node a WORK DIRECTORY"),
            std::string::npos)
      << three.door.screen;
  EXPECT_EQ(b.Left("NODE3"), std::vector<std::string>{});
  for (Node* n : {&one, &two}) {
    n->caller.HangUp();
    EXPECT_EQ(n->door.Wait(), 0);
  }
  EXPECT_EQ(b.Left("WORK"), std::vector<std::string>{"NODE2"});
}

}  // namespace
