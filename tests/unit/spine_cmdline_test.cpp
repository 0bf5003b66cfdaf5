// The viewer's command line: switch values, the usage screen and the failure
// rows of the main block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "fakes.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace {
void SetCommandLine(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"zipglass"};
  for (auto& a : args) argv.push_back(a.c_str());
  SetParams(static_cast<int>(argv.size()), argv.data());
  CommandLineStartup();
}

// The console's text and the exit code of a main block run in a child.
struct Ending {
  int code = -1;
  std::string text;
  std::string screen;
  std::string line;  // what the caller's line received
};

// keys: typed at the local console, first of all the local logon's name.
Ending RunMain(const std::vector<std::string>& args, const std::string& keys = "\r") {
  ChildRun run = RunChild([&] {
    ResetTestPc();
    SetCommandLine(args);
    TestConsole->Type(keys);
    // Hands what the console showed to the parent at the very end.
    static ExitHandler previous;
    previous = ExitProc;
    ExitProc = [] {
      ExitProc = previous;
      Report(TestConsole->text + '\0' + ScreenText() + '\0' + TestLine->out);
    };
    ViewerMain();
  });
  Ending e;
  e.code = run.code;
  const std::string& all = run.report;
  size_t z = all.find('\0');
  e.text = all.substr(0, z);
  if (z != std::string::npos) {
    size_t z2 = all.find('\0', z + 1);
    e.screen = all.substr(z + 1, z2 == std::string::npos ? std::string::npos : z2 - z - 1);
    if (z2 != std::string::npos) e.line = all.substr(z2 + 1);
  }
  return e;
}
}  // namespace

TEST(SwitchValue, TakesValuesAsTheLineGivesThem) {
  struct Case {
    std::vector<std::string> args;
    const char* sw;
    const char* value;
  } cases[] = {
      {{"/TZGLAS1.CTL", "/FC:\\FILES\\A.ZIP", "/DC:\\SBBS\\NODE1\\"}, "/T", "ZGLAS1.CTL"},
      {{"/TZGLAS1.CTL", "/FC:\\FILES\\A.ZIP", "/DC:\\SBBS\\NODE1\\"}, "/F", "C:\\FILES\\A.ZIP"},
      {{"/TZGLAS1.CTL", "/FC:\\FILES\\A.ZIP", "/DC:\\SBBS\\NODE1\\"}, "/D", "C:\\SBBS\\NODE1\\"},
      {{"/dC:\\Work"}, "/D", "C:\\Work"},       // letter in any case, value keeps its case
      {{"/T", "ZGLAS1.CTL"}, "/T", ""},         // a blank after the switch
      {{"/TA.CTL", "/TB.CTL"}, "/T", "A.CTL"},  // the first occurrence wins
      {{"/TA.CTL/FB.ZIP"}, "/F", "B.ZIP"},      // a value ends at a slash
      {{"/TA.CTL/FB.ZIP"}, "/T", "A.CTL"},
      {{"/L"}, "/F", ""},
      // Host paths run to the next blank, and their inside holds no switch.
      {{"/T/srv/bbs/files/zg.ctl", "/F/srv/x/a.zip"}, "/T", "/srv/bbs/files/zg.ctl"},
      {{"/T/srv/bbs/files/zg.ctl", "/F/srv/x/a.zip"}, "/F", "/srv/x/a.zip"},
      {{"/T/srv/bbs/files/zg.ctl", "/Dunp"}, "/F", ""},
  };
  for (const auto& c : cases) {
    ResetTestPc();
    SetCommandLine(c.args);
    EXPECT_EQ(SwitchValue(c.sw).Str(), c.value) << c.args[0] << " " << c.sw;
  }
}

TEST(SwitchValue, EmptyLineOrSwitchGivesEmpty) {
  ResetTestPc();
  SetCommandLine({});
  EXPECT_TRUE(SwitchValue("/T").Empty());
  SetCommandLine({"/TX"});
  EXPECT_TRUE(SwitchValue("").Empty());
  EXPECT_EQ(JoinedCommandLine, "/TX ");
}

TEST(SwitchPresent, MatchesWholeParametersInAnyCase) {
  ResetTestPc();
  SetCommandLine({"/help", "bios"});
  EXPECT_TRUE(SwitchPresent("/HELP"));
  EXPECT_TRUE(SwitchPresent("BIOS"));
  EXPECT_FALSE(SwitchPresent("/H"));
  EXPECT_FALSE(DirectVideo);
  SetCommandLine({"/HELPME"});
  EXPECT_FALSE(SwitchPresent("/HELP"));
  EXPECT_TRUE(DirectVideo);
}

TEST(MainBlock, UsageScreenForNoParametersAndHelp) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"/h"}, {"/HELP"}, {"/x", "/Help"}}) {
    Ending e = RunMain(args);
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(e.text.find("ZIPGLASS - Synchronet File View Utility.\r\n"), std::string::npos);
    EXPECT_NE(e.text.find("/Pyyy - Specify path to drop file (i.e. /Pc:\\bbs\r\n"),
              std::string::npos);
    EXPECT_NE(e.screen.find("Usage:  ZIPGLASS [Optional Parameters] [Required Parameters]"),
              std::string::npos);
  }
  Ending helpme = RunMain({"/HELPME"});
  EXPECT_EQ(helpme.code, 1);
  EXPECT_EQ(helpme.text.find("Usage:"), std::string::npos);
  EXPECT_NE(helpme.text.find("ERROR: File Does Not Exist \r\n"), std::string::npos);
}

TEST(MainBlock, UsageScreenClearsAndLaysOutItsLines) {
  Ending e = RunMain({"/H"});
  ASSERT_EQ(e.code, 1);
  // Rows as the cleared screen shows them: an empty line, then the title.
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t nl; (nl = e.screen.find('\n', start)) != std::string::npos; start = nl + 1)
    rows.push_back(e.screen.substr(start, nl - start));
  ASSERT_GE(rows.size(), 20u);
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "ZIPGLASS - Synchronet File View Utility.");
  EXPECT_EQ(rows[17], "/Pyyy - Specify path to drop file (i.e. /Pc:\\bbs");
}

TEST(MainBlock, FailureRows) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/a.zip", "PK\3\4xxxx");
  std::string file = "/F" + dir + "/a.zip";
  struct Case {
    std::vector<std::string> args;
    std::vector<const char*> lines;
    bool usage;
  } cases[] = {
      {{"/TZG.CTL", "/F" + dir + "/missing.zip", "/DX"},
       {"ERROR: File Does Not Exist \r\n"},
       false},
      {{"/DX"}, {"ERROR: File Does Not Exist \r\n"}, false},  // /F and /T missing: /F first
      // A parameter that may have lost characters is refused before its value is used.
      {{"/TZG.CTL", file, "/D" + std::string(300, 'N')},
       {"ERROR: Command line parameter of 255 characters or more\r\n"},
       false},
      {{"/T", "ZG.CTL", file, "/DX"},
       {"ERROR: Configuration File on Command line Not Present!\r\n",
        "       Example: /TZIPG1.CTL \r\n",
        "                  ^--- Notice No Space after the \"/T\"\r\n", "Pausing 4-seconds .."},
       true},
      {{"/TZG.CTL", file},
       {"ERROR: Directory to Un-Zip File Not Present or Wrong!\r\n",
        "       Example: /DC:\\SBBS\\NODE1 \r\n",
        "                  ^--- Notice No Space after the \"/D\"\r\n", "Pausing 4-seconds .."},
       true},
  };
  for (const auto& c : cases) {
    Ending e = RunMain(c.args);
    EXPECT_EQ(e.code, 1) << c.args[0];
    size_t at = 0;
    for (const char* line : c.lines) {
      size_t p = e.text.find(line, at);
      EXPECT_NE(p, std::string::npos) << line;
      if (p != std::string::npos) at = p;
    }
    EXPECT_EQ(e.text.find("Usage:") != std::string::npos, c.usage);
  }
}

TEST(MainBlock, LocalRunGoesFromStartToEnd) {
  // Host paths long enough that the joined line passes 255 characters.
  std::string dir = MakeTempDir() + "/" + std::string(72, 'n');
  mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/zg.ctl", "BBSTYPE LOCAL\r\n");
  WriteFile(dir + "/a.zip", "PK\3\4xxxx");
  mkdir((dir + "/unp").c_str(), 0755);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Ending e = RunMain({"/T" + dir + "/zg.ctl", "/F" + dir + "/a.zip", "/D" + dir + "/unp", "/L"},
                     "Keld Morvit\rQ\r");  // then leave the listing
  EXPECT_EQ(e.code, 0);
  EXPECT_NE(e.text.find("Standbye Un-Packing Files .."), std::string::npos);
  EXPECT_EQ(e.line, "");
}
