// The sysop's console when standard output is a file or a pipe: the door's
// own messages as lines, each once and on standard output alone; nothing of
// the screens, the status line or the text the caller pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace {

// Runs the real program in a fresh temporary directory and compares what lands on its output with
// texts that must or must not be there. The start-up cases go through a shell, so that a plain
// file and a pipe into cat can both stand in for the console, and are read back from two files.
// The session case needs a caller as well: it builds a node, drives the door over a loopback line
// to its end, and only then judges what the door wrote on its own output.
const std::string Bin = ZG_BINARY_DIR, Src = ZG_SOURCE_DIR;

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

struct Streams {
  std::string out, err;
};

// Runs the door in dir with a shell's redirections of its output.
Streams RunDoor(const std::string& dir, const std::string& args, const std::string& redirect) {
  std::string cmd =
      "cd '" + dir + "' && '" + Bin + "/zipglass' " + args + " </dev/null " + redirect;
  // Shows only that a shell could be started; the door's own exit code is not checked here.
  EXPECT_NE(system(cmd.c_str()), -1);
  return {ReadFile(dir + "/out"), ReadFile(dir + "/err")};
}

TEST(ConsoleStreams, UsageAndStartUpErrorsOnceOnStandardOutput) {
  std::string dir = MakeTempDir();
  struct Case {
    const char* args;
    const char* redirect;
    const char* message;
  } cases[] = {
      {"/H", ">out 2>err", "Usage:  ZIPGLASS [Optional Parameters]"},
      {"/H", "2>err | cat >out", "Usage:  ZIPGLASS [Optional Parameters]"},
      {"/TNONE.CTL /FX.ZIP /DNODE", ">out 2>err", "ERROR: File Does Not Exist"},
      {"/TNONE.CTL /FX.ZIP /DNODE", "2>err | cat >out", "ERROR: File Does Not Exist"},
  };
  // The cases can share one directory because each redirection empties out and err before the door
  // writes.
  for (const Case& c : cases) {
    Streams s = RunDoor(dir, c.args, c.redirect);
    EXPECT_EQ(Count(s.out, c.message), 1u) << c.args << " " << c.redirect << "\n" << s.out;
    EXPECT_EQ(s.err, "") << c.args << " " << c.redirect;
    EXPECT_EQ(s.out.find('\x1b'), std::string::npos) << s.out;
  }
  std::filesystem::remove_all(dir);
}

TEST(ConsoleStreams, ABoardsCaptureGetsMessagesNotTheCallersPages) {
  if (system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
    GTEST_SKIP() << "zip is not installed";
  std::string dir = MakeTempDir();
  for (const char* d : {"/MAKE", "/DROP", "/NODE1", "/WORK"}) mkdir((dir + d).c_str(), 0755);
  std::string text;
  for (int i = 1; i <= 30; i++) text += "Readme line " + std::to_string(i) + "\r\n";
  WriteFile(dir + "/MAKE/README.TXT", text);
  // Zipping from inside MAKE stores the bare name README.TXT, which the caller types later.
  ASSERT_EQ(system(("cd '" + dir + "/MAKE' && zip -q ../DEMO.ZIP README.TXT").c_str()), 0);
  WriteFile(dir + "/DROP/door.sys", ReadFile(Src + "/tests/fixtures/dropfiles/DOOR.SYS"));
  WriteFile(dir + "/ZG.CTL",
            "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY WORK\r\n");
  int port = FreeLoopbackPort();
  DoorRun door;
  ASSERT_TRUE(door.Start(dir, {"/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\"},
                         {"ZIPGLASS_DRIVE_D=" + Bin,
                          "ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port) + ",raw"}));
  LoopbackCaller c;
  c.fd = ConnectWithin(port, 20);
  ASSERT_GE(c.fd, 0);
  ASSERT_TRUE(c.WaitFor("to View? ")) << c.got;
  // Marks the end of the first prompt, so that the wait for "to View? " after paging needs a new
  // one.
  size_t at = c.got.size();
  c.Send("README.TXT\r");
  ASSERT_TRUE(c.WaitFor("Readme line 22\r\n", at)) << c.got.substr(at);
  c.Send("N");
  ASSERT_TRUE(c.WaitFor("Readme line 30\r\n", at));
  c.Send("\r");
  ASSERT_TRUE(c.WaitFor("to View? ", at));
  c.Send("Q\r");
  c.ToTheEnd();
  c.HangUp();
  EXPECT_EQ(door.Wait(), 0);
  // Finding a message first keeps the absence checks below from passing on an empty capture.
  EXPECT_NE(door.screen.find("Opening \"DOOR.SYS\"."), std::string::npos) << door.screen;
  EXPECT_EQ(Count(door.screen, "Opening \"DOOR.SYS\"."), 1u);
  EXPECT_EQ(door.screen.find("Readme line"), std::string::npos) << door.screen;
  EXPECT_EQ(door.screen.find("Alt-H=Help"), std::string::npos) << door.screen;
  EXPECT_EQ(door.screen.find("to View?"), std::string::npos) << door.screen;
  EXPECT_EQ(door.screen.find('\x1b'), std::string::npos) << door.screen;
  std::filesystem::remove_all(dir);
}

}  // namespace
