// Whole sessions of the real program for a caller on a loopback TCP line,
// on the later kinds: each one's listing and a member paged, and each one
// opened one level deeper from inside a ZIP. RAR and ZOO files are stored
// members written by hand (Debian has no packer for them); the others are
// made by Debian's packers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive_makers.h"
#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace {

bool OnPath(const std::string& tool) {
  return system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What a node directory holds, but for the lock by which a live node holds
// it.
std::vector<std::string> Unpacked(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& n : FilesIn(dir))
    if (n != "ZIPGLASS.LOCK") names.push_back(n);
  return names;
}

std::string Lines(int n, const std::string& word) {
  std::string s;
  for (int i = 1; i <= n; i++) s += word + " line " + std::to_string(i) + "\r\n";
  return s;
}

struct Kind {
  const char* name;    // the archive's DOS name
  const char* member;  // the text file it holds
  const char* needs;   // the extractor its stand-in runs
};

const Kind kKinds[] = {
    {"OLD.RAR", "OLDRAR.TXT", "unar"}, {"NEW.RAR", "NEWRAR.TXT", "unar"},
    {"SEVEN.7Z", "SEVEN.TXT", "7zz"},  {"GZIP.TGZ", "GZIP.TXT", "tar"},
    {"XZ.TXZ", "XZ.TXT", "tar"},       {"CABINET.CAB", "CABINET.TXT", "cabextract"},
    {"ZOO.ZOO", "ZOO.TXT", "unar"},
};

class LaterKindsSession : public ::testing::Test {
 protected:
  std::string t;
  void SetUp() override {
    for (const Kind& k : kKinds)
      if (!OnPath(k.needs)) GTEST_SKIP() << k.needs << " is not installed";
    for (const char* tool : {"zip", "unzip", "7zz", "gcab"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    t = MakeTempDir();
    for (const char* d : {"/MAKE", "/DROP", "/NODE1", "/WORK"})
      ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
    WriteFile(t + "/DROP/door.sys",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    WriteFile(t + "/ZG.CTL", "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY " + std::string(ZG_BINARY_DIR) +
                                 "/archivers\r\nWORK DIRECTORY WORK\r\n");
  }
  void TearDown() override {
    if (!t.empty()) {
      EXPECT_EQ(system(("rm -rf '" + t + "'").c_str()), 0);
    }
  }
  // Makes <t>/<k.name>, holding k.member with 30 lines.
  void MakeArchive(const Kind& k) {
    std::string text = Lines(30, k.member), out = t + "/" + k.name, n = k.name;
    if (n == "OLD.RAR" || n == "NEW.RAR") {
      WriteFile(out, MakeRar({{k.member, text}}, n == "OLD.RAR" ? 4 : 5));
    } else if (n == "ZOO.ZOO") {
      WriteFile(out, MakeZoo({{k.member, text}}));
    } else {
      WriteFile(t + "/MAKE/" + k.member, text);
      std::string pack = n == "SEVEN.7Z"   ? "7zz a -bd '" + out + "' "
                         : n == "GZIP.TGZ" ? "tar czf '" + out + "' "
                         : n == "XZ.TXZ"   ? "tar cJf '" + out + "' "
                                           : "gcab -c -z '" + out + "' ";
      ASSERT_EQ(system(("cd '" + t + "/MAKE' && " + pack + k.member + " >/dev/null").c_str()), 0)
          << k.name;
    }
  }
  // Starts the door on /F file and connects as the caller, at the prompt.
  void Start(DoorRun& door, LoopbackCaller& caller, const std::string& file) {
    int port = FreeLoopbackPort();
    ASSERT_TRUE(door.Start(t, {"/TZG.CTL", "/F" + file, "/DNODE1", "/PDROP\\"},
                           {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(caller.Connect(port, 20)) << file;
    ASSERT_TRUE(caller.WaitFor("to View? ")) << file << ": " << caller.got;
  }
  // Pages name from the prompt: its first page, then stop.
  static void Page(LoopbackCaller& caller, const std::string& name, const std::string& prompt) {
    size_t at = caller.got.size();
    caller.Send(name + "\r");
    ASSERT_TRUE(caller.WaitFor("on-stop ? ", at)) << name << ": " << caller.got.substr(at);
    EXPECT_NE(caller.got.find(name + " line 22\r\n", at), std::string::npos) << name;
    EXPECT_EQ(caller.got.find(name + " line 23", at), std::string::npos) << name;
    at = caller.got.size();
    caller.Send("S");
    ASSERT_TRUE(caller.WaitFor(prompt, at)) << name << ": " << caller.got.substr(at);
  }
  void End(DoorRun& door, LoopbackCaller& caller) {
    caller.Send("Q\r");
    caller.ToTheEnd();
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_TRUE(Unpacked(t + "/NODE1").empty());
    EXPECT_TRUE(Unpacked(t + "/WORK").empty());
  }
};

// Each kind given to the door: its member listed, then paged.
TEST_F(LaterKindsSession, EachKindIsListedAndPaged) {
  for (const Kind& k : kKinds) {
    MakeArchive(k);
    DoorRun door;
    LoopbackCaller caller;
    Start(door, caller, k.name);
    EXPECT_NE(caller.got.find(k.member), std::string::npos) << k.name << ": " << caller.got;
    // The footer names the archive.
    EXPECT_NE(caller.got.find(k.name, caller.got.find("Total Size")), std::string::npos) << k.name;
    Page(caller, k.member, "to View? ");
    End(door, caller);
    // The archiver spoke to the sysop's console only.
    EXPECT_EQ(caller.got.find("unar"), std::string::npos) << k.name;
  }
}

// Each kind inside a ZIP, opened one level deeper: listed, paged, left.
TEST_F(LaterKindsSession, EachKindOpensOneLevelDeeperInsideAZip) {
  std::string names;
  for (const Kind& k : kKinds) {
    MakeArchive(k);
    names += std::string(" ") + k.name;
  }
  ASSERT_EQ(system(("cd '" + t + "' && zip -q DEMO.ZIP" + names).c_str()), 0);
  DoorRun door;
  LoopbackCaller caller;
  Start(door, caller, "DEMO.ZIP");
  for (const Kind& k : kKinds) {
    size_t at = caller.got.size();
    caller.Send(std::string(k.name) + "\r");
    ASSERT_TRUE(caller.WaitFor(k.member, at)) << k.name << ": " << caller.got.substr(at);
    ASSERT_TRUE(caller.WaitFor("Filename", caller.got.find(k.member, at))) << k.name;
    EXPECT_EQ(Unpacked(t + "/WORK"), std::vector<std::string>{k.member}) << k.name;
    Page(caller, k.member, "Filename");
    at = caller.got.size();
    caller.Send("Q\r");
    ASSERT_TRUE(caller.WaitFor("to View? ", at)) << k.name << ": " << caller.got.substr(at);
    EXPECT_TRUE(Unpacked(t + "/WORK").empty()) << k.name;
  }
  End(door, caller);
}

}  // namespace
