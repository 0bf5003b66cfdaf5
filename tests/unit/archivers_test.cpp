// The archiver stand-ins and the command interpreter, run as the door runs
// them: DOS command lines split at blanks, DOS paths through a drive map.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_makers.h"
#include "dosname.h"
#include "small_disk.h"

// POSIX leaves this declaration to the program. Env starts from it, so the tools inherit the
// test's own settings.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Where the build puts the tools. SetUp serves it as drive R, so that the interpreter can be given
// them by DOS path.
const std::string kTools = std::string(ZG_BINARY_DIR) + "/archivers";

// Tells whether a test's helper program is installed. Empty entries of PATH are passed over,
// though a shell would take them as the current directory; without a PATH nothing is found.
bool OnPath(const char* prog) {
  const char* p = getenv("PATH");
  std::stringstream ss(p ? p : "");
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && access((dir + "/" + prog).c_str(), X_OK) == 0) return true;
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// --- running the tools ---------------------------------------------------

struct Result {
  int code = -1;
  std::string out;
};

// A macro, not a helper: GTEST_SKIP only leaves the function it is in.
// The empty branch keeps an else after a use from binding to this if.
#define ZG_SKIP_UNLESS(prog) \
  if (OnPath(prog)) {        \
  } else                     \
    GTEST_SKIP() << (prog) << " is not installed"

class ToolTest : public ::testing::Test {
 protected:
  std::string t_;  // C: root
  // Changes for the tools' environment alone: a value sets the variable, an empty optional takes
  // it out of what they inherit.
  std::map<std::string, std::optional<std::string>> env_;

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zgtoolsXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    char real[PATH_MAX];
    // Resolved, so that t_ holds no symbolic link even where the system's temporary directory is
    // reached through one.
    ASSERT_NE(realpath(tmpl.c_str(), real), nullptr);
    t_ = real;
    // ExpectContained compares the root with this same list, so a directory added here must be
    // added there too.
    for (const char* d : {"arc", "node1", "tmp", "outside", "src", "bin"})
      fs::create_directory(t_ + "/" + d);
    WriteFile(t_ + "/outside/victim", "victim");
    env_["ZIPGLASS_DRIVE_C"] = t_;
    env_["ZIPGLASS_DRIVE_R"] = kTools;
    // Brings the tools' temporary directories below the root, where Temps can list them and
    // TearDown removes them.
    env_["TMPDIR"] = t_ + "/tmp";
  }

  void TearDown() override { fs::remove_all(t_); }

  // Merges in a map, so that a setting from env_ replaces the inherited one and does not stand
  // beside it as a second entry of the same name.
  std::vector<std::string> Env() {
    std::map<std::string, std::string> m;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      size_t eq = kv.find('=');
      if (eq != std::string::npos) m[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env_) {
      if (v)
        m[k] = *v;
      else
        m.erase(k);
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : m) out.push_back(k + "=" + v);
    return out;
  }

  // Starts prog in node1 with its output and errors in one pipe; the caller owns the read end in
  // outFd and passes it to Finish. The input is written before any output is read, so it has to be
  // short enough for a pipe. The result is -1 where a pipe or the process could not be made.
  pid_t Spawn(const std::string& prog, const std::vector<std::string>& args, int& outFd,
              const std::string& input = "") {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return -1;
    std::vector<std::string> env = Env();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      // A copy of the write end kept here would stop the tool from ever seeing the end of its own
      // input.
      close(in[1]);
      close(out[0]);
      if (chdir((t_ + "/node1").c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(prog.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(prog.c_str(), argv.data(), envp.data());
      // Reached only when execve failed; 126 above means that node1 could not be entered.
      _exit(125);
    }
    close(in[0]);
    // While the parent held this end too, Finish would wait for an end of output that cannot come.
    close(out[1]);
    if (!input.empty()) {
      ssize_t w = write(in[1], input.data(), input.size());
      (void)w;
    }
    // Gives the tool end of file once it has read the input, and at once when there is none.
    close(in[1]);
    outFd = out[0];
    return pid;
  }

  // Reads to the end of the output before it waits, as a tool facing a full pipe would not end.
  // The output ends when the last process holding the write end is gone. A tool ended by a signal
  // gives 128 + its number, so SIGTERM (15) gives 143.
  static Result Finish(pid_t pid, int outFd) {
    Result r;
    char buf[4096];
    ssize_t n;
    while ((n = read(outFd, buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(outFd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }

  Result Run(const std::string& tool, const std::vector<std::string>& args,
             const std::string& input = "") {
    int fd = -1;
    pid_t pid = Spawn(kTools + "/" + tool, args, fd, input);
    EXPECT_GT(pid, 0);
    return Finish(pid, fd);
  }

  // Names below dir (recursively, relative), with what they are.
  static std::set<std::string> Tree(const std::string& dir) {
    std::set<std::string> names;
    // With an error code in place of exceptions a directory that does not exist gives an empty
    // set, which is what Temps returns before a tool has made the area.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string rel = it->path().lexically_relative(dir).string();
      // The link test comes first because is_directory follows links: a link to a directory has to
      // show as "dirlink@", not as "dirlink/".
      names.insert(it->is_symlink() ? rel + "@" : it->is_directory() ? rel + "/" : rel);
    }
    return names;
  }

  std::set<std::string> Unpacked() { return Tree(t_ + "/node1"); }

  // The user's own directory that holds the stand-ins' temporary ones.
  std::string TempArea() { return t_ + "/tmp/zipglass-unpack-" + std::to_string(geteuid()); }
  std::set<std::string> Temps() { return Tree(TempArea()); }

  // Nothing escaped the target and no temporary directory is left.
  void ExpectContained() {
    EXPECT_EQ(Temps(), std::set<std::string>{});
    std::set<std::string> tmp = Tree(t_ + "/tmp");
    // The user's area itself may stay behind empty; where it was not made, erase changes nothing.
    tmp.erase(fs::path(TempArea()).filename().string() + "/");
    EXPECT_EQ(tmp, std::set<std::string>{});
    EXPECT_EQ(Tree(t_ + "/outside"), std::set<std::string>{"victim"});
    EXPECT_EQ(ReadFile(t_ + "/outside/victim"), "victim");
    // Names at the top level alone are compared, so what a test puts into arc, src or bin does not
    // count.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(t_)) top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{"arc", "node1", "tmp", "outside", "src", "bin"}));
  }

  // Writes a shell script into bin that plays an extractor or a DOS program. It is found where the
  // test puts bin into PATH or names the script by its path.
  void MakeScript(const std::string& name, const std::string& body) {
    std::string path = t_ + "/bin/" + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }
};

TEST_F(ToolTest, PkunzipUnpacksFlatIntoTheTarget) {
  ZG_SKIP_UNLESS("unzip");
  WriteFile(t_ + "/arc/Test.zip", MakeZip({{"FILE_ID.DIZ", "top diz"},
                                           {"README.TXT", "hello\r\n"},
                                           {"sub/deep/NESTED.TXT", "nested"},
                                           {"sub/FILE_ID.DIZ", "deep diz"}}));
  WriteFile(t_ + "/node1/README.TXT", "old");  // -o: replaced
  // The door's tail: "-o", two blanks, A, one blank, D.
  Result r = Run("Pkunzip.exe", {"-o", "", "C:\\ARC\\TEST.ZIP", "c:\\Node1"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked(),
            (std::set<std::string>{"FILE_ID.DIZ", "FILE_I~1.DIZ", "README.TXT", "NESTED.TXT"}));
  EXPECT_EQ(ReadFile(t_ + "/node1/README.TXT"), "hello\r\n");
  // The first in the archive (here the top level's) keeps the plain name; the
  // later one is kept beside it.
  EXPECT_EQ(ReadFile(t_ + "/node1/FILE_ID.DIZ"), "top diz");
  EXPECT_EQ(ReadFile(t_ + "/node1/FILE_I~1.DIZ"), "deep diz");
  struct stat st;
  ASSERT_EQ(stat((t_ + "/node1/NESTED.TXT").c_str(), &st), 0);
  struct tm tm;
  time_t mt = st.st_mtime;
  localtime_r(&mt, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 1995);  // the archive's date is kept
  ExpectContained();
}

// The members go into the target in the archive's order, as a DOS archiver
// writes them (a DOS directory lists them so), deeper ones too; of equal
// names the first in the archive keeps the plain one.
TEST_F(ToolTest, MembersArePlacedInTheArchivesOrder) {
  const std::vector<ArchiveEntry> members = {{"ZEBRA.TXT", "z"},
                                             {"SUB/APPLE.TXT", "a"},
                                             {"MANGO.TXT", "m"},
                                             {"B/X.TXT", "first x"},
                                             {"A/X.TXT", "second x"}};
  auto backslashed = [](std::vector<ArchiveEntry> v) {
    for (auto& e : v) std::replace(e.name.begin(), e.name.end(), '/', '\\');
    return v;
  };
  struct Case {
    const char* file;
    std::string data;
    const char* needs;
    std::vector<std::string> args;
  } cases[] = {
      {"T.ZIP", MakeZip(members), "unzip", {"Pkunzip.exe", "-o", "C:\\ARC\\T.ZIP", "C:\\NODE1"}},
      {"T.LZH",
       MakeLzh(backslashed(members)),
       "lha",
       {"Lha.exe", "e", "/m", "C:\\ARC\\T.LZH", "C:\\NODE1\\"}},
      {"T.RAR",
       MakeRar(members, 5),
       "unar",
       {"UNRAR.EXE", "e", "-y", "C:\\ARC\\T.RAR", "C:\\NODE1\\"}},
  };
  for (const auto& c : cases) {
    if (!OnPath(c.needs)) {
      ADD_FAILURE() << c.needs << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    WriteFile(t_ + "/arc/" + c.file, c.data);
    int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(notify, (t_ + "/node1").c_str(), IN_MOVED_TO), 0);
    Result r = Run(c.args[0], {c.args.begin() + 1, c.args.end()});
    EXPECT_EQ(r.code, 0) << c.file << ": " << r.out;
    std::vector<std::string> placed;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(notify, buf, sizeof buf)) > 0;)
      for (ssize_t off = 0; off < n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        placed.push_back(ev->name);
      }
    close(notify);
    EXPECT_EQ(placed,
              (std::vector<std::string>{"ZEBRA.TXT", "APPLE.TXT", "MANGO.TXT", "X.TXT", "X~1.TXT"}))
        << c.file << ": " << r.out;
    EXPECT_EQ(ReadFile(t_ + "/node1/X.TXT"), "first x") << c.file;
    ExpectContained();
    fs::remove_all(t_ + "/node1");
    fs::create_directory(t_ + "/node1");
  }
}

TEST_F(ToolTest, HostileZipEntriesStayInsideTheTarget) {
  ZG_SKIP_UNLESS("unzip");
  WriteFile(t_ + "/arc/EVIL.ZIP", MakeZip({{"../../outside/climb.txt", "climb"},
                                           {"/" + t_.substr(1) + "/outside/abs.txt", "abs"},
                                           {"link", t_ + "/outside/victim", 0120777},
                                           {"dirlink", t_ + "/outside", 0120777},
                                           {"esc\x1b[2J\x07name.txt", "esc"},
                                           {"dos:bad?.txt", "dos"},
                                           {"victim", "overwritten"}}));
  // A link already in the target is neither followed nor replaced.
  fs::create_symlink(t_ + "/outside/victim", t_ + "/node1/VICTIM");
  Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\EVIL.ZIP", "C:\\NODE1"});
  std::set<std::string> got = Unpacked();
  for (const auto& n : got)
    for (unsigned char c : n) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "control code in " << n;
  // unzip shows control codes in its own way; they arrive as DOS characters.
  auto esc = std::find_if(got.begin(), got.end(), [](const std::string& n) {
    return n.size() == 12 && n.rfind("ESC_", 0) == 0 && n.substr(8) == ".TXT";
  });
  ASSERT_NE(esc, got.end()) << ::testing::PrintToString(got);
  got.erase(esc);
  EXPECT_EQ(got, (std::set<std::string>{"CLIMB.TXT", "ABS.TXT", "DOS_BAD_.TXT", "VICTIM@"}))
      << r.out;
  for (const auto& n : got) EXPECT_EQ(n.find('/'), std::string::npos) << n;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "control codes reached the console";
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  ExpectContained();
}

// Whatever the extractor leaves, only plain files with one link are moved.
TEST_F(ToolTest, OnlyRegularFilesAreMoved) {
  // The pipe, the device, the link and the file with a second hard link must stay behind. Three
  // plain files must arrive: one from deep down, one from a directory without permissions, and one
  // whose name ends in three control codes, each turned into an underscore: CTL___.
  MakeScript("unzip",
             "mkfifo fifo\n"
             "mknod dev c 1 3 2>/dev/null || true\n"  // a device, where we may make one
             "ln -s /etc/passwd passwd\n"
             "ln " +
                 t_ +
                 "/outside/victim hard\n"
                 "mkdir -p a/b && echo deep > a/b/deep.txt\n"
                 "mkdir locked && echo x > locked/inner.txt && chmod 000 locked\n"
                 "printf 'e' > \"$(printf 'ctl\\001\\177\\033')\"\n"
                 "echo done\n");
  // Not a whole archive: the scripted unzip does not open it.
  WriteFile(t_ + "/arc/X.ZIP", "PK\3\4");
  // With bin first the script is found before an installed unzip; the other two directories serve
  // the commands the script calls.
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\X.ZIP", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked(), (std::set<std::string>{"DEEP.TXT", "INNER.TXT", "CTL___"}));
  EXPECT_NE(r.out.find("done\r\n"), std::string::npos)
      << "extractor output passes, with DOS line ends";
  ExpectContained();
}

// An extractor that says more than a pipe holds before it writes a file is
// neither stalled nor cut short.
TEST_F(ToolTest, TalkativeExtractorIsRelayedWhole) {
  // 300000 characters in lines of 100 are far more than the 64 KiB a Linux pipe usually holds.
  // Counting the x alone leaves the line ends out of the sum, and "end" shows that the last line
  // came through too.
  MakeScript("unzip",
             "head -c 300000 /dev/zero | tr '\\0' x | fold -w 100\n"
             "echo ok > a.txt\n"
             "echo end\n");
  WriteFile(t_ + "/arc/X.ZIP", "PK\3\4");
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\X.ZIP", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), 'x'), 300000);
  EXPECT_NE(r.out.find("end\r\n"), std::string::npos);
  EXPECT_EQ(Unpacked(), std::set<std::string>{"A.TXT"});
  ExpectContained();
}

// Where the kernel confines the extractor, even one that writes outside on
// its own (through a link it made, or by a path) changes nothing there.
TEST_F(ToolTest, ExtractorCannotWriteOutside) {
  // Called with a null pointer, size 0 and this flag, the system call returns the Landlock version
  // the kernel supports; less than 1 means there is none to use.
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u /* version */) < 1)
    GTEST_SKIP() << "no Landlock in this kernel";
  MakeScript("unzip",
             "echo ok > inside.txt\n"
             "ln -s " +
                 t_ +
                 "/outside/victim v\n"
                 "(echo pwned > v) 2>/dev/null\n"
                 "(echo pwned > " +
                 t_ +
                 "/outside/new) 2>/dev/null\n"
                 "(: > " +
                 t_ +
                 "/outside/victim) 2>/dev/null\n"
                 "exit 0\n");
  WriteFile(t_ + "/arc/X.ZIP", "PK\3\4");
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\X.ZIP", "C:\\NODE1"});
  // The script hides its errors and ends with 0 whether its writes went through or not, so the
  // exit code tells nothing here. ExpectContained does: it would find a changed victim or the file
  // "new".
  EXPECT_EQ(Unpacked(), std::set<std::string>{"INSIDE.TXT"}) << r.out;
  ExpectContained();
}

// Where the kernel confines the extractor, a hostile one reads its archive
// and the system's programs, and nothing else: not the host's files, not
// the target, not a file beside the archive.
TEST_F(ToolTest, ExtractorReadsOnlyWhatItMust) {
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u /* version */) < 1)
    GTEST_SKIP() << "no Landlock in this kernel";
  WriteFile(t_ + "/arc/X.ZIP", "PK\3\4 the archive");
  WriteFile(t_ + "/arc/OTHER.ZIP", "PK\3\4 another caller's");
  WriteFile(t_ + "/node1/OLD.TXT", "left in the target");
  const std::pair<const char*, std::string> reads[] = {
      {"ARCHIVE.TXT", "/dev/fd/3"},
      {"SHELL.TXT", "/bin/sh"},
      {"HOSTNAME.TXT", "/etc/hostname"},
      {"VICTIM.TXT", t_ + "/outside/victim"},
      {"OTHER.TXT", t_ + "/arc/OTHER.ZIP"},
      {"TARGET.TXT", t_ + "/node1/OLD.TXT"},
      {"LIST.TXT", t_},  // a listing of the C: root
  };
  std::string script;
  for (const auto& [member, from] : reads)
    script += (from == t_ ? "ls '" : "cat '") + from + "' > " + member + "\n";
  MakeScript("unzip", script + "exit 0\n");
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\X.ZIP", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0) << r.out;
  const std::map<std::string, std::string> allowed = {{"ARCHIVE.TXT", ReadFile(t_ + "/arc/X.ZIP")},
                                                      {"SHELL.TXT", ReadFile("/bin/sh")}};
  for (const auto& [member, from] : reads) {
    auto it = allowed.find(member);
    EXPECT_TRUE(ReadFile(t_ + "/node1/" + member) == (it == allowed.end() ? "" : it->second))
        << member << " from " << from;
  }
  EXPECT_FALSE(allowed.at("SHELL.TXT").empty());
  ExpectContained();
}

TEST_F(ToolTest, MissingExtractorsFailCleanly) {
  WriteFile(t_ + "/arc/A.ZIP", MakeZip({{"A.TXT", "a"}}));
  env_["PATH"] = "";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "C:\\NODE1"}},
      {"ARJ.exe", {"e", "-y", "C:\\ARC\\A.ZIP", "C:\\NODE1", "*.*"}},
      {"Lha.exe", {"e", "/m", "C:\\ARC\\A.ZIP", "C:\\NODE1\\"}},
      {"PAK.EXE", {"E", "/WA", "C:\\ARC\\A.ZIP", "C:\\NODE1"}},
      {"PKUNPAK.exe", {"C:\\ARC\\A.ZIP", "C:\\NODE1", "/R"}},
  };
  for (const auto& [tool, args] : cases) {
    Result r = Run(tool, args);
    EXPECT_NE(r.code, 0) << tool;
    EXPECT_NE(r.out.find("no extractor installed"), std::string::npos) << tool << ": " << r.out;
  }
  // Each names what it tried and the packages that would give it one.
  const std::pair<std::vector<std::string>, const char*> later[] = {
      {{"UNRAR.EXE", "e", "-y"}, "(tried unar); install Debian's package unar"},
      {{"7Z.EXE", "e", "-y"},
       "(tried 7zz, bsdtar, unar); install Debian's package 7zip or libarchive-tools or unar"},
      {{"CABARC.EXE", "-o", "X"},
       "(tried cabextract, bsdtar); install Debian's package cabextract or libarchive-tools"},
      {{"UNZOO.EXE", "-x", "-o"}, "(tried unar); install Debian's package unar"},
      {{"TAR.EXE", "-x", "-f"}, "(tried tar, unar); install Debian's package tar or unar"},
      {{"Pkunzip.exe", "-o"},
       "(tried unzip, 7zz, unar); install Debian's package unzip or 7zip or unar"},
  };
  for (const auto& [words, said] : later) {
    std::vector<std::string> args(words.begin() + 1, words.end());
    args.push_back("C:\\ARC\\A.ZIP");
    args.push_back("C:\\NODE1");
    Result r = Run(words[0], args);
    EXPECT_EQ(r.code, 127) << words[0];
    EXPECT_NE(r.out.find(said), std::string::npos) << words[0] << ": " << r.out;
  }
  EXPECT_EQ(Unpacked(), std::set<std::string>{});
  ExpectContained();
}

// The extractor is found along PATH as execvp finds it: a file there that
// cannot be run is passed over, and is what is reported when nothing else
// is found; a relative entry names a place in the private directory the
// extractor starts in, never one beside the stand-in.
TEST_F(ToolTest, ExtractorIsLookedForAlongPath) {
  WriteFile(t_ + "/arc/X.ZIP", "PK\3\4");
  WriteFile(t_ + "/src/unzip", "#!/bin/sh\necho wrong > wrong.txt\n");  // not executable
  MakeScript("unzip", "echo ok > a.txt\n");
  struct Case {
    std::string path;
    int code;
    std::set<std::string> files;
    std::string said;
  };
  // In the first case the file in src cannot be run, so the search goes on to the script in bin.
  // With src alone that failure is the answer, code 126. Seen from node1, "../bin" would lead to
  // the real script, so code 127 shows that it was not looked up from there.
  const Case cases[] = {
      {t_ + "/src:" + t_ + "/bin", 0, {"A.TXT"}, ""},
      {t_ + "/src", 126, {}, "cannot run unzip: Permission denied"},
      {"../bin", 127, {}, "no extractor installed"},
  };
  for (const auto& c : cases) {
    env_["PATH"] = c.path;
    Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\X.ZIP", "C:\\NODE1"});
    EXPECT_EQ(r.code, c.code) << c.path << ": " << r.out;
    EXPECT_EQ(Unpacked(), c.files) << c.path;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.path << ": " << r.out;
    // Cleared, so that a file of this case cannot stand in for one of the next.
    for (const auto& f : c.files) fs::remove(t_ + "/node1/" + f);
  }
  ExpectContained();
}

TEST_F(ToolTest, BadPathsAreReported) {
  WriteFile(t_ + "/arc/A.ZIP", MakeZip({{"A.TXT", "a"}}));
  fs::create_symlink(t_ + "/arc/A.ZIP", t_ + "/arc/LINK.ZIP");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // A link to a good archive is turned down with the same words as a missing file. Q is not among
  // the drives SetUp maps, and NODE2 does not exist.
  const Case cases[] = {
      {{"-o", "C:\\ARC\\NONE.ZIP", "C:\\NODE1"}, "archive not found"},
      {{"-o", "C:\\ARC\\LINK.ZIP", "C:\\NODE1"}, "archive not found"},
      {{"-o", "Q:\\A.ZIP", "C:\\NODE1"}, "archive not found"},
      {{"-o", "C:\\ARC\\A.ZIP", "C:\\NODE2"}, "target directory not found"},
  };
  for (const auto& c : cases) {
    Result r = Run("Pkunzip.exe", c.args);
    EXPECT_EQ(r.code, 1) << c.args[1];
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
  ExpectContained();
}

TEST_F(ToolTest, SignalRemovesTheTemporaryDirectory) {
  // "started" is printed after part.txt is written, so once the test has read it the temporary
  // directory and its file are both there. exec puts sleep in the shell's place, so the extractor
  // is a single process that would run on for 30 seconds.
  MakeScript("unzip", "echo partial > part.txt\necho started\nexec sleep 30\n");
  WriteFile(t_ + "/arc/A.ZIP", "PK\3\4");
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  for (int sig : {SIGTERM, SIGINT}) {
    int fd = -1;
    pid_t pid = Spawn(kTools + "/Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "C:\\NODE1"}, fd);
    ASSERT_GT(pid, 0);
    std::string seen;
    char buf[256];
    // A read may bring part of the word, so the text is gathered until the whole of it is there.
    while (seen.find("started") == std::string::npos) {
      ssize_t n = read(fd, buf, sizeof buf);
      ASSERT_GT(n, 0) << seen;
      seen.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(Temps().size(), 2u);  // its directory and part.txt
    kill(pid, sig);
    Result r = Finish(pid, fd);
    // Finish gives this number both for a tool ended by the signal and for one that cleans up and
    // exits with 128 + sig, so either way of ending passes.
    EXPECT_EQ(r.code, 128 + sig);
    EXPECT_EQ(Unpacked(), std::set<std::string>{});
    ExpectContained();
  }
}

// The door may be gone while its archiver runs: the work is finished all
// the same, with nobody reading the output.
TEST_F(ToolTest, NoReaderForTheOutputStillFinishesCleanly) {
  MakeScript(
      "unzip",
      "echo a > a.txt\ni=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done\nexit 0\n");
  WriteFile(t_ + "/arc/A.ZIP", "PK\3\4");
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  int fd = -1;
  pid_t pid = Spawn(kTools + "/Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "C:\\NODE1"}, fd);
  ASSERT_GT(pid, 0);
  // From here on writing to the pipe fails with SIGPIPE, which ends a process that does not handle
  // it. The script's 2000 lines make sure that the tool has something to write.
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(Unpacked(), std::set<std::string>{"A.TXT"});
  ExpectContained();
}

TEST_F(ToolTest, ArjUnpacksFlat) {
  ZG_SKIP_UNLESS("arj");
  fs::create_directories(t_ + "/src/SUB");
  WriteFile(t_ + "/src/ONE.TXT", "one");
  WriteFile(t_ + "/src/SUB/TWO.TXT", "two");
  ASSERT_EQ(
      std::system(("cd " + t_ + "/src && arj a -r -y ../arc/T.ARJ ONE.TXT SUB >/dev/null").c_str()),
      0);
  fs::remove_all(t_ + "/src");
  fs::create_directory(t_ + "/src");
  Result r = Run("ARJ.exe", {"e", "-y", "C:\\ARC\\t.arj", "C:\\NODE1", "*.*"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked(), (std::set<std::string>{"ONE.TXT", "TWO.TXT"}));
  EXPECT_EQ(ReadFile(t_ + "/node1/TWO.TXT"), "two");
  ExpectContained();
}

TEST_F(ToolTest, LhaUnpacksStoredEntries) {
  if (!OnPath("lhasa") && !OnPath("lha")) GTEST_SKIP() << "lhasa is not installed";
  // DOS and host separators, a climbing name and an absolute one: each entry loses its directories
  // and lands in node1 under its last part.
  WriteFile(t_ + "/arc/T.LZH", MakeLzh({{"README.TXT", "lzh text"},
                                        {"SUB\\INNER.TXT", "inner"},
                                        {"..\\..\\outside\\UP.TXT", "up"},
                                        {"/" + t_.substr(1) + "/outside/ABS.TXT", "abs"}}));
  Result r = Run("Lha.exe", {"e", "/m", "", "C:\\ARC\\T.LZH", "C:\\NODE1\\"});
  EXPECT_EQ(r.code, 0) << r.out;
  // lhasa writes upper-case DOS names in lower case; DOS names match either way.
  std::set<std::string> got;
  for (auto n : Unpacked()) {
    for (auto& c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    got.insert(n);
  }
  EXPECT_EQ(got, (std::set<std::string>{"README.TXT", "INNER.TXT", "UP.TXT", "ABS.TXT"}));
  // The host tells upper from lower case, so the file has to be opened under the name it really
  // got.
  std::string readme =
      fs::exists(t_ + "/node1/README.TXT") ? "/node1/README.TXT" : "/node1/readme.txt";
  EXPECT_EQ(ReadFile(t_ + readme), "lzh text");
  ExpectContained();
}

// PAK's own method, "distilled", as PAK.EXE and PKUNPAK.exe (for a PAK file
// named .ARC) unpack it, and the project's README.PAK.
TEST_F(ToolTest, PakAndPkunpakUnpackDistilledMembers) {
  ZG_SKIP_UNLESS("unar");
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "Distilled line " + std::to_string(i) + "\r\n";
  WriteFile(t_ + "/arc/T.PAK",
            MakeArc({{"DIST.TXT", text, 0100644, 11}, {"STORED.TXT", "ok"}, {"../UP.TXT", "up"}}));
  WriteFile(t_ + "/arc/T.ARC", ReadFile(t_ + "/arc/T.PAK"));
  fs::copy_file(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/archives/README.PAK",
                t_ + "/arc/README.PAK");
  const std::pair<std::string, std::vector<std::string>> runs[] = {
      {"PAK.EXE", {"E", "/WA", "", "C:\\ARC\\T.PAK", "C:\\NODE1"}},
      {"PKUNPAK.exe", {"C:\\ARC\\T.ARC", "C:\\NODE1", "/R"}},
  };
  for (const auto& [tool, args] : runs) {
    Result r = Run(tool, args);
    EXPECT_EQ(r.code, 0) << tool << r.out;
    std::set<std::string> got = Unpacked();
    EXPECT_EQ(got.size(), 3u) << r.out;  // "../UP.TXT" under a name of unar's, inside
    EXPECT_TRUE(got.count("DIST.TXT") && got.count("STORED.TXT")) << r.out;
    EXPECT_EQ(ReadFile(t_ + "/node1/DIST.TXT"), text) << tool;
    ExpectContained();
    fs::remove_all(t_ + "/node1");
    fs::create_directory(t_ + "/node1");
  }
  Result r = Run("PAK.EXE", {"E", "/WA", "", "C:\\ARC\\README.PAK", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked(), std::set<std::string>{"README.TXT"}) << r.out;
  EXPECT_EQ(ReadFile(t_ + "/node1/README.TXT").rfind("README for the PAK fixture\r\n", 0), 0u);
  ExpectContained();
}

// Without unar the stand-ins fall back to nomarch, which reads ARC's methods.
TEST_F(ToolTest, ArcMethodsWithoutUnar) {
  ZG_SKIP_UNLESS("nomarch");
  ZG_SKIP_UNLESS("arc");
  WriteFile(t_ + "/src/ARCFILE.TXT", std::string(2000, 'a'));  // packed, not stored
  ASSERT_EQ(std::system(("cd " + t_ + "/src && arc a ../arc/T.ARC ARCFILE.TXT >/dev/null").c_str()),
            0);
  fs::remove(t_ + "/src/ARCFILE.TXT");
  WriteFile(t_ + "/arc/S.PAK", MakeArc({{"PAKFILE.TXT", "pak text"}}));
  fs::create_symlink("/usr/bin/nomarch", t_ + "/bin/nomarch");
  env_["PATH"] = t_ + "/bin";
  Result r = Run("PKUNPAK.exe", {"C:\\ARC\\T.ARC", "C:\\NODE1", "/R"});
  EXPECT_EQ(r.code, 0) << r.out;
  r = Run("PAK.EXE", {"E", "/WA", "", "C:\\ARC\\S.PAK", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked(), (std::set<std::string>{"ARCFILE.TXT", "PAKFILE.TXT"}));
  EXPECT_EQ(ReadFile(t_ + "/node1/ARCFILE.TXT"), std::string(2000, 'a'));
  ExpectContained();
}

// Each member gets a DOS name a caller can type: 8.3, upper case, no device,
// no two alike.
TEST(DosNames, AsADosArchiverWroteThem) {
  struct Case {
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {{"readme.txt", "File_Id.Diz", "NOEXT", "a.b.c"},
       {"README.TXT", "FILE_ID.DIZ", "NOEXT", "AB.C"}},
      {{"A very long descriptive name.text"}, {"AVERYLON.TEX"}},
      {{"my file .txt", "x+y=z[1];2.doc", "caf\xC3\xA9.txt", "tab\tcr\r.txt"},
       {"MYFILE.TXT", "X_Y_Z_1_.DOC", "CAF_.TXT", "TAB_CR_.TXT"}},
      {{".profile", "...", "", "name.", "  .txt"}, {"PROFILE", "_", "_~1", "NAME", "TXT"}},
      {{"CON.TXT", "aux", "Nul.dat", "com1.c", "lpt3", "CLOCK$", "COM0", "CONX.TXT"},
       {"_CON.TXT", "_AUX", "_NUL.DAT", "_COM1.C", "_LPT3", "_CLOCK$", "COM0", "CONX.TXT"}},
      // The expanded-memory manager's device, whether the PC has one or not,
      // and names that are no device on the PC.
      {{"EMMXXXX0", "emmxxxx0.txt", "EMMXXXX0", "COM9", "lpt4.txt"},
       {"_EMMXXXX", "_EMMXXXX.TXT", "_EMMXX~1", "COM9", "LPT4.TXT"}},
      {{"Report.txt", "REPORT.TXT", "report.txt", "Report1999.txt", "Report1998.txt"},
       {"REPORT.TXT", "REPORT~1.TXT", "REPORT~2.TXT", "REPORT19.TXT", "REPORT~3.TXT"}},
      // A tail never lands on a name already given.
      {{"ab.txt", "AB~1.TXT", "Ab.txt"}, {"AB.TXT", "AB~1.TXT", "AB~2.TXT"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeDosNames(c.in), c.out) << c.in[0];

  // Ten thousand equal names stay distinct, well formed, and quick.
  std::vector<std::string> many(10000, "Same long name.txt");
  std::vector<std::string> got = MakeDosNames(many);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), many.size());
  for (const auto& n : got) {
    size_t dot = n.find('.');
    EXPECT_LE(dot, 8u) << n;
    EXPECT_LE(n.size(), 12u) << n;
  }
  EXPECT_EQ(got[9999], "SAM~9999.TXT");
}

// Archives that unpack to more than the limit, or to too many files: the run
// stops while it writes, never holds more than the limit on disk, and leaves
// nothing behind.
TEST_F(ToolTest, BombsStopAtTheLimitAndLeaveNothing) {
  ZG_SKIP_UNLESS("unzip");
  ZG_SKIP_UNLESS("zip");
  // 1 GiB of zeros in one member, and 40 members of 4 MiB.
  ASSERT_EQ(std::system(("head -c 1G /dev/zero | zip -q -1 " + t_ + "/arc/ONE.ZIP -").c_str()), 0);
  fs::create_directory(t_ + "/src/many");
  for (int i = 0; i < 40; ++i)
    WriteFile(t_ + "/src/many/F" + std::to_string(i), std::string(4 << 20, '\0'));
  ASSERT_EQ(std::system(("cd " + t_ + "/src && zip -q -r -1 ../arc/MANY.ZIP many").c_str()), 0);
  fs::remove_all(t_ + "/src/many");
  std::vector<ArchiveEntry> empties;
  for (int i = 0; i <= 10000; ++i) empties.push_back({"E" + std::to_string(i), ""});
  WriteFile(t_ + "/arc/FILES.ZIP", MakeZip(empties));
  env_["ZIPGLASS_UNPACK_LIMIT_MB"] = "64";
  const uint64_t limit = 64u << 20;
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\ARC\\ONE.ZIP", "unpacks to more than 64 MB; nothing was unpacked"},
      {"C:\\ARC\\MANY.ZIP", "unpacks to more than 64 MB; nothing was unpacked"},
      {"C:\\ARC\\FILES.ZIP", "holds more than 10000 files; nothing was unpacked"},
  };
  for (const auto& [archive, message] : cases) {
    bool bytes = std::string(message).find("MB") != std::string::npos;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> most{0};
    std::thread watch([&] {
      while (!done) {
        uint64_t sum = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(t_ + "/tmp", ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
          if (uintmax_t size = it->file_size(ec); !ec) sum += size;
        most = std::max<uint64_t>(most, sum);
      }
    });
    Result r = Run("Pkunzip.exe", {"-o", "", archive, "C:\\NODE1"});
    done = true;
    watch.join();
    EXPECT_NE(r.code, 0) << archive;
    EXPECT_NE(r.out.find(message), std::string::npos) << archive << ": " << r.out;
    EXPECT_LE(most, limit) << archive;
    if (bytes) {
      EXPECT_GT(most, 0u) << archive << ": the watch saw nothing";
    }
    EXPECT_EQ(Unpacked(), std::set<std::string>{}) << archive;
    ExpectContained();
  }
  // Below the limit the same archive unpacks.
  env_["ZIPGLASS_UNPACK_LIMIT_MB"] = "200";
  Result r = Run("Pkunzip.exe", {"-o", "", "C:\\ARC\\MANY.ZIP", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked().size(), 40u);
  ExpectContained();
}

// Out of room, in the temporary area or in the target, no member is left
// there half written: the stand-in says so in its last line and ends with
// its own code. Each disk is a small tmpfs of the test's own.
TEST_F(ToolTest, NoMemberIsLeftHalfWhenADiskIsFull) {
  ZG_SKIP_UNLESS("unzip");
  WriteFile(
      t_ + "/arc/T.ZIP",
      MakeZip({{"A.TXT", "first"}, {"BIG.TXT", std::string(4 << 20, 'x')}, {"Z.TXT", "last"}}));
  struct Case {
    const char* full;  // the directory on the small disk
    std::set<std::string> kept;
    const char* lastLine;
  } cases[] = {
      {"tmp", {}, "PKUNZIP: the disk is full; the archive could not be unpacked whole\r\n"},
      {"node1", {"A.TXT", "Z.TXT"}, "PKUNZIP: the archive could not be unpacked whole\r\n"},
  };
  for (const auto& c : cases) {
    std::string disk = t_ + "/" + c.full, why;
    if (!MountSmallDisk(disk, 2 << 20, why)) GTEST_SKIP() << why;
    Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\T.ZIP", "C:\\NODE1"});
    EXPECT_EQ(r.code, 4) << c.full << r.out;
    EXPECT_TRUE(r.out.ends_with(c.lastLine)) << c.full << r.out;
    EXPECT_EQ(Unpacked(), c.kept) << c.full;
    for (const auto& name : c.kept) EXPECT_NE(ReadFile(t_ + "/node1/" + name), "") << name;
    ExpectContained();
    UnmountSmallDisk(disk);
  }
}

// A stand-in killed outright takes its extractor along; its temporary
// directory goes with the next run, and a live run's directory stays.
TEST_F(ToolTest, KilledStandInLeavesNoExtractorAndNoDirectory) {
  // $$ is the shell's own number and exec keeps it, so the printed number is that of the sleeping
  // extractor. part.txt is written first and is there by the time the number arrives.
  MakeScript("unzip", "echo part > part.txt\necho \"pid $$\"\nexec sleep 30\n");
  WriteFile(t_ + "/arc/A.ZIP", "PK\3\4");
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  // Starts a run and reads until the whole line with the number has come. The search for the line
  // end begins at "pid ", so a number cut in two by a read is not taken; while "pid " itself is
  // missing, it finds nothing.
  auto start = [&](int& fd, pid_t& extractor) {
    pid_t pid = Spawn(kTools + "/Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "C:\\NODE1"}, fd);
    std::string seen;
    char buf[256];
    while (seen.find("\r\n", seen.find("pid ")) == std::string::npos) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    extractor = std::atoi(seen.c_str() + seen.find("pid ") + 4);
    return pid;
  };
  auto gone = [](pid_t pid) {  // no such process, or only its zombie
    for (int i = 0; i < 200; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // The state letter stands two characters after the last parenthesis, as the command name
      // before it may hold some too.
      size_t p = all.rfind(')');
      if (!stat || p == std::string::npos || all.compare(p + 2, 1, "Z") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  int fd = -1;
  pid_t extractor = 0;
  pid_t killed = start(fd, extractor);
  ASSERT_GT(extractor, 0);
  kill(killed, SIGKILL);
  Finish(killed, fd);
  EXPECT_TRUE(gone(extractor)) << "the extractor outlived its stand-in";
  ASSERT_EQ(Temps().size(), 2u);  // the orphan and its part.txt

  // A second run, still going, and a third that runs to its end.
  int liveFd = -1;
  pid_t liveExtractor = 0;
  pid_t live = start(liveFd, liveExtractor);
  // Kept by name, so that the comparison after the third run tells this very directory from a new
  // one.
  std::set<std::string> liveDir = Temps();
  EXPECT_EQ(liveDir.size(), 2u) << "the orphan is gone, the live run's directory is there";
  // The live run's shell has already turned into sleep, so a new script does not disturb it.
  MakeScript("unzip", "echo done > done.txt\n");
  Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0) << r.out;
  // The third run has removed its own directory and left the live one alone.
  EXPECT_EQ(Temps(), liveDir);
  kill(live, SIGTERM);
  Finish(live, liveFd);
  EXPECT_TRUE(gone(liveExtractor));
  EXPECT_EQ(Unpacked(), std::set<std::string>{"DONE.TXT"});
  ExpectContained();
}

// The stand-ins' directory below $TMPDIR is made private to the user; one
// that others could enter or replace is never used.
TEST_F(ToolTest, TemporaryAreaIsTheUsersOwn) {
  ZG_SKIP_UNLESS("unzip");
  WriteFile(t_ + "/arc/A.ZIP", MakeZip({{"A.TXT", "a"}}));
  Result r = Run("Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "C:\\NODE1"});
  EXPECT_EQ(r.code, 0) << r.out;
  struct stat st;
  ASSERT_EQ(lstat(TempArea().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove(t_ + "/node1/A.TXT");

  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be set up here
    const char* reason;
  };
  const Case cases[] = {
      {"a link", [&] { return symlink((t_ + "/outside").c_str(), TempArea().c_str()) == 0; },
       "not a directory"},
      {"open to others", [&] { return mkdir(TempArea().c_str(), 0755) == 0; },
       "others may enter it"},
      {"another user's",
       [&] {
         return mkdir(TempArea().c_str(), 0700) == 0 &&
                chown(TempArea().c_str(), geteuid() + 1, getegid()) == 0;
       },
       "it belongs to another user"},
  };
  for (const auto& c : cases) {
    fs::remove_all(TempArea());
    if (!c.make()) continue;  // only root may give a directory away
    Result refused = Run("Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "C:\\NODE1"});
    EXPECT_EQ(refused.code, 1) << c.what;
    EXPECT_NE(refused.out.find(c.reason), std::string::npos) << c.what << ": " << refused.out;
    EXPECT_EQ(Tree(t_ + "/outside"), std::set<std::string>{"victim"}) << c.what;
    EXPECT_EQ(Unpacked(), std::set<std::string>{}) << c.what;
  }
  fs::remove_all(TempArea());
}

TEST_F(ToolTest, HostPathsWorkAsDosPaths) {
  ZG_SKIP_UNLESS("unzip");
  WriteFile(t_ + "/arc/A.ZIP", MakeZip({{"A.TXT", "a"}}));
  Result r = Run("Pkunzip.exe", {"-o", t_ + "/arc/a.zip", t_ + "/node1"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked(), std::set<std::string>{"A.TXT"});
  ExpectContained();
}

TEST_F(ToolTest, InterpreterRunsProgramsByDosPath) {
  std::string blank;
  // 25 line ends, enough to scroll a screen of 25 rows clear.
  for (int i = 0; i < 25; ++i) blank += "\r\n";
  // Prints each word with a bar behind it and ends with 7, so one run shows that both the words
  // and the exit code get through. Without words printf still uses its format once, which gives
  // the single bar of the third case.
  MakeScript("prog", "printf '%s|' \"$@\"\nexit 7\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {{"/C", "C:\\BIN\\PROG", "a", "b"}, 7, "a|b|"},
      {{"/CC:\\bin\\prog", "x"}, 7, "x|"},  // "/C" glued to the program
      {{"/c", "c:/bin/Prog"}, 7, "|"},
      {{"/C", "C:\\BIN\\NOPE", "a"}, 1, "Bad command or file name\r\n"},
      {{"/C", "C:\\NOPE\\PROG"}, 1, "Bad command or file name\r\n"},
      // Not a terminal: scrolled clear with plain line ends.
      {{"/C", "CLS.EXE"}, 0, blank},
      {{"/C", "cls"}, 0, blank},
      {{"CLS"}, 0, blank},
  };
  for (const auto& c : cases) {
    Result r = Run("COMMAND.COM", c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0];
    // The whole output is compared, so a stray line from the interpreter would fail the case.
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST_F(ToolTest, InterpreterRunsTheArchiversAsTheDoorCallsThem) {
  ZG_SKIP_UNLESS("unzip");
  WriteFile(t_ + "/arc/TEST.ZIP", MakeZip({{"A.TXT", "a"}}));
  // "/C", R, "\", "Pkunzip.exe -o ", " ", A, " ", D, split at blanks.
  Result r =
      Run("COMMAND.COM", {"/CR:\\Pkunzip.exe", "-o", "", "C:\\ARC\\TEST.ZIP", "C:\\NODE1\\"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Unpacked(), std::set<std::string>{"A.TXT"});
  ExpectContained();
}

// The interpreter and the stand-ins are one program: the name it is started
// by picks the tool, in any case. The interpreter runs a stand-in itself
// only when the file it found is that very program; any other file of the
// name is started as it is.
TEST_F(ToolTest, TheToolsAreOneProgramPickedByName) {
  // Two copies of the same program: one under a tool's name in other letters, one under a name
  // that is no tool's. The script after them bears a tool's name but is a different file.
  fs::copy_file(kTools + "/COMMAND.COM", t_ + "/bin/pkunzip.EXE");
  fs::copy_file(kTools + "/COMMAND.COM", t_ + "/bin/other");
  MakeScript("PAK.EXE", "echo script $*\n");
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string said;
  };
  // The message tells which tool was picked, as each complains under its own name. In the last
  // case the words come back from the script, so the file was started and not replaced by the
  // built-in tool.
  const Case cases[] = {
      {t_ + "/bin/pkunzip.EXE", {}, "PKUNZIP: no archive named"},
      {t_ + "/bin/other", {}, "other: not the name of a ZIPGLASS tool"},
      {kTools + "/COMMAND.COM", {"/C", "R:\\PAK.EXE"}, "PAK: only extracting is supported"},
      {kTools + "/COMMAND.COM", {"/C", "C:\\BIN\\PAK.EXE", "E", "x"}, "script E x"},
  };
  for (const auto& c : cases) {
    int fd = -1;
    pid_t pid = Spawn(c.program, c.args, fd);
    Result r = Finish(pid, fd);
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.program << ": " << r.out;
  }
}

TEST_F(ToolTest, InterpreterClearsATerminalWithItsSequence) {
  // A pseudo-terminal: the child writes to one side and the test reads the other. O_NOCTTY keeps
  // it from becoming the test's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(126);
    // Standard output alone is put on the terminal; the child keeps the test's own input and error
    // output.
    dup2(fd, 1);
    execl((kTools + "/COMMAND.COM").c_str(), "COMMAND.COM", "/C", "CLS",
          static_cast<char*>(nullptr));
    _exit(125);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char buf[64];
  // The few bytes wait in the terminal's buffer, so they can be read after the child has ended.
  ssize_t n = read(master, buf, sizeof buf);
  close(master);
  ASSERT_GT(n, 0);
  // Cursor home and then the erase, with no line ends around them, unlike the 25 sent when the
  // output is a pipe.
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "\x1b[H\x1b[2J");
}

// A name with a blank splits into words of its own: the tools refuse any
// word the door's command lines do not hold, so none can move the target.
TEST_F(ToolTest, ExtraWordsAreRefused) {
  WriteFile(t_ + "/arc/A.ZIP", MakeZip({{"A.TXT", "a"}}));
  // A real directory, so that the word SUB would be a usable target if a tool took it for one.
  fs::create_directory(t_ + "/node1/sub");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "..", "C:\\NODE1"}},
      {"Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP", "SUB", "C:\\NODE1"}},
      {"ARJ.exe", {"e", "-y", "C:\\ARC\\A.ZIP", "SUB", "C:\\NODE1", "*.*"}},
      {"Lha.exe", {"e", "/m", "C:\\ARC\\A.ZIP", "..", "C:\\NODE1\\"}},
      {"PAK.EXE", {"E", "/WA", "C:\\ARC\\A.ZIP", "SUB", "C:\\NODE1"}},
      {"PKUNPAK.exe", {"C:\\ARC\\A.ZIP", "SUB", "C:\\NODE1", "/R"}},
      {"Pkunzip.exe", {"-o", "C:\\ARC\\A.ZIP"}},
  };
  // The last case lacks a word instead of having one too many: without a target the tool must not
  // choose one itself.
  for (const auto& [tool, args] : cases) {
    Result r = Run(tool, args);
    EXPECT_EQ(r.code, 1) << tool << ": " << r.out;
  }
  // Just the directory made above, still empty, so nothing was unpacked into it or beside it.
  EXPECT_EQ(Unpacked(), std::set<std::string>{"sub/"});
  ExpectContained();
}

// Started without words, the interpreter hands its input to the shell named in SHELL. The text
// comes from that shell, and its exit code 3 has to come back through the interpreter.
TEST_F(ToolTest, InterpreterWithoutCommandRunsTheShell) {
  env_["SHELL"] = "/bin/sh";
  Result r = Run("COMMAND.COM", {}, "echo from-shell\nexit 3\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.out.find("from-shell"), std::string::npos) << r.out;
}

// --- the later kinds -------------------------------------------------------

// Files made with Debian's packers (tar, gzip, 7zz, gcab) or, for RAR and
// ZOO, whose packers Debian has not, stored members written by hand.
class LaterKinds : public ToolTest {
 protected:
  bool Pack(const std::string& command) {
    return std::system(("cd " + t_ + "/src && " + command + " >/dev/null 2>&1").c_str()) == 0;
  }
  // Makes arc/<name> of kind from src/ (or from entries, for the hand-made
  // kinds); false when the packer is missing.
  bool Make(const std::string& name, const std::vector<ArchiveEntry>& entries) {
    std::string out = t_ + "/arc/" + name;
    std::string ext = name.substr(name.find('.') + 1);
    if (ext == "RAR4") return WriteFile(out, MakeRar(entries, 4)), true;
    if (ext == "RAR5") return WriteFile(out, MakeRar(entries, 5)), true;
    if (ext == "ZOO") return WriteFile(out, MakeZoo(entries)), true;
    if (ext == "CAB") return WriteFile(out, MakeCab(entries)), true;
    std::string all;
    for (const auto& e : entries) {
      std::string path = t_ + "/src/" + e.name;
      fs::create_directories(fs::path(path).parent_path());
      if ((e.mode & 0170000) == 0120000)
        fs::create_symlink(e.data, path);
      else
        WriteFile(path, e.data);
      all += " '" + e.name + "'";
    }
    bool made = ext == "7Z"    ? OnPath("7zz") && Pack("7zz a -snl -bd " + out + all)
                : ext == "TAR" ? Pack("tar cf " + out + all)
                : ext == "TGZ" ? Pack("tar czf " + out + all)
                : ext == "TBZ" ? Pack("tar cjf " + out + all)
                : ext == "TXZ" ? Pack("tar cJf " + out + all)
                               : false;
    fs::remove_all(t_ + "/src");
    fs::create_directory(t_ + "/src");
    return made;
  }
  // The door's command line for arc/<name> into NODE1.
  static std::pair<std::string, std::vector<std::string>> Command(const std::string& name) {
    std::string a = "C:\\ARC\\" + name, ext = name.substr(name.find('.') + 1);
    if (ext.rfind("RAR", 0) == 0) return {"UNRAR.EXE", {"e", "-y", a, "C:\\NODE1\\"}};
    if (ext == "7Z") return {"7Z.EXE", {"e", "-y", a, "C:\\NODE1"}};
    if (ext == "CAB") return {"CABARC.EXE", {"-o", "X", a, "C:\\NODE1\\"}};
    if (ext == "ZOO") return {"UNZOO.EXE", {"-x", "-o", a, "C:\\NODE1"}};
    return {"TAR.EXE", {"-x", "-f", a, "-C", "C:\\NODE1"}};
  }
  static const char* Needs(const std::string& name) {
    std::string ext = name.substr(name.find('.') + 1);
    return ext == "7Z"              ? "7zz"
           : ext == "CAB"           ? "cabextract"
           : ext.rfind("T", 0) == 0 ? "tar"
                                    : "unar";
  }
  // A 7-Zip or tar archive of hostile members, made by Debian's packer
  // from where the climbing and absolute names lead (src/, not outside).
  bool MakeHostilePacked(const std::string& name) {
    std::string deep = t_ + "/src/deep/er", out = t_ + "/arc/" + name;
    fs::create_directories(deep);
    WriteFile(deep + "/OK.TXT", "ok");
    WriteFile(t_ + "/src/climb.txt", "climb");
    WriteFile(t_ + "/src/abs.txt", "abs");
    fs::create_symlink(t_ + "/outside/victim", deep + "/link");
    fs::create_symlink(t_ + "/outside", deep + "/dirlink");
    std::string members = " OK.TXT ../../climb.txt " + t_ + "/src/abs.txt link dirlink";
    std::string ext = name.substr(name.find('.') + 1);
    std::string pack = ext == "7Z"    ? "7zz a -spf -snl -bd " + out
                       : ext == "TAR" ? "tar cPf " + out
                       : ext == "TGZ" ? "tar czPf " + out
                       : ext == "TBZ" ? "tar cjPf " + out
                                      : "tar cJPf " + out;
    bool made =
        std::system(("cd " + deep + " && " + pack + members + " >/dev/null 2>&1").c_str()) == 0;
    fs::remove_all(t_ + "/src");
    fs::create_directory(t_ + "/src");
    return made;
  }
  void Reset() {
    fs::remove_all(t_ + "/node1");
    fs::create_directory(t_ + "/node1");
  }
};

const char* const kLaterKinds[] = {"T.RAR4", "T.RAR5", "T.7Z",  "T.CAB", "T.ZOO",
                                   "T.TAR",  "T.TGZ",  "T.TBZ", "T.TXZ"};

// Every later kind through its stand-in: flat, equal names kept apart, the
// contents whole.
TEST_F(LaterKinds, EachUnpacksFlatKeepingEqualNames) {
  for (const char* name : kLaterKinds) {
    if (!OnPath(Needs(name))) {
      ADD_FAILURE() << Needs(name) << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    bool cab = std::string(name).ends_with("CAB"), rar4 = std::string(name).ends_with("RAR4");
    // CAB and RAR 4 write folders with a backslash.
    std::string sep = cab || rar4 ? "\\" : "/";
    ASSERT_TRUE(Make(name, {{"README.TXT", "read me\r\n"},
                            {"A" + sep + "X.TXT", "first x"},
                            {"B" + sep + "X.TXT", "second x"}}))
        << name;
    auto [tool, args] = Command(name);
    Result r = Run(tool, args);
    EXPECT_EQ(r.code, 0) << name << ": " << r.out;
    EXPECT_EQ(Unpacked(), (std::set<std::string>{"README.TXT", "X.TXT", "X~1.TXT"}))
        << name << ": " << r.out;
    EXPECT_EQ(ReadFile(t_ + "/node1/README.TXT"), "read me\r\n") << name;
    EXPECT_EQ(ReadFile(t_ + "/node1/X.TXT") + ReadFile(t_ + "/node1/X~1.TXT"), "first xsecond x")
        << name;
    ExpectContained();
    Reset();
  }
}

// A lone compressed file comes out under the archive's name, without the
// compression's extension; the tar inside a .tgz is unpacked, not listed.
TEST_F(LaterKinds, LoneCompressedFilesComeOutWhole) {
  ZG_SKIP_UNLESS("unar");
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  WriteFile(t_ + "/src/NOTES.TXT", text);
  const std::pair<const char*, const char*> cases[] = {
      {"gzip", "NOTES.TXT.GZ"}, {"bzip2", "NOTES.TXT.BZ2"}, {"xz", "NOTES.TXT.XZ"}};
  for (const auto& [packer, archive] : cases) {
    ASSERT_TRUE(Pack("(" + std::string(packer) + " -c NOTES.TXT > ../arc/" + archive + ")"))
        << packer;
    Result r = Run("TAR.EXE", {"-x", "-f", std::string("C:\\ARC\\") + archive, "-C", "C:\\NODE1"});
    EXPECT_EQ(r.code, 0) << archive << ": " << r.out;
    EXPECT_EQ(Unpacked(), std::set<std::string>{"NOTES.TXT"}) << archive << ": " << r.out;
    EXPECT_EQ(ReadFile(t_ + "/node1/NOTES.TXT"), text) << archive;
    ExpectContained();
    Reset();
  }
}

// Names that climb or start at the root, links (to a file and to a folder,
// and a member through that folder), control codes: nothing gets out, no
// link comes in, every name is a clean DOS name.
TEST_F(LaterKinds, HostileArchivesOfEachKindAreContained) {
  for (const char* name : kLaterKinds) {
    if (!OnPath(Needs(name))) continue;
    std::string n = name;
    bool links = !n.ends_with("CAB") && !n.ends_with("ZOO");  // CAB and ZOO hold none
    std::vector<ArchiveEntry> evil = {{"OK.TXT", "ok"},
                                      {"../../outside/climb.txt", "climb"},
                                      {t_ + "/outside/abs.txt", "abs"},
                                      {"esc\x1b[2J\x07name.txt", "esc"}};
    if (links) {
      evil.push_back({"link", t_ + "/outside/victim", 0120777});
      evil.push_back({"dirlink", t_ + "/outside", 0120777});
    }
    bool made = false;
    if (n.ends_with("7Z") || n.ends_with("TAR") || n.ends_with("TGZ") || n.ends_with("TBZ") ||
        n.ends_with("TXZ")) {
      // Debian's packers keep such names only as given on their command
      // line: the members are made where those names lead.
      made = MakeHostilePacked(name);
    } else {
      made = Make(name, evil);
    }
    ASSERT_TRUE(made) << name;
    auto [tool, args] = Command(name);
    Result r = Run(tool, args);
    std::set<std::string> got = Unpacked();
    for (const auto& f : got) {
      EXPECT_EQ(f.find('/'), std::string::npos) << name << ": " << f;
      EXPECT_FALSE(fs::is_symlink(t_ + "/node1/" + f)) << name << ": " << f;
      for (unsigned char c : f) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << name << ": " << f;
    }
    EXPECT_EQ(got.count("OK.TXT"), 1u) << name << ": " << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << name;
    ExpectContained();
    Reset();
  }
}

// Over the unpack cap, each kind stops while it writes and leaves nothing.
TEST_F(LaterKinds, BombsOfEachKindStopAtTheCap) {
  env_["ZIPGLASS_UNPACK_LIMIT_MB"] = "4";
  const std::string zeros(6 << 20, '\0');
  for (const char* name : kLaterKinds) {
    if (!OnPath(Needs(name))) continue;
    ASSERT_TRUE(Make(name, {{"ZEROS.BIN", zeros}})) << name;
    auto [tool, args] = Command(name);
    Result r = Run(tool, args);
    EXPECT_EQ(r.code, 3) << name << ": " << r.out;
    EXPECT_NE(r.out.find("unpacks to more than 4 MB; nothing was unpacked"), std::string::npos)
        << name << ": " << r.out;
    EXPECT_EQ(Unpacked(), std::set<std::string>{}) << name;
    ExpectContained();
  }
}

// A member whose check fails is never listed: the next extractor tries, and
// when none reads the archive whole, nothing is shown and the last line
// says so.
TEST_F(LaterKinds, AMemberThatFailsItsCheckIsNeverListed) {
  auto damage = [](std::string archive, const std::string& data) {
    archive[archive.find(data)] ^= 0x20;
    return archive;
  };
  WriteFile(t_ + "/arc/T.RAR4",
            damage(MakeRar({{"GOOD.TXT", "good"}, {"BAD.TXT", "bad data"}}, 4), "bad data"));
  WriteFile(t_ + "/arc/T.RAR5",
            damage(MakeRar({{"GOOD.TXT", "good"}, {"BAD.TXT", "bad data"}}, 5), "bad data"));
  WriteFile(t_ + "/arc/T.ZOO",
            damage(MakeZoo({{"GOOD.TXT", "good"}, {"BAD.TXT", "bad data"}}), "bad data"));
  WriteFile(t_ + "/arc/T.ARC",
            damage(MakeArc({{"GOOD.TXT", "good"}, {"BAD.TXT", "bad data"}}), "bad data"));
  WriteFile(t_ + "/arc/T.LZH",
            damage(MakeLzh({{"GOOD.TXT", "good"}, {"BAD.TXT", "bad data"}}), "bad data"));
  const std::pair<std::string, std::vector<std::string>> runs[] = {
      Command("T.RAR4"),
      Command("T.RAR5"),
      Command("T.ZOO"),
      {"PKUNPAK.exe", {"C:\\ARC\\T.ARC", "C:\\NODE1", "/R"}},
      {"Lha.exe", {"e", "/m", "C:\\ARC\\T.LZH", "C:\\NODE1\\"}},
  };
  for (const auto& [tool, args] : runs) {
    Result r = Run(tool, args);
    EXPECT_EQ(r.code, 4) << tool << ": " << r.out;
    EXPECT_TRUE(r.out.ends_with(": the archive could not be unpacked whole\r\n")) << r.out;
    EXPECT_EQ(Unpacked(), std::set<std::string>{}) << tool << ": " << r.out;
    ExpectContained();
  }
}

// An extractor that dies by a signal, or fails part-way, hands over to the
// next one; nothing it wrote is shown.
TEST_F(LaterKinds, AFailingExtractorHandsOverToTheNext) {
  WriteFile(t_ + "/arc/A.ARC", "\x1A\x08 an archive");
  MakeScript("nomarch", "echo whole > whole.txt\necho second > second.txt\n");
  env_["PATH"] = t_ + "/bin";
  struct Case {
    const char* unar;  // what the first extractor does
    const char* said;
  } cases[] = {
      {"echo part > part.txt\nkill -SEGV $$\n", "unar was ended by signal 11; trying the next"},
      {"echo part > part.txt\nexit 1\n", "unar failed (exit code 1); trying the next"},
  };
  for (const auto& c : cases) {
    MakeScript("unar", c.unar);
    Result r = Run("PKUNPAK.exe", {"C:\\ARC\\A.ARC", "C:\\NODE1", "/R"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(Unpacked(), (std::set<std::string>{"WHOLE.TXT", "SECOND.TXT"})) << r.out;
    ExpectContained();
    Reset();
  }
  // When the last one fails too, nothing is shown.
  MakeScript("nomarch", "echo half > half.txt\nkill -SEGV $$\n");
  Result r = Run("PKUNPAK.exe", {"C:\\ARC\\A.ARC", "C:\\NODE1", "/R"});
  EXPECT_EQ(r.code, 4) << r.out;
  EXPECT_TRUE(r.out.ends_with("PKUNPAK: the archive could not be unpacked whole\r\n")) << r.out;
  EXPECT_EQ(Unpacked(), std::set<std::string>{});
  ExpectContained();
}

// An extractor that takes more memory or processor time than its bound is
// stopped, with a message like the unpack cap's, and leaves nothing.
TEST_F(LaterKinds, MemoryAndProcessorTimeAreBounded) {
  ZG_SKIP_UNLESS("awk");
  WriteFile(t_ + "/arc/A.RAR", std::string("Rar!\x1A\x07\x00", 7) + "x");
  env_["PATH"] = t_ + "/bin:/usr/bin:/bin";
  env_["ZIPGLASS_UNPACK_MEMORY_MB"] = "64";
  env_["ZIPGLASS_UNPACK_CPU_SECONDS"] = "1";
  struct Case {
    const char* unar;
    const char* said;
  } cases[] = {
      // Some 256 MB of text held, then kept busy until stopped.
      {"echo part > part.txt\n"
       "exec awk 'BEGIN { s = \"x\"; while (length(s) < 200000000) s = s s; while (1) n++ }'\n",
       "UNRAR: the archive needs more than 64 MB of memory to unpack; nothing was unpacked"},
      {"echo part > part.txt\nwhile :; do :; done\n",
       "UNRAR: the archive needs more than 1 s of processor time to unpack; nothing was unpacked"},
  };
  for (const auto& c : cases) {
    MakeScript("unar", c.unar);
    Result r = Run("UNRAR.EXE", {"e", "-y", "C:\\ARC\\A.RAR", "C:\\NODE1\\"});
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_TRUE(r.out.ends_with(std::string(c.said) + "\r\n")) << r.out;
    EXPECT_EQ(Unpacked(), std::set<std::string>{});
    ExpectContained();
  }
}

// ZIP methods unzip lacks go to 7-Zip; a ZIP behind a program (a
// self-extracting .EXE) is read as unzip reads it, as are 7-Zip, RAR 4 and
// ARJ archives behind one. (A RAR 5 behind such padding is identified, but
// unar does not read it there.)
TEST_F(LaterKinds, OtherZipMethodsAndSelfExtractingArchives) {
  ZG_SKIP_UNLESS("unzip");
  ZG_SKIP_UNLESS("7zz");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of packed text\r\n";
  WriteFile(t_ + "/src/BIG.TXT", text);
  ASSERT_TRUE(Pack("7zz a -tzip -mm=LZMA ../arc/LZMA.ZIP BIG.TXT"));
  ASSERT_TRUE(Pack("7zz a -tzip -mm=XZ ../arc/XZ.ZIP BIG.TXT"));
  ASSERT_TRUE(Pack("zip -q ../arc/PLAIN.ZIP BIG.TXT"));
  ASSERT_TRUE(Pack("7zz a -bd ../arc/PLAIN.7Z BIG.TXT"));
  const std::string program = "MZ" + std::string(30000, '\x90');
  WriteFile(t_ + "/arc/ZIPSFX.EXE", program + ReadFile(t_ + "/arc/PLAIN.ZIP"));
  WriteFile(t_ + "/arc/7ZSFX.EXE", program + ReadFile(t_ + "/arc/PLAIN.7Z"));
  WriteFile(t_ + "/arc/RARSFX.EXE", program + MakeRar({{"BIG.TXT", text}}, 4));
  std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {"Pkunzip.exe", {"-o", "C:\\ARC\\LZMA.ZIP", "C:\\NODE1"}},
      {"Pkunzip.exe", {"-o", "C:\\ARC\\XZ.ZIP", "C:\\NODE1"}},
      {"Pkunzip.exe", {"-o", "C:\\ARC\\ZIPSFX.EXE", "C:\\NODE1"}},
      {"7Z.EXE", {"e", "-y", "C:\\ARC\\7ZSFX.EXE", "C:\\NODE1"}},
      {"UNRAR.EXE", {"e", "-y", "C:\\ARC\\RARSFX.EXE", "C:\\NODE1\\"}},
  };
  if (OnPath("arj") && Pack("arj a -y ../arc/PLAIN.ARJ BIG.TXT")) {
    WriteFile(t_ + "/arc/ARJSFX.EXE", program + ReadFile(t_ + "/arc/PLAIN.ARJ"));
    runs.push_back({"ARJ.exe", {"e", "-y", "C:\\ARC\\ARJSFX.EXE", "C:\\NODE1", "*.*"}});
  }
  for (const auto& [tool, args] : runs) {
    Result r = Run(tool, args);
    EXPECT_EQ(r.code, 0) << args[2] << ": " << r.out;
    EXPECT_EQ(Unpacked(), std::set<std::string>{"BIG.TXT"}) << args[2] << ": " << r.out;
    EXPECT_EQ(ReadFile(t_ + "/node1/BIG.TXT"), text) << args[2];
    ExpectContained();
    Reset();
  }
}

}  // namespace
