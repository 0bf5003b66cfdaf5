// The local logon at the sysop's keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session.h"
#include "fakes.h"
#include "pc/dos.h"
#include "setup/dropfiles.h"
#include "setup/logon.h"
#include "setup/startup.h"

namespace {
// Plays a sysop at the local keyboard and checks what LocalLogon shows and which caller it leaves
// in DoorSession. The order matters: ResetTestPc first, then the command line and any sysop names,
// then the keys, and last LocalLogon, or DoorStartup, which gets there by itself. Keys are queued
// beforehand with virtual times, so the answers must be complete before the logon starts.
void SetArgs(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"zipglass"};
  for (auto& a : args) argv.push_back(a.c_str());
  SetParams(static_cast<int>(argv.size()), argv.data());
}

// Keys typed one at a time, as a person types them, so the BIOS key buffer
// never overflows.
void TypeSlowly(const std::string& keys) {
  // Times count from the current virtual clock, the first key 50 ms ahead. The eleven keys of
  // "john smith\r" arrive at 50 to 550 ms.
  uint64_t at = TestClock->ms;
  for (char c : keys) TestConsole->Type(std::string(1, c), at += 50);
}

const char* const LastNameQuestion = "Please enter your last name:";
}  // namespace

TEST(LocalLogon, ShowsTheFrameAndThePromptOnTheLocalScreen) {
  ResetTestPc();
  SetArgs({});
  DoorSession.SysopFirstName = "Anne";
  DoorSession.SysopLastName = "Lee";
  TypeSlowly("john smith\r");
  LocalLogon();
  std::string top = "\xDA" + std::string(31, '\xC4') + "\xBF";
  // Ten blanks, the 11 letters of the title and ten blanks fill the 31 columns between the
  // corners.
  std::string mid = "\xB3" + std::string(10, ' ') + "Local Logon" + std::string(10, ' ') + "\xB3";
  std::string bottom = "\xC0" + std::string(31, '\xC4') + "\xD9";
  EXPECT_EQ(TestConsole->text,
            "\r\n" + top + "\r\n" + mid + "\r\n" + bottom + "\r\n\r\n" +
                "Please enter your name below (or leave blank for Anne Lee):\r\n" +
                ">john smith\r\n");
  // Rows count from 1, and the opening line end leaves row 1 blank, so the frame starts on row 2.
  EXPECT_EQ(ScreenRow(2), top);
  EXPECT_EQ(ScreenRow(3), mid);
  EXPECT_EQ(ScreenRow(7), ">john smith");
  EXPECT_TRUE(TestLine->out.empty());
  const DoorSessionRecord& s = DoorSession;
  EXPECT_TRUE(s.LocalMode);
  EXPECT_EQ(s.GraphicsMode, 3);
  EXPECT_EQ(s.TimeLeft, 120);
  EXPECT_EQ(s.SecurityLevel, 255);
}

TEST(LocalLogon, NamesFromTheAnswers) {
  // A blank first answer takes the sysop's name. A single word brings up the second question,
  // whose answer may be blank. With more words the first is the first name and the rest are
  // joined, so "mary ann smith" gives "ANNSMITH".
  struct Case {
    std::string keys;
    const char* first;
    std::string last;
    bool asked;
  } cases[] = {
      {"\r", "ANNE", "LEE", false},
      {"john smith\r", "JOHN", "SMITH", false},
      {"john\rsmith\r", "JOHN", "SMITH", true},
      {"john\r\r", "JOHN", "", true},
      {"mary ann smith\r", "MARY", "ANNSMITH", false},
      {"jpx\b\bohn smith\r", "JOHN", "SMITH", false},
      {std::string(40, 'k') + "\r" + std::string(40, 'l') + "\r", "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKK",
       std::string(30, 'L'), true},
  };
  for (const auto& c : cases) {
    ResetTestPc();
    SetArgs({});
    DoorSession.SysopFirstName = "Anne";
    DoorSession.SysopLastName = "Lee";
    TypeSlowly(c.keys);
    LocalLogon();
    EXPECT_EQ(DoorSession.UserFirstName.Str(), c.first) << c.keys;
    EXPECT_EQ(DoorSession.UserLastName.Str(), c.last) << c.keys;
    EXPECT_EQ(TestConsole->text.find(LastNameQuestion) != std::string::npos, c.asked) << c.keys;
    // Leftover keys would mean that fewer questions were answered than the row typed for.
    EXPECT_TRUE(TestConsole->keys.empty()) << c.keys;
  }
}

TEST(LocalLogon, FirstParameterGivesTheNode) {
  // The node is kept in one byte, so 300 becomes 300 - 256 = 44. Zero, negative numbers and text
  // that is not a number leave the 5 set beforehand.
  struct Case {
    const char* param;
    int node;
  } cases[] = {{"3", 3}, {"0", 5}, {"-1", 5}, {"/L", 5}, {"300", 44}, {"x3", 5}};
  for (const auto& c : cases) {
    ResetTestPc();
    SetArgs({c.param, "/TX.CTL"});
    DoorSession.NodeNumber = 5;
    TestConsole->Type("\r");
    LocalLogon();
    EXPECT_EQ(DoorSession.NodeNumber, c.node) << c.param;
  }
}

TEST(LocalLogon, StartupRunsItForALocalBoard) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/door.ctl",
            "SYSOPFIRST Rolf\r\nSYSOPLAST Hansen\r\nMAXTIME 90\r\nBBSTYPE DOORSYS\r\n");
  ResetTestPc();
  // /L brings up the logon although the configuration names a DOORSYS board. No drop file was
  // written to dir, so the names must come from the keys.
  SetArgs({"4", "/L"});
  TypeSlowly("ann\rlee\r");
  DoorStartup(PString(dir + "/door.ctl"));
  const DoorSessionRecord& s = DoorSession;
  EXPECT_EQ(s.UserFirstName.Str(), "ANN");
  EXPECT_EQ(s.UserLastName.Str(), "LEE");
  EXPECT_EQ(s.NodeNumber, 4);
  EXPECT_EQ(s.TimeLeft, 90);
  EXPECT_TRUE(s.AnsiCapable);
  EXPECT_FALSE(s.PortOpen);
  EXPECT_FALSE(TestLine->opened);
  // One unbroken piece of text is compared, so the order of prompt, answer and second question is
  // checked too.
  EXPECT_NE(TestConsole->text.find("(or leave blank for Rolf Hansen):\r\n>ann\r\n" +
                                   std::string(LastNameQuestion) + "\r\n>lee\r\n"),
            std::string::npos);
}
