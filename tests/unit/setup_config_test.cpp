// The door's configuration file and command-line switches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "door/session.h"
#include "fakes.h"
#include "pc/dos.h"
#include "setup/config.h"

namespace {

// Slot 0 of the argument array is the program's own name, so the switches start at index 1 and an
// empty list still gives a count of 1.
void SetArgs(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"zipglass"};
  for (auto& a : args) argv.push_back(a.c_str());
  SetParams(static_cast<int>(argv.size()), argv.data());
}

// Each test starts from a reset PC and its own temporary directory, so a door.ctl written by one
// test is never read by another.
class DoorConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestPc();
    dir = MakeTempDir();
  }
  // Reads text as the configuration file, with args on the command line.
  void Read(const std::string& text, const std::vector<std::string>& args = {}) {
    WriteFile(dir + "/door.ctl", text);
    // The switches must be in place before ReadDoorConfig runs, because it lays them over the
    // file's values. An empty list is set too, so a switch from an earlier case does not linger.
    SetArgs(args);
    ReadDoorConfig(PString(dir + "/door.ctl"));
  }
  // Holds no trailing slash; the callers add one before the file name.
  std::string dir;
};

std::vector<std::string> hooked;
// The hook takes no arguments and finds the current line in the ConfigKeyWord, ConfigValueWord and
// ConfigValueRest globals. It joins them with bars so that one string comparison checks all three.
// The list outlives a test, so a test that uses it clears it first.
void RecordHook() {
  hooked.push_back(ConfigKeyWord.Str() + "|" + ConfigValueWord.Str() + "|" + ConfigValueRest.Str());
}

}  // namespace

// Words come back in upper case, while the rest of the line keeps its case and loses its outer
// blanks. A semicolon in either of the first two columns makes the count 0, though the words can
// still be fetched: " ;comment" and even "x;" count 0, but "  ;not a comment", with its semicolon
// in column three, counts 3.
TEST(ConfigWords, SplitAtSpacesOnly) {
  struct Case {
    const char* line;
    const char* w1;
    const char* w2;
    const char* w3;
    const char* rest;
    int count;
  } cases[] = {
      {"PORT2 2f8 3", "PORT2", "2F8", "3", "2f8 3", 3},
      {"   sysopfirst   Anne Marie   ", "SYSOPFIRST", "ANNE", "MARIE", "Anne Marie", 3},
      {"KEY\tWITH\tTABS value", "KEY\tWITH\tTABS", "VALUE", "", "value", 2},
      {"MONO", "MONO", "", "", "", 1},
      {"", "", "", "", "", 0},
      {"     ", "", "", "", "", 0},
      {";comment here", ";COMMENT", "HERE", "", "here", 0},
      {" ;comment", ";COMMENT", "", "", "", 0},
      {"  ;not a comment", ";NOT", "A", "COMMENT", "a comment", 3},
      {"x;", "X;", "", "", "", 0},
  };
  for (const auto& c : cases) {
    PString line(c.line);
    EXPECT_EQ(ConfigWord(line, 1).Str(), c.w1) << c.line;
    EXPECT_EQ(ConfigWord(line, 2).Str(), c.w2) << c.line;
    EXPECT_EQ(ConfigWord(line, 3).Str(), c.w3) << c.line;
    EXPECT_EQ(ConfigRest(line).Str(), c.rest) << c.line;
    EXPECT_EQ(ConfigWordCount(line), c.count) << c.line;
  }
  // Both results stop at 80 characters: the 120 after the key and the 100 of the single word are
  // cut.
  PString longLine(std::string("BBSNAME ") + std::string(120, 'n'));
  EXPECT_EQ(ConfigRest(longLine).Length(), 80);
  EXPECT_EQ(ConfigWord(PString(std::string(100, 'k')), 1).Length(), 80);
}

TEST_F(DoorConfig, CommentsAndBlanksLeaveEveryDefault) {
  // These values differ from the defaults, so the checks below pass only if reading the file puts
  // the defaults back rather than leaving old settings alone.
  DoorSession.MaxTime = 5;
  DoorSession.BbsType = 9;
  DoorSession.SerialMethod = "x";
  DoorSession.LockedBaud = 1;
  DoorSession.DropFilePath = "C:\\OLD\\";
  Read("; a comment\r\n\r\n    \r\n ; another\r\n");
  // A reference, not a copy, so it shows the session as it stands after Read.
  const DoorSessionRecord& s = DoorSession;
  EXPECT_EQ(s.MaxTime, 999);
  EXPECT_EQ(s.BbsType, BbsLocal);
  EXPECT_EQ(s.SerialMethod.Str(), "/Ufos");
  EXPECT_EQ(s.SysopFirstName.Str(), "KELD");
  EXPECT_EQ(s.SysopLastName.Str(), "MORVIT");
  EXPECT_EQ(s.BbsName.Str(), "The Valdrook BBS");
  EXPECT_EQ(s.PauseCode.Str(), "@PAUSE@");
  EXPECT_TRUE(s.StockMenu && s.LocalColor && s.StatusLineOn);
  EXPECT_FALSE(s.UseFossil || s.DorinfoColor1 || s.UseEms);
  EXPECT_EQ(s.LockedBaud, 0);
  EXPECT_TRUE(s.DropFilePath.Empty());
  EXPECT_EQ(s.PortBase[2], 0x2F8);
}

TEST_F(DoorConfig, EveryKeyTakesItsValue) {
  const DoorSessionRecord& s = DoorSession;
  // Numbers may be decimal or $ hex ($3C is 3 * 16 + 12 = 60), and text that is no number gives 0.
  // A byte-sized setting keeps the low eight bits, so 260 becomes 260 - 256 = 4. Port bases are
  // hex without a prefix, which is why 0x3E8 reads as 0 while the IRQ after it is still taken.
  // When a key is repeated the later line wins, but an unknown SERIAL value leaves the earlier one
  // standing.
  struct Case {
    std::string text;
    std::function<bool()> holds;
  } cases[] = {
      {"CUSTOMMENU\n", [&] { return !s.StockMenu; }},
      {"serial /udir\n", [&] { return s.SerialMethod == "/Udir"; }},
      {"SERIAL /UFAS\n", [&] { return s.SerialMethod == "/UFas"; }},
      {"SERIAL /UDIR\nSERIAL /UFOS\n", [&] { return s.SerialMethod == "/Ufos"; }},
      {"SERIAL /UDIR\nSERIAL COM1\n", [&] { return s.SerialMethod == "/Udir"; }},
      {"COLOR\nMONO\n", [&] { return !s.LocalColor; }},
      {"MONO\nCOLOR\n", [&] { return s.LocalColor; }},
      {"MONO\nCOLOR1\n", [&] { return !s.LocalColor && s.DorinfoColor1; }},
      {"SYSOPFIRST  Anne Marie \n", [&] { return s.SysopFirstName == "Anne Marie"; }},
      {"SYSOPLAST van der Berg-Lindqvist-Olafsdottir\n",
       [&] { return s.SysopLastName == "van der Berg-Lindqvist-Olafsdo"; }},  // cut to 30
      {"BBSNAME " + std::string(90, 'b') + "\n",
       [&] { return s.BbsName.View() == std::string(70, 'b'); }},
      {"PAUSECODE <more>\n", [&] { return s.PauseCode == "<more>"; }},
      {"bbstype wc30\n", [&] { return s.BbsType == BbsDoorSys; }},
      {"BBSTYPE DOORSYS\n", [&] { return s.BbsType == BbsDoorSys; }},
      {"BBSTYPE 2am\n", [&] { return s.BbsType == Bbs2am; }},
      {"BBSTYPE PCB14\nBBSTYPE LOCAL\n", [&] { return s.BbsType == BbsLocal; }},
      {"STATUS off\n", [&] { return !s.StatusLineOn; }},
      {"MAXTIME 60\n", [&] { return s.MaxTime == 60; }},
      {"MAXTIME $3C\n", [&] { return s.MaxTime == 60; }},
      {"MAXTIME abc\n", [&] { return s.MaxTime == 0; }},
      {"MAXTIME\n", [&] { return s.MaxTime == 0; }},
      {"MAXTIME 60 \n", [&] { return s.MaxTime == 60; }},  // the value word has no blanks
      {"FOSSIL\n", [&] { return s.UseFossil && !s.FossilNoInit; }},
      {"XFOSSIL\n", [&] { return s.UseFossil && s.FossilNoInit; }},
      {"STATFORE 14\nSTATBACK 260\n", [&] { return s.StatusFore == 14 && s.StatusBack == 4; }},
      {"COMPORT 2\n", [&] { return s.ComPort == 2; }},
      {"LOCKBAUD 38400\n", [&] { return s.LockedBaud == 38400; }},
      {"PORT3 3e8 5\n",
       [&] {
         // Only the named port changes; ports 1 and 4 are checked to still hold their defaults.
         return s.PortBase[3] == 0x3E8 && s.PortIrq[3] == 5 && s.PortBase[1] == 0x3F8 &&
                s.PortIrq[4] == 3;
       }},
      {"PORT3 0x3E8 5\n", [&] { return s.PortBase[3] == 0 && s.PortIrq[3] == 5; }},
      {"PORT5 3e8 5\nCOLOR1X\n", [&] { return s.PortBase[4] == 0x2E8 && !s.DorinfoColor1; }},
      {"MAXTIME 10\nMAXTIME 20\n", [&] { return s.MaxTime == 20; }},
  };
  for (const auto& c : cases) {
    // Cases share the one global session, so each starts from a reset.
    ResetTestPc();
    Read(c.text);
    EXPECT_TRUE(c.holds()) << c.text;
  }
}

TEST_F(DoorConfig, UnknownKeysGoToTheHook) {
  hooked.clear();
  Read(
      "ARCHIVE DIRECTORY C:\\ARC\r\n ; comment\r\n  ;odd Line\r\nMONO\r\nwork directory  C:\\Work  "
      "\r\n");
  EXPECT_TRUE(hooked.empty());  // none installed: the lines are skipped
  ConfigHook = RecordHook;
  Read(
      "ARCHIVE DIRECTORY C:\\ARC\r\n ; comment\r\n  ;odd Line\r\nMONO\r\nwork directory  C:\\Work  "
      "\r\n");
  // Three lines arrive: the semicolon in column two marks a comment and MONO is a known key, so
  // neither reaches the hook.
  ASSERT_EQ(hooked.size(), 3u);
  EXPECT_EQ(hooked[0], "ARCHIVE|DIRECTORY|DIRECTORY C:\\ARC");
  // Here the semicolon is in column three, so the line counts as an ordinary key with a value.
  EXPECT_EQ(hooked[1], ";ODD|LINE|Line");
  // The rest keeps its case and the double blank inside it; only the trailing blanks go.
  EXPECT_EQ(hooked[2], "WORK|DIRECTORY|directory  C:\\Work");
}

TEST_F(DoorConfig, SwitchesWinOverTheFile) {
  const DoorSessionRecord& s = DoorSession;
  // Switch letters work in either case and the last of a repeated switch wins. A /P path is put in
  // upper case and gets a closing backslash unless it has one, so a bare /P gives just a
  // backslash. /Bfast still overrides the file, with 0, whereas a lone slash, a word without a
  // slash and /X change nothing.
  struct Case {
    std::vector<std::string> args;
    std::function<bool()> holds;
  } cases[] = {
      {{"/B19200"}, [&] { return s.LockedBaud == 19200; }},
      {{"/c3"}, [&] { return s.ComPort == 3; }},
      {{"/E"}, [&] { return s.UseEms; }},
      {{"/N7", "/n9"}, [&] { return s.NodeNumber == 9; }},
      {{"/L"}, [&] { return s.BbsType == BbsLocal; }},
      {{"/Pc:\\bbs\\node1"}, [&] { return s.DropFilePath == "C:\\BBS\\NODE1\\"; }},
      {{"/PC:\\BBS\\"}, [&] { return s.DropFilePath == "C:\\BBS\\"; }},
      {{"/P"}, [&] { return s.DropFilePath == "\\"; }},
      {{"/", "P", "/X", "/F/tmp/a.zip"},
       [&] { return s.DropFilePath.Empty() && s.LockedBaud == 38400; }},
      {{"/R"}, [&] { return s.ForcedGraphics == 4; }},
      {{"/Bfast"}, [&] { return s.LockedBaud == 0; }},
  };
  for (const auto& c : cases) {
    ResetTestPc();
    // The file sets a locked speed, a board type and a port that differ from what the switches ask
    // for, so a switch that was ignored would show.
    Read("LOCKBAUD 38400\nBBSTYPE DOORSYS\nCOMPORT 1\n", c.args);
    EXPECT_TRUE(c.holds()) << c.args[0];
  }
}

TEST_F(DoorConfig, MissingFileFallsBackToExdxCtl) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // The fallback EXDX.CTL is looked for in the current directory, not beside the missing file's
  // path, so the test has to move there.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  WriteFile(dir + "/EXDX.CTL", "BBSTYPE TRIBBS\r\n");
  SetArgs({});
  ReadDoorConfig(PString(dir + "/missing.ctl"));
  EXPECT_EQ(DoorSession.BbsType, BbsTribbs);
  // Falling back is silent: nothing is written to the console.
  EXPECT_TRUE(TestConsole->text.empty());
  // An empty name reads the fallback as well.
  ResetTestPc();
  SetArgs({});
  ReadDoorConfig(PString());
  EXPECT_EQ(DoorSession.BbsType, BbsTribbs);
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow.
  ASSERT_EQ(chdir(saved), 0);
}
