// A whole session of the real program for a caller on a loopback TCP line,
// started as a board starts it: a DOOR.SYS drop file, the sysop's console on
// a pipe. The caller sees the listing, pages a file, opens an archive inside
// the archive and leaves; the archiver's own output never reaches the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace {

std::string Crlf(int lines, const std::string& word) {
  std::string s;
  for (int i = 1; i <= lines; i++) s += word + " line " + std::to_string(i) + "\r\n";
  return s;
}

TEST(RemoteSession, ListPageNestAndLeaveOverALoopbackLine) {
  for (const char* tool : {"zip", "unzip"})
    if (system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  const std::string bin = ZG_BINARY_DIR, src = ZG_SOURCE_DIR;
  std::string t = MakeTempDir();
  for (const char* d : {"/MAKE", "/MAKE/IN", "/DROP", "/NODE1", "/WORK"})
    ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  WriteFile(t + "/MAKE/README.TXT", Crlf(30, "Readme"));
  WriteFile(t + "/MAKE/FILE_ID.DIZ", "Remote test archive\r\n");
  WriteFile(t + "/MAKE/IN/DEEP.TXT", Crlf(3, "Deep"));
  std::string zip = "cd '" + t + "/MAKE' && (cd IN && zip -q ../INNER.ZIP DEEP.TXT) && " +
                    "zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ INNER.ZIP";
  ASSERT_EQ(system(zip.c_str()), 0);
  // The board's drop file names COM2 at 38400 bps.
  WriteFile(t + "/DROP/door.sys", ReadFile(src + "/tests/fixtures/dropfiles/DOOR.SYS"));
  WriteFile(t + "/ZG.CTL",
            "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY WORK\r\n");
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(t.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("ZIPGLASS_DRIVE_D", bin.c_str(), 1);
    setenv("ZIPGLASS_COM2", ("tcp-listen:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    std::string door = bin + "/zipglass";
    execl(door.c_str(), door.c_str(), "/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  LoopbackCaller c;
  c.fd = ConnectWithin(port, 20);
  ASSERT_GE(c.fd, 0);

  // The listing, with the FILE_ID.DIZ box.
  ASSERT_TRUE(c.WaitFor("to View? ")) << c.got;
  EXPECT_NE(c.got.find("README.TXT"), std::string::npos);
  EXPECT_NE(c.got.find("Remote test archive"), std::string::npos);
  EXPECT_NE(c.got.find("\xc4\xc4\xc4"), std::string::npos);  // code page 437, as a board sends
  // Paging a file, stopped at the first prompt.
  size_t at = c.got.size();
  c.Send("README.TXT\r");
  ASSERT_TRUE(c.WaitFor("on-stop ? ", at)) << c.got.substr(at);
  EXPECT_NE(c.got.find("Readme line 22\r\n", at), std::string::npos);
  EXPECT_EQ(c.got.find("Readme line 23", at), std::string::npos);
  at = c.got.size();
  c.Send("S");
  ASSERT_TRUE(c.WaitFor("to View? ", at)) << c.got.substr(at);
  // One level deeper, then out of both levels.
  at = c.got.size();
  c.Send("INNER.ZIP\r");
  ASSERT_TRUE(c.WaitFor("DEEP.TXT", at)) << c.got.substr(at);
  ASSERT_TRUE(c.WaitFor("Filename", c.got.find("DEEP.TXT", at))) << c.got.substr(at);
  at = c.got.size();
  c.Send("Q\r");
  ASSERT_TRUE(c.WaitFor("to View? ", at)) << c.got.substr(at);
  c.Send("Q\r");
  c.WaitFor("\x01never sent\x01");  // to the hang-up
  EXPECT_TRUE(c.closed);
  c.HangUp();

  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The archiver spoke to the sysop's console only.
  EXPECT_EQ(c.got.find("inflating"), std::string::npos);
  EXPECT_EQ(c.got.find("Archive:"), std::string::npos);
  EXPECT_TRUE(FilesIn(t + "/NODE1").empty());
  EXPECT_TRUE(FilesIn(t + "/WORK").empty());
  std::string log = ReadFile(t + "/Zipglass.log");
  // The drop file's "John Q Public", split as the boards' name rule does.
  EXPECT_NE(log.find("USER:JOHN QPUBLIC "), std::string::npos) << log;
  EXPECT_NE(log.find("Baud:14400, Video:Ansi"), std::string::npos) << log;
  EXPECT_EQ(system(("rm -rf '" + t + "'").c_str()), 0);
}

}  // namespace

namespace {

// An archive the archiver refuses or cannot read: the caller reads the
// archiver's reason on the row above the (empty) listing, in colour, and
// the sysop's console keeps it too.
TEST(RemoteSession, TheCallerIsToldWhyAnArchiveWasNotUnpacked) {
  for (const char* tool : {"zip", "unzip"})
    if (system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed";
  struct Case {
    const char* what;
    std::string limitMb;
    bool breakDirectory;
    const char* reason;
  } cases[] = {
      {"over the unpack cap", "1", false, "PKUNZIP: the archive unpacks to more than 1 MB"},
      {"a corrupt central directory", "", true, "PKUNZIP: the archive could not be unpacked whole"},
  };
  for (const Case& c : cases) {
    std::string t = MakeTempDir();
    for (const char* d : {"/DROP", "/NODE1", "/WORK"}) ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
    WriteFile(t + "/BIG.DAT", std::string(3 << 20, 'b'));
    ASSERT_EQ(system(("cd '" + t + "' && zip -q DEMO.ZIP BIG.DAT && rm BIG.DAT").c_str()), 0);
    if (c.breakDirectory) {
      std::string zip = ReadFile(t + "/DEMO.ZIP");
      size_t at = zip.rfind("PK\x01\x02");
      ASSERT_NE(at, std::string::npos);
      zip.replace(at, 4, "XXXX");
      WriteFile(t + "/DEMO.ZIP", zip);
    }
    WriteFile(t + "/DROP/door.sys",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    WriteFile(t + "/ZG.CTL", "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY " + std::string(ZG_BINARY_DIR) +
                                 "/archivers\r\nWORK DIRECTORY WORK\r\n");
    int port = FreeLoopbackPort();
    std::vector<std::string> env = {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)};
    if (!c.limitMb.empty()) env.push_back("ZIPGLASS_UNPACK_LIMIT_MB=" + c.limitMb);
    DoorRun door;
    ASSERT_TRUE(door.Start(t, {"/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\"}, env));
    LoopbackCaller caller;
    ASSERT_TRUE(caller.Connect(port, 20)) << c.what;
    ASSERT_TRUE(caller.WaitFor("to View? ")) << c.what;
    size_t said = caller.got.find(c.reason);
    EXPECT_NE(said, std::string::npos) << c.what << ": " << caller.got;
    // On row 2, in light red, above the footer.
    EXPECT_LT(said, caller.got.find("Total Size")) << c.what;
    EXPECT_NE(caller.got.rfind("\x1b[2;1f", said), std::string::npos) << c.what;
    if (!c.limitMb.empty()) {
      EXPECT_EQ(caller.got.find("BIG.DAT"), std::string::npos);
    }
    caller.Send("Q\r");
    caller.ToTheEnd();
    EXPECT_EQ(door.Wait(), 0) << c.what;
    EXPECT_NE(door.screen.find(c.reason), std::string::npos) << c.what << ": " << door.screen;
    EXPECT_EQ(system(("rm -rf '" + t + "'").c_str()), 0);
  }
}

}  // namespace
