// zipglass-check on a node set up as a board sets one up, and on broken
// copies of it: the good one passes every check, each broken one fails the
// check that names its fault and no other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "loopback.h"

namespace {

extern "C" char** environ;

// The exit code of a run as nobody that cannot reach the build's programs.
constexpr int NobodyCannotRun = 123;

struct CheckRun {
  int code = -1;
  std::string out;
  std::vector<std::string> fails;  // the FAIL lines
};

// Runs zipglass-check in dir with args, the ZIPGLASS_ variables of env
// only, and PATH; as nobody when asked (root writes everywhere).
CheckRun RunCheck(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::string& path,
                  bool asNobody = false) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (chdir(dir.c_str()) != 0) _exit(120);
    std::vector<std::string> names;
    for (char** e = environ; *e; e++)
      if (std::string(*e).rfind("ZIPGLASS_", 0) == 0 || std::string(*e).rfind("COMSPEC=", 0) == 0)
        names.push_back(std::string(*e).substr(0, std::string(*e).find('=')));
    for (const std::string& n : names) unsetenv(n.c_str());
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    setenv("PATH", path.c_str(), 1);
    if (asNobody && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(122);
    std::string check = std::string(ZG_BINARY_DIR) + "/zipglass-check";
    if (access(check.c_str(), X_OK) != 0) _exit(NobodyCannotRun);
    std::vector<char*> argv{const_cast<char*>(check.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(check.c_str(), argv.data());
    _exit(121);
  }
  close(fds[1]);
  CheckRun r;
  r.out = ReadAllFrom(fds[0]);
  close(fds[0]);
  r.code = ExitCodeWithin(pid, 60);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.rfind("OK    ", 0) == 0 || line.rfind("FAIL  ", 0) == 0) << line;
    if (line.rfind("FAIL", 0) == 0) r.fails.push_back(line);
  }
  return r;
}

// A loopback port that takes connections, as a board's port for the door.
struct BoardPort {
  int fd = -1, port = 0;
  BoardPort() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~BoardPort() { close(fd); }
};

// One node of a board: the configuration in BBS/DOORS, the node's drop file,
// work and unpack directories in BBS/NODE1, the extractors in BIN.
class CheckTest : public ::testing::Test {
 public:
  std::string t, bin, config;
  BoardPort board;
  std::vector<std::string> env;
  void SetUp() override {
    t = MakeTempDir();
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(chmod(t.c_str(), 0755), 0);  // nobody looks in too
    for (const char* d :
         {"/BBS", "/BBS/DOORS", "/BBS/NODE1", "/BBS/NODE1/WORK", "/BBS/NODE1/UNPACK", "/BIN"})
      ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
    for (const char* tool :
         {"unzip", "arj", "lhasa", "unar", "nomarch", "7zz", "cabextract", "tar"}) {
      std::string found = Which(tool);
      if (found.empty()) GTEST_SKIP() << tool << " is not installed";
      ASSERT_EQ(symlink(found.c_str(), (t + "/BIN/" + tool).c_str()), 0);
    }
    bin = ZG_BINARY_DIR;
    config = t + "/BBS/DOORS/ZG.CTL";
    WriteConfig("");
    WriteFile(t + "/BBS/NODE1/DOOR.SYS",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    ASSERT_GT(board.port, 0);
    env = {"ZIPGLASS_COM2=tcp-connect:127.0.0.1:" + std::to_string(board.port)};
  }
  void TearDown() override { std::filesystem::remove_all(t); }
  static std::string Which(const char* tool) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
      std::string p = std::string(dir) + "/" + tool;
      if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
  }
  void WriteConfig(const std::string& more, const std::string& work = "") {
    WriteFile(config, "BBSTYPE DOORSYS\r\nSYSOPFIRST Keld\r\nARCHIVE DIRECTORY " + bin +
                          "/archivers\r\nWORK DIRECTORY " +
                          (work.empty() ? t + "/BBS/NODE1/WORK" : work) +
                          "\r\nINACTIVITY TIMEOUT 5\r\n" + more);
  }
  CheckRun Run(bool asNobody = false) {
    return RunCheck(t, {"/T" + config, "/P" + t + "/BBS/NODE1", "/D" + t + "/BBS/NODE1/UNPACK"},
                    env, t + "/BIN", asNobody);
  }
};

TEST_F(CheckTest, AGoodSetUpPassesEveryCheckAndSaysWhatTheDoorReads) {
  CheckRun r = Run();
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_TRUE(r.fails.empty()) << r.out;
  // What the door takes from the drop file, and the board's port it reaches.
  EXPECT_NE(r.out.find("DOOR.SYS in " + t +
                       "/BBS/NODE1: JOHN QPUBLIC, 87 minutes left, ANSI, "
                       "node 1, COM2 at 14400 bps"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("COM2: ZIPGLASS_COM2=tcp-connect:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LHA (Lha.exe) runs lhasa"), std::string::npos) << r.out;
}

TEST_F(CheckTest, EachBrokenSetUpNamesItsProblem) {
  std::string elsewhere = MakeTempDir();  // a directory outside drive C:
  struct Case {
    const char* fault;
    std::function<void(CheckTest&)> breakIt;
    std::string named;
    bool asNobody = false;
  };
  const Case cases[] = {
      {"missing extractor", [](CheckTest& c) { unlink((c.t + "/BIN/lhasa").c_str()); },
       "LHA (Lha.exe): no extractor installed. Fix: apt install lhasa"},
      {"unwritable work directory",
       [](CheckTest& c) {
         chmod((c.t + "/BBS/NODE1/WORK").c_str(), 0555);
         chmod((c.t + "/BBS/NODE1/UNPACK").c_str(), 0777);
       },
       "/BBS/NODE1/WORK is not writable", true},
      {"drop file missing", [](CheckTest& c) { unlink((c.t + "/BBS/NODE1/DOOR.SYS").c_str()); },
       "\"Cannot load DOOR.SYS\""},
      {"unknown key", [](CheckTest& c) { c.WriteConfig("COLOUR ON\r\n"); },
       "configuration line 6: unknown key \"COLOUR\""},
      {"bad line form", [](CheckTest& c) { c.env = {"ZIPGLASS_COM2=tcp-conect:127.0.0.1:1"}; },
       "ZIPGLASS_COM2=tcp-conect:127.0.0.1:1: \"tcp-conect:127.0.0.1:1\" names no line"},
      {"bad switch value", [](CheckTest& c) { c.env = {"ZIPGLASS_TRACE=ports,lines"}; },
       "ZIPGLASS_TRACE: unknown value \"lines\""},
      {"path with no DOS form",
       [&](CheckTest& c) {
         // C: is the board's directory, Z: a folder in it: no drive holds
         // the work directory elsewhere.
         mkdir((c.t + "/Z").c_str(), 0755);
         c.env.push_back("ZIPGLASS_DRIVE_C=" + c.t);
         c.env.push_back("ZIPGLASS_DRIVE_Z=" + c.t + "/Z");
         c.env.push_back("ZIPGLASS_DRIVE_D=" + c.bin);
         c.WriteConfig("", elsewhere);
       },
       ": no drive holds " + elsewhere},
  };
  std::string notRun;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fault);
    TearDown();
    SetUp();
    if (IsSkipped()) return;
    k.breakIt(*this);
    CheckRun r = Run(k.asNobody);
    if (k.asNobody && r.code == NobodyCannotRun) {
      notRun = k.fault;
      continue;
    }
    EXPECT_EQ(r.code, 1) << r.out;
    ASSERT_EQ(r.fails.size(), 1u) << r.out;
    EXPECT_NE(r.fails[0].find(k.named), std::string::npos) << r.out;
  }
  std::filesystem::remove_all(elsewhere);
  if (!notRun.empty())
    GTEST_SKIP() << notRun << ": the user nobody cannot run the build's programs";
}

// A variable the door or its archivers read is one the check knows and the
// manual page explains, so neither falls behind the programs.
TEST_F(CheckTest, EveryVariableTheProgramsReadIsKnownToTheCheckAndTheManualPage) {
  const std::string src = ZG_SOURCE_DIR;
  std::string man = ReadFile(src + "/packaging/zipglass.1");
  std::set<std::string> names;
  const std::regex read("(?:getenv|HostVariable)\\(\"(ZIPGLASS_[A-Z0-9_]+)\"\\)");
  for (const char* dir : {"/src", "/tools"})
    for (const auto& f : std::filesystem::recursive_directory_iterator(src + dir)) {
      std::string text = ReadFile(f.path());
      for (std::sregex_iterator m(text.begin(), text.end(), read), end; m != end; ++m)
        names.insert((*m)[1]);
    }
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(man.find(name), std::string::npos) << "zipglass(1) does not explain it";
    env.push_back(name + "=1");
  }
  CheckRun r = Run();
  EXPECT_EQ(r.out.find("unknown variable"), std::string::npos) << r.out;
}

}  // namespace
