// The viewer's keys in the configuration file: line rules, values, the work
// directory test and the two ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace fs = std::filesystem;

namespace {

PString DosCwd() {
  PString dir;
  DosGetCurDir(0, dir);
  return PString(static_cast<char>('A' + DosGetDrive())) + ":\\" + dir;
}

class ViewerConfig : public ::testing::Test {
 protected:
  std::string dir, startCwd;
  void SetUp() override {
    ResetTestPc();
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    fs::create_directory(dir + "/work");
    fs::create_directory(dir + "/start");
    startCwd = fs::current_path();
    ASSERT_EQ(DosChDir(PString(dir + "/start")), 0);
    SavedDirectory = DosCwd();
    ConfigFileName = PString(dir + "/zg.ctl");
  }
  void TearDown() override {
    fs::current_path(startCwd);
    fs::remove_all(dir);
  }
  void Config(const std::string& text) { WriteFile(dir + "/zg.ctl", text); }

  // Reads the configuration in a child that must end the program: its exit
  // code and what the local console showed.
  std::pair<int, std::string> ReadEnding() {
    ChildRun run = RunChild([] {
      static ExitHandler previous;
      previous = ExitProc;
      ExitProc = [] {
        ExitProc = previous;
        std::string msg = TestConsole->text + '\0' + ScreenText();
        for (auto [hz, ms] : TestConsole->tones)
          msg += std::to_string(hz) + "/" + std::to_string(ms) + " ";
        Report(msg);
      };
      ReadViewerConfig();
      _exit(99);  // returned: no end
    });
    return {run.code, run.report};
  }
};

TEST_F(ViewerConfig, LineRulesAndValues) {
  struct Case {
    std::string text;
    std::string archivers;
    int minutes;
  } cases[] = {
      {"ARCHIVE DIRECTORY C:\\ARCHIVERS\r\nINACTIVITY TIMEOUT 5\r\n", "C:\\ARCHIVERS", 5},
      {"archive directory c:\\arc\r\n", "C:\\ARC", 4},
      {"ARCHIVE DIRECTORY\r\n", "", 4},
      {"ARCHIVE DIRECTORY C:\\A extra words\r\n", "C:\\A", 4},
      {"xARCHIVE DIRECTORYx   C:\\MID   \r\n", "C:\\MID", 4},
      // Tabs do not separate words.
      {"ARCHIVE DIRECTORY\tC:\\TAB NEXT\r\n", "NEXT", 4},
      // Comments: a blank, "%" or ";" first, or an empty line.
      {"\r\n  ARCHIVE DIRECTORY C:\\X\r\n%ARCHIVE DIRECTORY C:\\Y\r\n;INACTIVITY TIMEOUT 9\r\n", "",
       4},
      {"INACTIVITY TIMEOUT 260\r\n", "", 4},
      {"INACTIVITY TIMEOUT five\r\n", "", 0},
      {"INACTIVITY TIMEOUT 12\r\n", "", 12},
      // One line can set two settings; the door's own keys are not the viewer's.
      {"ARCHIVE DIRECTORY 9 INACTIVITY TIMEOUT\r\nCOMPORT 2\r\nBBSTYPE LOCAL\r\n", "9", 9},
      // Keys are sought in the first 80 characters; a value is taken whole.
      {"ARCHIVE DIRECTORY C:\\" + std::string(59, 'A') + std::string(120, 'B') + "\r\n",
       "C:\\" + std::string(59, 'A') + std::string(120, 'B'), 4},
      {std::string(63, 'x') + " ARCHIVE DIRECTORY C:\\LATE\r\n", "", 4},
      {"ARCHIVE DIRECTORY C:\\FIRST\r\nARCHIVE DIRECTORY C:\\LAST", "C:\\LAST", 4},
  };
  for (const auto& c : cases) {
    ResetViewerConfig();
    DoorSession.InactivityMinutes = 4;
    Config(c.text);
    ReadViewerConfig();
    EXPECT_EQ(ArchiverDirectory, PString(c.archivers)) << c.text;
    EXPECT_EQ(DoorSession.InactivityMinutes, c.minutes) << c.text;
    EXPECT_TRUE(WorkDirectory.Empty());
  }
  // Later untyped opens read, denying writers; the local colour is light blue.
  EXPECT_EQ(FileOpenMode, 0x20);
  EXPECT_EQ(TextAttr & 0x0F, 9);
}

TEST_F(ViewerConfig, WorkDirectoryIsTestedAndTheCurrentDirectoryRestored) {
  fs::create_directory(dir + "/other");
  Config("WORK DIRECTORY " + dir + "/other\r\nWORK DIRECTORY " + dir + "/work\r\n");
  ReadViewerConfig();
  EXPECT_EQ(WorkDirectory, UpCase(PString(dir + "/work")));
  EXPECT_EQ(DosCwd(), SavedDirectory);
  EXPECT_EQ(fs::current_path(), fs::path(dir + "/start"));
}

TEST_F(ViewerConfig, MissingWorkDirectoryEndsWithZero) {
  Config("WORK DIRECTORY " + dir + "/work\r\nWORK DIRECTORY " + dir +
         "/gone\r\nARCHIVE DIRECTORY C:\\A\r\n");
  auto [code, text] = ReadEnding();
  EXPECT_EQ(code, 0);
  std::string missing = UpCase(PString(dir + "/gone")).Str();
  EXPECT_NE(text.find("ERROR: " + missing +
                      "  Directory does not exist, halting ..\r\n"
                      "Check your WORK DIRECTORY statement in the Zipglass.ctl file \r\n\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("800/150 600/100"), std::string::npos);
}

// Host paths longer than DOS's 79 characters, in the file's name and in its
// values, are taken whole; a directory line too long to be read whole is
// refused rather than cut.
TEST_F(ViewerConfig, LongHostPathsAreTakenWhole) {
  std::string deep = dir + "/" + std::string(90, 'w');
  fs::create_directory(deep);
  ConfigFileName = PString(dir + "/" + std::string(100, 'c') + ".ctl");
  WriteFile(ConfigFileName.Str(), "WORK DIRECTORY " + deep + "\r\n");
  ReadViewerConfig();
  EXPECT_EQ(WorkDirectory, UpCase(PString(deep)));

  Config("WORK DIRECTORY " + deep + "/" + std::string(250, 'w') + "\r\n");
  ConfigFileName = PString(dir + "/zg.ctl");
  auto [code, text] = ReadEnding();
  EXPECT_EQ(code, 0);
  EXPECT_NE(text.find("ERROR: WORK DIRECTORY line longer than 254 characters, halting ..\r\n"
                      "Check your WORK DIRECTORY statement"),
            std::string::npos)
      << text;
}

TEST_F(ViewerConfig, UnreadableFileEndsWithOne) {
  ConfigFileName = PString(dir + "/none.ctl");
  auto [code, text] = ReadEnding();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text.substr(0, text.find('\0')), "Error reading " + dir + "/none.ctl\r\n");
  EXPECT_NE(text.find("800/150 600/100"), std::string::npos);

  // Another node writing the file keeps this one from reading it.
  Config("ARCHIVE DIRECTORY C:\\A\r\n");
  ConfigFileName = PString(dir + "/zg.ctl");
  uint16_t h = 0;
  ASSERT_EQ(DosOpen(ConfigFileName, 0x42, h), 0);
  EXPECT_EQ(ReadEnding().first, 1);
  DosClose(h);
}

}  // namespace
