// Unpacking the file to view and a picked archive: the archiver's command
// line for each kind, the real interpreter and archivers at work, hostile
// archives, and every way an unpack can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/cmdline.h"
#include "app/unpack.h"
#include "app/viewercfg.h"
#include "archive_makers.h"
#include "door/output.h"
#include "door/session.h"
#include "dos/exec.h"
#include "fakes.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace fs = std::filesystem;

namespace {

// Runs the unpacking code against real files and checks what is left on disk, on the caller's line
// and on the local console. Since an unpack may end the whole program, Run executes the body in a
// child process, which reports its outcome either after the body returns or from an exit handler.
// Tree and ExpectContained then inspect the temporary directories from the parent. Tests that need
// an external archiver leave out that part when it is not installed.
const std::string Esc = "\x1b";
const std::string Archivers = std::string(ZG_BINARY_DIR) + "/archivers";

// Asks the shell whether it can find the program; the exit status is 0 only if it can.
bool OnPath(const std::string& prog) {
  return std::system(("command -v " + prog + " >/dev/null 2>&1").c_str()) == 0;
}

// What a run in a child process left: whether the call returned or the
// program ended (and with what code), the caller's bytes, the local
// console's text, and the current directory.
struct Outcome {
  bool returned = false;
  int code = -1;
  std::string line, console, cwd;
};

// Set in the child after the body has returned. It is global because the exit handler is a plain
// function pointer and cannot capture anything.
bool returnedFlag = false;
// Packs four fields with NUL bytes between them: R or H, the line, the console text and the
// directory. Run splits at the first three NULs, so the line and console text must not contain one
// themselves.
void ReportOutcome() {
  char cwd[PATH_MAX] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  Report(std::string(returnedFlag ? "R" : "H") + '\0' + TestLine->out + '\0' + TestConsole->text +
         '\0' + cwd);
}

class Unpack : public ::testing::Test {
 protected:
  // The path is made canonical because it is compared with what getcwd returns, which has symbolic
  // links resolved.
  std::string t_;
  void SetUp() override {
    t_ = fs::canonical(MakeTempDir()).string();
    // node1 receives the file being viewed and work a nested archive. outside and SUB are where an
    // escaping member would land, and empty serves as an archiver directory with nothing in it.
    for (const char* d : {"files", "node1", "work", "tmp", "outside", "empty", "SUB"})
      fs::create_directory(t_ + "/" + d);
    WriteFile(t_ + "/outside/victim", "victim");
  }
  void TearDown() override { fs::remove_all(t_); }

  // A remote session with the directories of this test, then body.
  Outcome Run(const std::function<void()>& body) {
    // A fork keeps the door's globals, environment and current directory of one run out of the
    // next, and lets the program end without ending the tests.
    ChildRun run = RunChild([&] {
      ResetTestPc();
      DoorSession.LocalMode = false;
      DoorSession.ComPort = 1;
      DoorSession.BaudRate = 2400;
      DoorSession.TimeLeft = 60;  // the clock starts at 14:00
      DoorSession.StartHour = 14;
      Window(1, 1, 80, 24);
      DoorOpenPort();
      UnpackDirectory = t_ + "/node1";
      WorkDirectory = t_ + "/work";
      ArchiverDirectory = Archivers;
      SavedDirectory = t_;
      SetEnv("TMPDIR", t_ + "/tmp");
      // Exit code 99 leaves no report behind, so a failed set-up shows as a test failure and not
      // as an outcome.
      if (chdir(t_.c_str()) != 0) _exit(99);
      // Static because the handler below has no captures and still needs the old pointer.
      static ExitHandler previous;
      previous = ExitProc;
      // Reached when the program ends instead of returning. It puts the earlier handler back
      // before reporting, so the exit chain goes on as it would without this test.
      ExitProc = [] {
        ExitProc = previous;
        ReportOutcome();
      };
      body();
      // The flag must be set before the report is made, and the handler is removed so that it
      // cannot report a second time.
      returnedFlag = true;
      ExitProc = previous;
      ReportOutcome();
      // Leaves without running the exit work of the test program that the child inherited.
      _exit(0);
    });
    Outcome o;
    o.code = run.code;
    const std::string& all = run.report;
    size_t a = all.find('\0'), b = all.find('\0', a + 1), c = all.find('\0', b + 1);
    if (c == std::string::npos) {
      ADD_FAILURE() << "no report from the child: " << all;
      return o;
    }
    o.returned = all.substr(0, a) == "R";
    o.line = all.substr(a + 1, b - a - 1);
    o.console = all.substr(b + 1, c - b - 1);
    o.cwd = all.substr(c + 1);
    return o;
  }

  Outcome UnpackFile(const std::string& file) {
    return Run([&] {
      ViewFileName = file;
      UnpackArchive();
    });
  }

  // Lists names relative to the directory, with "/" after a directory and "@" after a symbolic
  // link. The link test comes first because is_directory follows links and would show a link to a
  // directory as a plain one.
  std::set<std::string> Tree(const std::string& sub) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(t_ + "/" + sub);
         it != fs::recursive_directory_iterator(); ++it) {
      std::string rel = it->path().lexically_relative(t_ + "/" + sub).string();
      names.insert(it->is_symlink() ? rel + "@" : it->is_directory() ? rel + "/" : rel);
    }
    return names;
  }

  // No stand-in left its temporary directory and nothing outside changed.
  void ExpectContained() {
    // The stand-ins keep one private directory of the user's below $TMPDIR.
    std::set<std::string> tmp = Tree("tmp");
    // The directory name carries the effective user id: user 1000 gives "zipglass-unpack-1000/".
    // It may remain, but it has to be empty.
    std::string own = "zipglass-unpack-" + std::to_string(geteuid()) + "/";
    if (tmp.count(own)) {
      EXPECT_EQ(Tree("tmp/" + own), std::set<std::string>{});
    }
    tmp.erase(own);
    EXPECT_EQ(tmp, std::set<std::string>{});
    EXPECT_EQ(Tree("outside"), std::set<std::string>{"victim"});
    EXPECT_EQ(ReadFile(t_ + "/outside/victim"), "victim");
    EXPECT_EQ(Tree("SUB"), std::set<std::string>{});
  }

  // Makes a file that can be started in place of the interpreter or an archiver: a shell script
  // with execute permission.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = t_ + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  // Returns void because ASSERT_EQ leaves the function with a plain return. A failed command
  // therefore ends this helper but not the test that called it.
  void Sh(const std::string& cmd) {
    ASSERT_EQ(std::system(("cd " + t_ + " && " + cmd).c_str()), 0) << cmd;
  }
};

TEST_F(Unpack, CommandTableForEachKind) {
  ResetTestPc();
  ArchiverDirectory = "C:\\ARC";
  SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
  std::string f = t_ + "/files/";
  WriteFile(f + "z.bin", "PK\3\4....");
  WriteFile(f + "j.bin", "\x60\xEA....");
  WriteFile(f + "l.bin", "..-lh5-..");
  WriteFile(f + "p.bin", "\x1A\x0B....");
  WriteFile(f + "a.bin", "\x1A\x08....");
  WriteFile(f + "o.bin", "ZOO 2.10");
  WriteFile(f + "u.bin", "hello world");
  WriteFile(f + "r.bin", std::string("Rar!\x1A\x07\x00..", 9));
  WriteFile(f + "7.bin", "7z\xBC\xAF\x27\x1C..");
  WriteFile(f + "c.bin", "MSCF....");
  WriteFile(f + "g.bin", "\x1F\x8B\x08...");
  std::string tar(512, '\0');
  tar.replace(257, 5, "ustar");
  WriteFile(f + "t.bin", tar);
  const std::string A = "C:\\FILES\\TEST.ZIP", D = "C:\\SBBS\\NODE1\\";
  struct Case {
    std::string file, arcName, dir;
    bool ok;
    std::string program, tail;
  } cases[] = {
      {"z.bin", A, D, true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\Pkunzip.exe -o  " + f + "z.bin " + D},
      {"j.bin", A, D, true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\ARJ.exe e -y " + f + "j.bin " + D + " *.*"},
      // A ZIP named .ARC is still a ZIP; the .ARC rule looks at the name only.
      {"z.bin", "C:\\X.ARC", D, true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\Pkunzip.exe -o  " + f + "z.bin " + D},
      {"a.bin", "c:\\files\\x.arc", D, true, "C:\\ARC\\PKUNPAK.exe ", f + "a.bin " + D + " /R"},
      {"u.bin", "X.ARC", D, true, "C:\\ARC\\PKUNPAK.exe ", f + "u.bin " + D + " /R"},
      {"l.bin", A, "C:\\WORK", true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\Lha.exe e /m  " + f + "l.bin C:\\WORK\\"},
      {"l.bin", A, "C:\\WORK\\", true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\Lha.exe e /m  " + f + "l.bin C:\\WORK\\"},
      {"p.bin", A, D, true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\PAK.EXE E /WA  " + f + "p.bin " + D},
      {"a.bin", "X.DAT", D, false, "", ""},
      // The kinds after the first six, each with a stand-in of its own.
      {"o.bin", A, D, true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\UNZOO.EXE -x -o " + f + "o.bin " + D},
      {"r.bin", A, "C:\\WORK", true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\UNRAR.EXE e -y " + f + "r.bin C:\\WORK\\"},
      {"7.bin", A, D, true, "C:\\DOS\\COMMAND.COM", "/CC:\\ARC\\7Z.EXE e -y " + f + "7.bin " + D},
      {"c.bin", A, "C:\\WORK", true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\CABARC.EXE -o X " + f + "c.bin C:\\WORK\\"},
      {"g.bin", A, D, true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\TAR.EXE -x -f " + f + "g.bin -C " + D},
      {"t.bin", A, D, true, "C:\\DOS\\COMMAND.COM",
       "/CC:\\ARC\\TAR.EXE -x -f " + f + "t.bin -C " + D},
      // An ARC by its name comes before the later kinds, as before them.
      {"r.bin", "X.ARC", D, true, "C:\\ARC\\PKUNPAK.exe ", f + "r.bin " + D + " /R"},
      {"u.bin", A, D, false, "", ""},
      {"missing.bin", A, D, false, "", ""},
  };
  for (const auto& c : cases) {
    std::string program, tail;
    bool ok = ChooseArchiverCommand(f + c.file, c.arcName, c.dir, program, tail);
    EXPECT_EQ(ok, c.ok) << c.file << " " << c.arcName;
    if (!ok) continue;
    EXPECT_EQ(program, c.program) << c.file;
    EXPECT_EQ(tail, c.tail) << c.file;
  }
}

// A text file is shown and the program then ends, so returned must be false. The first case also
// asks for readme.txt while the disk holds README.TXT, which must be found regardless of case.
TEST_F(Unpack, TextFileIsPagedAndTheProgramEnds) {
  WriteFile(t_ + "/files/README.TXT", "line one\r\nline two\r\n");
  struct Case {
    std::string file, shown;
  } cases[] = {
      {t_ + "/files/readme.txt", "line one\r\nline two\r\n"},
      // ".DOC" anywhere in the path makes it a text file, even a missing one.
      {t_ + "/MY.DOC/X.ZIP", "missing - please inform sysop"},
  };
  for (const auto& c : cases) {
    Outcome o = Run([&] {
      // The key arrives after the 2-second pause, when the prompt is waiting for it.
      TestConsole->Type("x", 2500);  // for the end-of-file prompt
      ViewFileName = c.file;
      // This handler sits on top of the one Run installed and therefore runs first. Its mark is
      // added to the line before ReportOutcome copies it, and the check happens in the child,
      // where the clock and the session live.
      static ExitHandler chained;
      chained = ExitProc;
      // The 2-second pause comes before the file, and the status line is back on.
      ExitProc = [] {
        ExitProc = chained;
        if (TestClock->ms < 2000 || !DoorSession.StatusLineOn) TestLine->out += "<no pause>";
      };
      UnpackArchive();
    });
    EXPECT_FALSE(o.returned);
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.line.find(c.shown), std::string::npos) << o.line;
    EXPECT_EQ(o.line.find("<no pause>"), std::string::npos) << o.line;
    EXPECT_EQ(o.line.find(Esc + "[2J"), std::string::npos);  // the notice stays above it
    EXPECT_EQ(Tree("node1"), std::set<std::string>{});
  }
}

// The caller is told as well as the sysop, before the line closes.
TEST_F(Unpack, UnsupportedTypesEndWithAWordToBothSides) {
  WriteFile(t_ + "/files/T.DAT", "\x1A\x08 an ARC archive by its bytes");
  WriteFile(t_ + "/node1/INNER.ZIP", "not an archive at all");
  for (const char* name : {"T.DAT", "NONE.ZIP"}) {
    Outcome o = UnpackFile(t_ + "/files/" + name);
    EXPECT_FALSE(o.returned) << name;
    EXPECT_EQ(o.code, 0);
    EXPECT_NE(o.console.find("File Type Not Supported"), std::string::npos) << name;
    EXPECT_EQ(o.line, "File Type Not Supported\r\n") << name;
  }
  // A nested one also goes back to the saved directory first.
  Outcome o = Run([&] {
    if (chdir((t_ + "/work").c_str()) != 0) return;
    UnpackNestedArchive("INNER.ZIP");
  });
  EXPECT_FALSE(o.returned);
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.console.find("File Type Not Supported"), std::string::npos);
  EXPECT_EQ(o.cwd, t_);
}

// Sends archives through the interpreter and the archivers, from the file's bytes to the unpacked
// names. The names are compared in upper case because the tools differ in the case they write.
TEST_F(Unpack, RealArchivesThroughTheInterpreter) {
  WriteFile(t_ + "/ONE.TXT", std::string(3000, 'o'));
  WriteFile(t_ + "/TWO.TXT", "two\r\n");
  struct Case {
    std::string tool, make, file;
  } cases[] = {
      {"zip", "zip -q files/T.ZIP ONE.TXT TWO.TXT", "T.ZIP"},
      {"arj", "arj a -y files/T.ARJ ONE.TXT TWO.TXT >/dev/null", "T.ARJ"},
      {"arc", "arc a files/T.ARC ONE.TXT TWO.TXT >/dev/null", "T.ARC"},
  };
  for (const auto& c : cases) {
    if (!OnPath(c.tool)) continue;
    Sh(c.make);
    Outcome o = UnpackFile(t_ + "/files/" + c.file);
    EXPECT_TRUE(o.returned) << c.file << o.line;
    std::set<std::string> got;
    // Copies the name, because elements of a set cannot be changed in place.
    for (auto n : Tree("node1")) {
      for (auto& ch : n) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      got.insert(n);
    }
    EXPECT_EQ(got, (std::set<std::string>{"ONE.TXT", "TWO.TXT"})) << c.file << o.console;
    // The caller saw only the screen being cleared; the archiver talked locally.
    EXPECT_EQ(o.line, Esc + "[2J" + Esc + "[H") << c.file;
    EXPECT_NE(o.console.find("ONE.TXT"), std::string::npos) << c.file << o.console;
    ExpectContained();
    // The next archive holds the same names, so leftovers would hide a failure to unpack it.
    fs::remove_all(t_ + "/node1");
    fs::create_directory(t_ + "/node1");
  }
  // Debian has no LZH writer: a stored one made by hand.
  if (OnPath("lhasa") || OnPath("lha")) {
    // The second member is stored below SUB but must arrive as plain TWO.TXT, since directories
    // inside an archive are not recreated.
    WriteFile(t_ + "/files/T.LZH", MakeLzh({{"ONE.TXT", "one"}, {"SUB\\TWO.TXT", "two"}}));
    Outcome o = UnpackFile(t_ + "/files/T.LZH");
    EXPECT_TRUE(o.returned);
    std::set<std::string> got;
    for (auto n : Tree("node1")) {
      for (auto& ch : n) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      got.insert(n);
    }
    EXPECT_EQ(got, (std::set<std::string>{"ONE.TXT", "TWO.TXT"})) << o.console;
    ExpectContained();
    fs::remove_all(t_ + "/node1");
    fs::create_directory(t_ + "/node1");
  }
  // PAK as the door knows it (1Ah 0Bh, its first member distilled).
  std::string text;
  for (int i = 0; i < 10; ++i) text += "distilled text\r\n";
  // The first member is compressed with method 11, the second is stored. Comparing the 160 bytes
  // of DIST.TXT afterwards proves that it was decoded and not merely created.
  WriteFile(t_ + "/files/T.PAK", MakeArc({{"DIST.TXT", text, 0100644, 11}, {"STORED.TXT", "ok"}}));
  if (OnPath("unar")) {
    Outcome o = UnpackFile(t_ + "/files/T.PAK");
    EXPECT_TRUE(o.returned);
    EXPECT_EQ(Tree("node1"), (std::set<std::string>{"DIST.TXT", "STORED.TXT"})) << o.console;
    EXPECT_EQ(ReadFile(t_ + "/node1/DIST.TXT"), text);
    ExpectContained();
  }
}

TEST_F(Unpack, HostileArchiveStaysInItsDirectory) {
  if (!OnPath("unzip")) GTEST_SKIP() << "unzip is not installed";
  WriteFile(t_ + "/files/EVIL.ZIP", MakeZip({{"../../outside/climb.txt", "climb"},
                                             {"../SUB/up.txt", "up"},
                                             {t_ + "/outside/abs.txt", "abs"},
                                             {"link", t_ + "/outside/victim", 0120777},
                                             {"dirlink", t_ + "/outside", 0120777},
                                             {"esc\x1b[2J\x07\x9b"
                                              "1m.txt",
                                              "esc"},
                                             {"FILE_ID.DIZ", "fine"}}));
  Outcome o = UnpackFile(t_ + "/files/EVIL.ZIP");
  EXPECT_TRUE(o.returned);
  std::set<std::string> got = Tree("node1");
  for (const auto& n : got) {
    EXPECT_EQ(n.find('/'), std::string::npos) << n;
    EXPECT_EQ(n.find('@'), std::string::npos) << n;
    for (unsigned char ch : n) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << n;
    EXPECT_FALSE(fs::is_symlink(t_ + "/node1/" + n)) << n;
  }
  EXPECT_TRUE(got.count("CLIMB.TXT") && got.count("UP.TXT") && got.count("ABS.TXT") &&
              got.count("FILE_ID.DIZ"))
      << ::testing::PrintToString(got);
  EXPECT_EQ(o.line, Esc + "[2J" + Esc + "[H");
  EXPECT_EQ(o.console.find('\x1b'), std::string::npos);
  EXPECT_EQ(o.console.find('\x07'), std::string::npos);
  ExpectContained();
}

// Here the program that DOS is asked to start cannot be started at all: the interpreter for a ZIP,
// PKUNPAK itself for an ARC. That ends the door with a message to both sides and a return to the
// saved directory.
TEST_F(Unpack, ProgramsThatCannotStartEndWithPkzipFailed) {
  WriteFile(t_ + "/files/T.ZIP", MakeZip({{"A.TXT", "a"}}));
  WriteFile(t_ + "/files/T.ARC", MakeArc({{"A.TXT", "a"}}));
  WriteFile(t_ + "/node1/SUB.ARC", MakeArc({{"A.TXT", "a"}}));
  struct Case {
    const char* what;
    std::string file, comspec, archivers;
    bool nested;
  } cases[] = {
      {"COMSPEC names nothing", "T.ZIP", t_ + "/none/COMMAND.COM", Archivers, false},
      {"COMSPEC is not set", "T.ZIP", "", Archivers, false},
      {"PKUNPAK is missing", "T.ARC", "", t_ + "/empty", false},
      {"PKUNPAK is missing, nested", "SUB.ARC", "", t_ + "/empty", true},
  };
  for (const auto& c : cases) {
    Outcome o = Run([&] {
      // The body runs after Run has made its settings, so these assignments replace them for this
      // case.
      ArchiverDirectory = c.archivers;
      if (c.comspec.empty())
        SetEnv("COMSPEC", "");
      else
        SetEnv("COMSPEC", c.comspec);
      if (c.nested) {
        if (chdir((t_ + "/work").c_str()) != 0) return;
        UnpackNestedArchive(c.file);
      } else {
        ViewFileName = t_ + "/files/" + c.file;
        UnpackArchive();
      }
    });
    EXPECT_FALSE(o.returned) << c.what;
    EXPECT_EQ(o.code, 0) << c.what;
    EXPECT_EQ(o.line, "Pkzip Failed \r\n") << c.what;
    EXPECT_NE(o.console.find("Pkzip Failed "), std::string::npos) << c.what;
    EXPECT_EQ(o.cwd, t_) << c.what;
    // node1 holds SUB.ARC from the start, so the check looks for the member's name and not for an
    // empty directory.
    EXPECT_EQ(Tree("node1").count("A.TXT"), 0u) << c.what;
    EXPECT_EQ(Tree("work"), std::set<std::string>{}) << c.what;
  }
}

// The archiver starts but does nothing useful: the door goes on, and the
// listing will show whatever the directory holds.
TEST_F(Unpack, FailuresBehindTheInterpreterLetTheDoorGoOn) {
  WriteFile(t_ + "/files/DAMAGED.ZIP", "PK\3\4 this is not the rest of a zip file");
  WriteFile(t_ + "/files/T.ZIP", MakeZip({{"A.TXT", "a"}}));
  WriteFile(t_ + "/files/T.ARJ", "\x60\xEA broken arj");
  struct Case {
    const char* what;
    std::string file, archivers, console;
  } cases[] = {
      {"damaged zip", "DAMAGED.ZIP", Archivers, "PKUNZIP: the archive could not be unpacked whole"},
      {"damaged arj", "T.ARJ", Archivers, "ARJ: the archive could not be unpacked whole"},
      {"archiver missing", "T.ZIP", t_ + "/empty", "Bad command or file name"},
  };
  for (const auto& c : cases) {
    if (c.file == "T.ARJ" && !OnPath("arj")) continue;
    Outcome o = Run([&] {
      ArchiverDirectory = c.archivers;
      ViewFileName = t_ + "/files/" + c.file;
      UnpackArchive();
    });
    EXPECT_TRUE(o.returned) << c.what;
    EXPECT_EQ(o.line, Esc + "[2J" + Esc + "[H") << c.what;
    EXPECT_NE(o.console.find(c.console), std::string::npos) << c.what << ": " << o.console;
    EXPECT_EQ(Tree("node1"), std::set<std::string>{}) << c.what;
    ExpectContained();
  }
}

// The archive lies in node1 while the door is in work, and the member must arrive in work.
TEST_F(Unpack, NestedArchiveByItsFullPath) {
  if (!OnPath("arj")) GTEST_SKIP() << "arj is not installed";
  WriteFile(t_ + "/INNER.TXT", "inner");
  Sh("arj a -y node1/SUB.ARJ INNER.TXT >/dev/null");
  Outcome o = Run([&] {
    // Identified and passed as UnpackDirectory\SUB.ARJ, wherever the door is.
    if (chdir((t_ + "/work").c_str()) != 0) return;
    DoorSession.StatusLineOn = true;
    ClrScr();
    // Puts a known row on the local screen; if it is still there afterwards, the screen was not
    // cleared. The result goes into the line, because a failed check inside the child would not
    // reach the parent.
    ConsoleWriteLn("before");
    UnpackNestedArchive("SUB.ARJ");
    if (ScreenRow(1) == "before") TestLine->out += "<local screen not cleared>";
  });
  EXPECT_TRUE(o.returned);
  EXPECT_EQ(Tree("work"), std::set<std::string>{"INNER.TXT"}) << o.console;
  EXPECT_EQ(ReadFile(t_ + "/work/INNER.TXT"), "inner");
  EXPECT_EQ(o.line, "");  // the caller's screen is left as it is
  ExpectContained();
}

// Both levels list the members in the order the archiver placed them (the
// archive's), whatever order they were made in beforehand: the directory's
// search begins before the archiver runs. Here the archiver makes them a
// tick apart in one order elsewhere, then moves them in the other.
TEST_F(Unpack, ListingsKeepTheOrderTheArchiverPlacedIn) {
  fs::create_directory(t_ + "/order");
  fs::create_directory(t_ + "/made");
  WriteFile(t_ + "/files/T.ZIP", MakeZip({{"A.TXT", "a"}}));
  for (bool nested : {false, true}) {
    std::string target = t_ + (nested ? "/work" : "/node1");
    // The top level's claim empties the unpack directory first.
    if (nested) WriteFile(t_ + "/node1/T.ZIP", ReadFile(t_ + "/files/T.ZIP"));
    Script("order/Pkunzip.exe",
           "cd " + t_ + "/made\n" +
               "for f in MANGO APPLE ZEBRA; do echo $f >$f.TXT; sleep 0.02; done\n" +
               "for f in ZEBRA APPLE MANGO; do mv $f.TXT " + target + "; done\n");
    Outcome o = Run([&] {
      ArchiverDirectory = t_ + "/order";
      if (nested) {
        UnpackNestedArchive("T.ZIP");
      } else {
        ViewFileName = t_ + "/files/T.ZIP";
        UnpackArchive();
      }
      TestLine->out.clear();
      SearchRec rec;
      for (uint16_t r = DosFindFirst(PString(target + "\\*.TXT"), 0, rec); r == 0;
           r = DosFindNext(rec))
        TestLine->out += rec.name.Str() + " ";
    });
    EXPECT_TRUE(o.returned) << o.console;
    EXPECT_EQ(o.line, "ZEBRA.TXT APPLE.TXT MANGO.TXT ") << (nested ? "nested" : "top level");
  }
}

// An archiver that never ends holds the node no longer than the session
// lasts: a caller who hangs up, or whose time runs out, ends it (with what
// it started) and then the session, as a key wait would.
TEST_F(Unpack, HungArchiverEndsWithTheSession) {
  fs::create_directory(t_ + "/hung");
  // The script ignores the TERM signal and starts a second process, then records both process ids
  // next to itself. Ending it takes more than a polite request, and the sleeper must go too.
  Script("hung/Pkunzip.exe", "trap '' TERM\nsleep 60 &\necho $$ $! >\"$0.pids\"\nwait\n");
  // Only the first bytes matter, because the script never reads the file.
  WriteFile(t_ + "/files/T.ZIP", "PK\3\4 a zip by its bytes");
  // For the time-up case the console text is empty, which matches any output; that case is told by
  // the line alone.
  struct Case {
    const char* end;
    bool carrier;
    int16_t timeLeft;
    std::string line, console;
  } cases[] = {
      {"hang-up", false, 60, "", "Carrier Dropped, returning to BBS."},
      {"time up", true, 0, "\r\n", ""},
  };
  for (const auto& c : cases) {
    // The end of the session removes this file, so it is made again for each case.
    WriteFile(t_ + "/INUSE.FLG", "");
    Outcome o = Run([&] {
      ArchiverDirectory = t_ + "/hung";
      // The carrier is dropped after Run has opened the port, so the session starts normally and
      // the loss is noticed while the archiver runs.
      TestLine->carrier = c.carrier;
      DoorSession.TimeLeft = c.timeLeft;
      ViewFileName = t_ + "/files/T.ZIP";
      UnpackArchive();
    });
    EXPECT_FALSE(o.returned) << c.end;
    EXPECT_EQ(o.code, 0) << c.end;
    EXPECT_EQ(o.line, c.line) << c.end;
    EXPECT_NE(o.console.find(c.console), std::string::npos) << c.end << ": " << o.console;
    EXPECT_FALSE(fs::exists(t_ + "/INUSE.FLG")) << c.end;
    std::vector<int> pids = PidsIn(t_ + "/hung/Pkunzip.exe.pids");
    // Two ids prove that the script had really started both processes before the session ended;
    // without them the check below would pass for nothing.
    ASSERT_EQ(pids.size(), 2u) << c.end;
    for (int pid : pids) EXPECT_FALSE(ProcessRuns(pid)) << c.end << ": " << pid;
  }
}

// A picked name is one plain name and one word of the archiver's command
// line: a blank in it would add words of the archive's (and the caller's)
// choosing, a directory would reach an archive elsewhere.
TEST_F(Unpack, PickedNameWithABlankRunsNothing) {
  WriteFile(t_ + "/node1/A.ZIP", MakeZip({{"A.TXT", "a"}}));
  // The decoys exist under the full names with a blank, so a refusal cannot be explained by a
  // missing file.
  WriteFile(t_ + "/node1/A.ZIP SUB", "decoy");
  WriteFile(t_ + "/node1/A.ZIP ..", "decoy");
  std::string marker = t_ + "/outside/ran";
  // Takes the place of the interpreter and leaves a file behind, so any attempt to run the command
  // shows even if it unpacks nothing.
  std::string spy = Script("spy", "echo ran > " + marker + "\n");
  // Besides blanks and a tab, the list has a path that leads back to the same archive and a name
  // with a drive letter. Both must be refused although the archive itself is good.
  for (const char* name : {"A.ZIP SUB", "A.ZIP ..", "A.ZIP\t..", "..\\node1\\A.ZIP", "C:A.ZIP"}) {
    Outcome o = Run([&] {
      SetEnv("COMSPEC", spy);
      UnpackNestedArchive(name);
    });
    EXPECT_TRUE(o.returned) << name;
    EXPECT_FALSE(fs::exists(marker)) << name;
    EXPECT_EQ(Tree("work"), std::set<std::string>{});
    ExpectContained();
  }
  // Trailing blanks are no word of their own.
  Outcome o = Run([&] { UnpackNestedArchive("A.ZIP  "); });
  EXPECT_TRUE(o.returned);
  // This run keeps the real interpreter, so the archive has to be unpacked into work as if the
  // blanks were not there.
  EXPECT_EQ(Tree("work"), std::set<std::string>{"A.TXT"}) << o.console;
}

}  // namespace
