// The Debian package built from this build tree: lintian finds no error in
// it, and unpacked into a temporary root it serves a whole session to a
// caller on a loopback line, with zipglass-check passing first.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace {

// The shell's exit status for command -v is 0 when the name is found; both output streams are
// discarded so that probing leaves nothing in the test's log.
bool Installed(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command writes, and its exit code.
std::string Output(const std::string& command, int* code = nullptr) {
  std::string out;
  // popen captures standard output only, so errors are redirected into it for the failure
  // messages. The redirection is appended to the text, so in a list joined by && it covers just
  // the last command.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // An exit code exists only when the shell ended normally; any other ending is reported as -1,
  // which no check for 0 can mistake for success.
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(Package, PassesLintianAndItsUnpackedFilesServeASession) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg", "zip", "unzip"})
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string bin = ZG_BINARY_DIR, src = ZG_SOURCE_DIR;
  std::string t = MakeTempDir();
  ASSERT_FALSE(t.empty());

  // Output leaves this untouched when popen fails, so starting at -1 makes that case fail the
  // assertion below.
  int code = -1;
  std::string log =
      Output("cpack -G DEB --config '" + bin + "/CPackConfig.cmake' -B '" + t + "/out'", &code);
  ASSERT_EQ(code, 0) << log;
  std::string arch = Output("dpkg --print-architecture");
  // Cuts the newline that ends the command's output, which would otherwise land inside the file
  // name: for "amd64\n" the last other character is at 4, so erasing starts at 5. Empty output is
  // harmless, since npos + 1 wraps to 0.
  arch.erase(arch.find_last_not_of("\n") + 1);
  std::string deb = t + "/out/zipglass_1.0_" + arch + ".deb";
  ASSERT_TRUE(std::filesystem::exists(deb)) << log;
  std::string fields = Output("dpkg-deb -f '" + deb + "' Depends Recommends");
  for (const char* dep : {"unzip", "arj", "lhasa", "unar", "nomarch"})
    EXPECT_NE(fields.find(dep), std::string::npos) << fields;
  // Lintian is optional: without it only this block is left out, while the tools checked above
  // skip the whole test.
  if (Installed("lintian")) {
    std::string report = Output("lintian --fail-on error '" + deb + "'", &code);
    EXPECT_EQ(code, 0) << report;
    EXPECT_EQ(report.find("\nE: "), std::string::npos) << report;
  }

  std::string root = t + "/root";
  // Extracting with -x runs no maintainer scripts and registers nothing with dpkg, so the host
  // system stays as it was.
  ASSERT_EQ(system(("dpkg-deb -x '" + deb + "' '" + root + "'").c_str()), 0);
  for (const char* f :
       {"/usr/share/man/man1/zipglass.1.gz", "/usr/share/man/man1/zipglass-check.1.gz",
        "/usr/share/doc/zipglass/copyright", "/usr/share/doc/zipglass/examples/zipglass.ctl"})
    EXPECT_TRUE(std::filesystem::exists(root + f)) << f;
  // With Accept=yes systemd starts a separate service instance for each connection.
  EXPECT_NE(ReadFile(root + "/usr/share/doc/zipglass/examples/zipglass.socket").find("Accept=yes"),
            std::string::npos);

  // A node that runs the door from the unpacked package, its archivers
  // beside it.
  std::string node = t + "/NODE1";
  // The empty name creates the node directory itself and must come first, because mkdir does not
  // create missing parents.
  for (const char* d : {"", "/UNPACK", "/WORK", "/MAKE"})
    ASSERT_EQ(mkdir((node + d).c_str(), 0755), 0);
  WriteFile(node + "/MAKE/README.TXT", "Packaged readme\r\n");
  WriteFile(node + "/MAKE/FILE_ID.DIZ", "Package test archive\r\n");
  ASSERT_EQ(system(("cd '" + node + "/MAKE' && zip -q ../DEMO.ZIP README.TXT FILE_ID.DIZ").c_str()),
            0);
  WriteFile(node + "/DOOR.SYS", ReadFile(src + "/tests/fixtures/dropfiles/DOOR.SYS"));
  WriteFile(node + "/ZG.CTL", "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY " + root +
                                  "/usr/libexec/zipglass/archivers\r\nWORK DIRECTORY " + node +
                                  "/WORK\r\n");
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // One string serves twice: as an assignment before the check's command in the shell, and as an
  // environment entry for the door.
  std::string line = "ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port);
  std::string args = "/T" + node + "/ZG.CTL /P" + node + " /D" + node + "/UNPACK";
  std::string check = Output(
      "cd '" + node + "' && " + line + " '" + root + "/usr/bin/zipglass-check' " + args, &code);
  EXPECT_EQ(code, 0) << check;

  DoorRun door;
  door.program = root + "/usr/bin/zipglass";
  ASSERT_TRUE(door.Start(
      node,
      {"/T" + node + "/ZG.CTL", "/F" + node + "/DEMO.ZIP", "/P" + node, "/D" + node + "/UNPACK"},
      {line}));
  LoopbackCaller c;
  ASSERT_TRUE(c.Connect(port, 20));
  ASSERT_TRUE(c.WaitFor("to View? ")) << c.got;
  EXPECT_NE(c.got.find("README.TXT"), std::string::npos);
  EXPECT_NE(c.got.find("Package test archive"), std::string::npos);
  // The listing already contains README.TXT, so the searches below start from this mark to see
  // only what the pager sends.
  size_t at = c.got.size();
  c.Send("README.TXT\r");
  ASSERT_TRUE(c.WaitFor("[End of File]", at)) << c.got.substr(at);
  EXPECT_NE(c.got.find("Packaged readme", at), std::string::npos) << c.got.substr(at);
  // Marked anew because the first "to View? " is still in the buffer and would satisfy the wait at
  // once.
  at = c.got.size();
  c.Send("\r");
  ASSERT_TRUE(c.WaitFor("to View? ", at)) << c.got.substr(at);
  c.Send("Q\r");
  c.ToTheEnd();
  EXPECT_EQ(door.Wait(), 0) << door.screen;
  EXPECT_TRUE(FilesIn(node + "/UNPACK").empty());
  std::filesystem::remove_all(t);
}

}  // namespace
