// A caller's line that cannot be opened: the door says which line and the
// system's reason on standard error, then ends as after a carrier loss.
// A board's connect-back port that refuses, a missing serial device, a
// descriptor that is not open, and a DOOR32.SYS handle that is not open
// (which must not be taken for standard input and output).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace fs = std::filesystem;

namespace {

TEST(UnopenedLine, TheDoorSaysWhichLineAndWhy) {
  // Nobody listens on a free port: the board's connect-back is refused.
  std::string refused = std::to_string(FreeLoopbackPort());
  struct Case {
    std::string setting;  // ZIPGLASS_COM2, empty for the DOOR32.SYS handle
    std::string said;
  } cases[] = {
      {"tcp-connect:127.0.0.1:" + refused, "COM2, ZIPGLASS_COM2=tcp-connect:127.0.0.1:" + refused +
                                               ": cannot be opened: Connection refused\n"},
      {"/dev/ttyS9",
       "COM2, ZIPGLASS_COM2=/dev/ttyS9: cannot be opened: No such file or directory\n"},
      {"fd:200", "COM2, ZIPGLASS_COM2=fd:200: cannot be opened: Bad file descriptor\n"},
      {"", "COM1, the drop file's handle 200: cannot be opened: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    if (c.setting == "/dev/ttyS9" && fs::exists("/dev/ttyS9")) continue;
    std::string t = fs::canonical(MakeTempDir()).string();
    fs::create_directories(t + "/DROP");
    fs::create_directories(t + "/NODE1");
    WriteFile(t + "/PAGE.TXT", "A page\r\n");
    std::vector<std::string> env;
    if (c.setting.empty()) {
      // A telnet caller on handle 200, which the board never opened.
      WriteFile(
          t + "/DROP/DOOR32.SYS",
          "2\r\n200\r\n38400\r\nA BBS\r\n42\r\nJohn Q Public\r\nJQP\r\n100\r\n87\r\n1\r\n1\r\n");
      WriteFile(t + "/ZG.CTL", "BBSTYPE DOOR32\r\nWORK DIRECTORY NODE1\r\n");
    } else {
      WriteFile(t + "/DROP/DOOR.SYS",
                ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
      WriteFile(t + "/ZG.CTL", "BBSTYPE DOORSYS\r\nWORK DIRECTORY NODE1\r\n");
      env.push_back("ZIPGLASS_COM2=" + c.setting);
    }
    DoorRun door;
    ASSERT_TRUE(door.Start(t, {"/TZG.CTL", "/FPAGE.TXT", "/DNODE1", "/PDROP\\"}, env));
    EXPECT_EQ(door.Wait(), 0) << c.said;
    EXPECT_NE(door.errors.find(c.said), std::string::npos) << door.errors;
    EXPECT_NE(door.screen.find("Carrier Dropped, returning to BBS."), std::string::npos)
        << c.said << door.screen;
    // Nothing meant for the caller went anywhere else.
    EXPECT_EQ(door.screen.find("A page"), std::string::npos) << c.said << door.screen;
    fs::remove_all(t);
  }
}

}  // namespace
