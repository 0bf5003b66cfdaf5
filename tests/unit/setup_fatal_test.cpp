// Set-up errors that end the door: a missing configuration, an invalid
// parameter and a missing drop file. Each runs the start-up in a child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/session.h"
#include "fakes.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "setup/startup.h"

namespace {

struct Ending {
  int code = -1;
  std::string text;  // what the local console showed
  bool handlersRan = false;
  bool lineUsed = true;  // anything opened or sent on the caller's line
  uint64_t ms = 0;       // virtual time that passed
};

// Runs DoorStartup with the configuration text (none when null) in dir,
// with args on the command line, in a child process.
Ending RunStartup(const std::string& dir, const char* config,
                  const std::vector<std::string>& args = {}) {
  ChildRun run = RunChild([&] {
    if (chdir(dir.c_str()) != 0) _exit(99);
    ResetTestPc();
    std::vector<const char*> argv{"zipglass"};
    for (auto& a : args) argv.push_back(a.c_str());
    SetParams(static_cast<int>(argv.size()), argv.data());
    if (config) WriteFile(dir + "/door.ctl", config);
    // Installed before the start-up: it runs only if the door's own exit
    // routine runs and hands over to it.
    static ExitHandler previous;
    previous = ExitProc;
    ExitProc = [] {
      ExitProc = previous;
      bool lineUsed = TestLine->opened || !TestLine->out.empty();
      Report(std::string(lineUsed ? "1" : "0") + std::to_string(TestClock->ms) + "\n" +
             TestConsole->text);
    };
    DoorStartup(PString(dir + "/door.ctl"));
    _exit(98);  // the start-up was expected to end the program
  });
  Ending e;
  e.code = run.code;
  const std::string& all = run.report;
  size_t nl = all.find('\n');
  if (nl != std::string::npos) {
    e.handlersRan = true;
    e.lineUsed = all[0] == '1';
    e.ms = std::stoull(all.substr(1, nl - 1));
    e.text = all.substr(nl + 1);
  }
  return e;
}

std::string Fatal(const std::string& message) { return "\a\aERROR: " + message + "\r\n\a\a"; }

}  // namespace

TEST(SetupErrors, MissingConfiguration) {
  std::string dir = MakeTempDir();
  Ending e = RunStartup(dir, nullptr);
  EXPECT_EQ(e.code, 1);
  EXPECT_TRUE(e.handlersRan);
  EXPECT_FALSE(e.lineUsed);
  EXPECT_GE(e.ms, 2000u);
  std::string want = Fatal("Configuration file, " + dir + "/door.ctl, is missing!");
  ASSERT_GE(e.text.size(), want.size());
  EXPECT_EQ(e.text.substr(e.text.size() - want.size()), want);
}

TEST(SetupErrors, InvalidParameterStopsReadingAtItsLine) {
  for (const char* bad : {"BBSTYPE PCB", "BBSTYPE", "STATUS MAYBE", "status"}) {
    std::string dir = MakeTempDir();
    std::string config = std::string("MAXTIME 30\r\n") + bad + "\r\nBBSTYPE LOCAL\r\n";
    Ending e = RunStartup(dir, config.c_str());
    EXPECT_EQ(e.code, 0) << bad;
    EXPECT_TRUE(e.handlersRan) << bad;
    EXPECT_FALSE(e.lineUsed) << bad;
    EXPECT_GE(e.ms, 2000u);
    EXPECT_NE(e.text.find(Fatal("Invalid parameter")), std::string::npos) << bad;
    EXPECT_EQ(e.text.find("Local Logon"), std::string::npos) << bad;
  }
}

TEST(SetupErrors, MissingDropFiles) {
  struct Case {
    const char* type;
    std::vector<std::string> args;
    const char* before;  // shown before the file is opened
    const char* message;
  } cases[] = {
      {"PCB12", {}, "", "Can't read system file PCBOARD.SYS"},
      {"PCB14", {}, "", "... Unable to open pcboard.sys file..."},
      {"PCB15", {}, "", "... Unable to open pcboard.sys file..."},
      {"RBBS", {}, "", "Can't open DORINFO1.DEF"},
      {"QUICK", {"/N12"}, "", "Can't open DORINFO12.DEF"},
      {"PHOENIX", {}, "Opening file \"info.bbs\"\r\n", "Error in opening \"info.bbs\""},
      {"WWIV", {}, "Opening file \"Chain.txt\"\r\n", "Error in opening \"Chain.txt\""},
      {"CALLINFO", {}, "Opening file \"Callinfo.bbs\".\r\n", "Error in opening \"Callinfo.bbs\""},
      {"WC30", {}, "Opening \"DOOR.SYS\".\r\n", "Cannot load DOOR.SYS"},
      {"SPITFIRE", {}, "Opening \"SFDOORS.DAT\".\r\n", "Cannot load SFDOORS.DAT"},
      {"2AM", {}, "Opening JUMPER.DAT\r\n", "Cannot open JUMPER.DAT"},
      {"TRIBBS", {}, "Opening TRIBBS.SYS\r\n", "Cannot open TRIBBS.SYS"},
      {"door32", {}, "Opening \"DOOR32.SYS\".\r\n", "Cannot load DOOR32.SYS"},
  };
  for (const auto& c : cases) {
    std::string dir = MakeTempDir();
    std::string config = std::string("BBSTYPE ") + c.type + "\r\n";
    Ending e = RunStartup(dir, config.c_str(), c.args);
    EXPECT_EQ(e.code, 0) << c.type;
    EXPECT_TRUE(e.handlersRan) << c.type;
    EXPECT_FALSE(e.lineUsed) << c.type;
    EXPECT_GE(e.ms, 2000u) << c.type;
    std::string want = std::string(c.before) + Fatal(c.message);
    ASSERT_GE(e.text.size(), want.size()) << c.type;
    EXPECT_EQ(e.text.substr(e.text.size() - want.size()), want) << c.type;
  }
  // A directory in the drop file's place cannot be read either.
  std::string withDir = MakeTempDir();
  ASSERT_EQ(mkdir((withDir + "/DOOR.SYS").c_str(), 0755), 0);
  Ending notFile = RunStartup(withDir, "BBSTYPE DOORSYS\r\n");
  EXPECT_EQ(notFile.code, 0);
  EXPECT_NE(notFile.text.find(Fatal("Cannot load DOOR.SYS")), std::string::npos);
  // The /P directory is where the file is looked for; the path arrives in
  // upper case and is still found.
  std::string dir = MakeTempDir(), drop = MakeTempDir();
  WriteFile(drop + "/door.sys", "COM0:\r\n");
  Ending found = RunStartup(dir, "BBSTYPE DOORSYS\r\n", {"/P" + drop});
  EXPECT_EQ(found.code, 98);  // the start-up went on
  EXPECT_EQ(found.text.find("Cannot load"), std::string::npos);
}
