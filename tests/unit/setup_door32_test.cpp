// DOOR32.SYS: files as boards write them, damaged and short files, and the
// descriptor the file names handed to the host as the caller's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session.h"
#include "drop_caller.h"
#include "fakes.h"
#include "pc/dos.h"
#include "pc/hostif.h"
#include "setup/dropfiles.h"
#include "setup/startup.h"

namespace {

const std::string FixtureDir = std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/";

// What the reader handed the host, if anything.
struct HandleCall {
  int port = -1, fd = -1;
  bool telnet = false;
  bool portWasOpen = false;
};
std::vector<HandleCall> handed;
bool RecordHandle(int port, int fd, bool telnet) {
  handed.push_back({port, fd, telnet, TestLine->opened});
  return true;
}

std::vector<std::string> FixtureLines(const char* fixture) {
  std::vector<std::string> lines;
  std::string text = ReadFile(FixtureDir + fixture + "/door32.sys"), cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return lines;
}

class Door32 : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = HostLineFromHandle;
    Fresh();
    dir = MakeTempDir();
  }
  void TearDown() override { HostLineFromHandle = saved; }
  void Fresh() {
    ResetTestPc();
    HostLineFromHandle = RecordHandle;
    handed.clear();
  }
  // A copy of a fixture with lines replaced (1-based), written as name.
  void Write(const char* fixture, std::vector<std::pair<int, std::string>> edits = {},
             const std::string& eol = "\n", const std::string& name = "door32.sys") {
    std::vector<std::string> lines = FixtureLines(fixture);
    for (auto& [n, text] : edits) lines.at(n - 1) = text;
    std::string t;
    for (const auto& l : lines) t += l + eol;
    WriteFile(dir + "/" + name, t);
  }
  DropCaller Read() {
    DoorSession.BbsType = BbsDoor32;
    DoorSession.DropFilePath = PString(dir + "/");
    ReadDropFile(BbsDoor32);
    return TakenCaller();
  }
  decltype(HostLineFromHandle) saved = nullptr;
  std::string dir;
};

const DropCaller TelnetCaller{"JOHN", "QPUBLIC", 100, 87, 38400, 1, 3, false, 3, true};
const DropCaller LocalCaller{"ANN", "LEE", 255, 60, 0, 0, 2, true, 3, true};

}  // namespace

TEST_F(Door32, BoardWrittenFilesWhateverTheLineEndsAndNameCase) {
  for (const char* eol : {"\n", "\r\n"}) {
    for (const char* name : {"door32.sys", "DOOR32.SYS", "Door32.Sys"}) {
      SCOPED_TRACE(std::string(name) + (eol[0] == '\r' ? " CRLF" : " LF"));
      std::string sub = MakeTempDir();
      std::swap(dir, sub);
      Fresh();
      Write("door32-telnet", {}, eol, name);
      EXPECT_EQ(Read(), TelnetCaller);
      ASSERT_EQ(handed.size(), 1u);
      EXPECT_EQ(handed[0].port, 1);
      EXPECT_EQ(handed[0].fd, 5);
      EXPECT_TRUE(handed[0].telnet);
      // A local session names no line.
      Fresh();
      Write("door32-local", {}, eol, name);
      EXPECT_EQ(Read(), LocalCaller);
      EXPECT_TRUE(handed.empty());
      std::swap(dir, sub);
    }
  }
}

TEST_F(Door32, FieldsAndTheHandleHandedOver) {
  struct Case {
    std::vector<std::pair<int, std::string>> edits;
    bool local;
    int graphics;
    int node;      // the /N switch gave 4
    int handedFd;  // -1: no descriptor handed over
    bool telnet;
  } cases[] = {
      {{{1, "1"}}, false, 3, 3, 5, false},  // a serial handle: no telnet on it
      {{{1, "x"}}, true, 3, 3, -1, false},  // a bad comm type reads as 0, local
      {{{1, "3"}}, true, 3, 3, -1, false},
      {{{2, "0"}}, false, 3, 3, 0, true},  // descriptor 0 is a descriptor
      {{{2, "abc"}}, false, 3, 3, -1, false},
      {{{2, "-1"}}, false, 3, 3, -1, false},
      {{{2, ""}}, false, 3, 3, -1, false},
      {{{10, "0"}}, false, 1, 3, 5, true},
      {{{10, "2"}}, false, 3, 3, 5, true},  // Avatar is shown as ANSI
      {{{10, "3"}}, false, 5, 3, 5, true},
      {{{10, "4"}}, false, 3, 3, 5, true},
      {{{10, "9"}}, false, 1, 3, 5, true},
      {{{11, "0"}}, false, 3, 4, 5, true},    // no node: the switch's stays
      {{{11, "300"}}, false, 3, 4, 5, true},  // not a node the door can hold
      {{{11, "255"}}, false, 3, 255, 5, true},
  };
  for (const auto& c : cases) {
    Fresh();
    DoorSession.NodeNumber = 4;
    Write("door32-telnet", c.edits);
    DropCaller got = Read();
    SCOPED_TRACE("line " + std::to_string(c.edits[0].first) + " \"" + c.edits[0].second + "\"");
    EXPECT_EQ(got.local, c.local);
    EXPECT_EQ(got.graphics, c.graphics);
    EXPECT_EQ(got.ansi, c.graphics >= 3);
    EXPECT_EQ(got.node, c.node);
    if (c.handedFd < 0) {
      EXPECT_TRUE(handed.empty());
    } else {
      ASSERT_EQ(handed.size(), 1u);
      EXPECT_EQ(handed[0].fd, c.handedFd);
      EXPECT_EQ(handed[0].telnet, c.telnet);
    }
  }
  // The port the configuration or /C names carries the connection.
  Fresh();
  DoorSession.ComPort = 3;
  Write("door32-telnet");
  EXPECT_EQ(Read().comPort, 3);
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].port, 3);
  // Without a real name the alias stands in.
  Fresh();
  Write("door32-telnet", {{6, "  "}});
  DropCaller alias = Read();
  EXPECT_EQ(alias.first, "JQP");
  EXPECT_EQ(alias.last, "");
  // No host that takes descriptors: the port's own line stays.
  Fresh();
  HostLineFromHandle = nullptr;
  Write("door32-telnet");
  EXPECT_EQ(Read(), TelnetCaller);
}

TEST_F(Door32, ShortAndEmptyFiles) {
  WriteFile(dir + "/door32.sys", "2\n7\n");
  DropCaller got = Read();
  EXPECT_EQ(got, (DropCaller{"", "", 0, 0, 0, 1, 1, false, 1, false}));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].fd, 7);
  Fresh();
  WriteFile(dir + "/door32.sys", "");
  EXPECT_EQ(Read(), (DropCaller{"", "", 0, 0, 0, 0, 1, true, 1, false}));
  EXPECT_TRUE(handed.empty());
}

TEST_F(Door32, StartupHandsTheLineOverBeforeItOpensThePort) {
  Write("door32-telnet");
  WriteFile(dir + "/door.ctl", "bbstype door32\r\n");
  std::string drop = "/P" + dir;
  const char* argv[] = {"zipglass", drop.c_str()};
  SetParams(2, argv);
  DoorStartup(PString(dir + "/door.ctl"));
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_FALSE(handed[0].portWasOpen);
  EXPECT_TRUE(TestLine->opened);
  EXPECT_EQ(TestLine->speed, 38400);
  EXPECT_EQ(DoorSession.UserFirstName.Str(), "JOHN");
}
