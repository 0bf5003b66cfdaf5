// Shared text files: opening with FileOpenMode, the append preparation that
// cuts at the last ^Z, 128-byte blocks, and sharing between nodes.
#include "dos/shared.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fakes.h"
#include "fixtures.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {

// Checks shared text files by their result codes and by the bytes left on disk. A test assigns a
// name, sets the global FileOpenMode, opens for reading, rewriting or appending, and closes; the
// mode must be set before the open because the open takes no such argument. Text gathers in a
// 128-byte buffer, so the disk lags behind the writes until a block fills or the file is closed.
// Sharing between nodes is tried with child processes, which report back through their exit codes.
class SharedFiles : public TempDirTest {
 protected:
  // Appends text to name as the usage log does; the I/O results of the open
  // and the close.
  std::pair<uint16_t, uint16_t> Append(const std::string& name, const std::string& text,
                                       uint32_t* base = nullptr) {
    SharedTextFile f;
    AssignShared(f, P(name));
    FileOpenMode = 0x42;
    uint16_t open = AppendText(f);
    if (base) *base = f.appendBase;
    // After a failed open nothing is written or closed, so the second result is then 0 and says
    // nothing about a close.
    if (open) return {open, 0};
    EXPECT_EQ(f.mode, TextMode::Output);
    EXPECT_EQ(WriteText(f, PString(text)), 0);
    return {open, CloseText(f)};
  }
};

// Assigning only prepares the variable: 0xFFFF stands for no handle, and the disk is not touched
// until an open.
TEST_F(SharedFiles, AssignOpensNothing) {
  SharedTextFile f;
  AssignShared(f, P("never.txt"));
  EXPECT_EQ(f.handle, 0xFFFF);
  EXPECT_EQ(f.mode, TextMode::Closed);
  EXPECT_EQ(f.bufSize, 128);
  EXPECT_FALSE(std::filesystem::exists(H("never.txt")));
}

TEST_F(SharedFiles, AppendCutsAtTheLastCtrlZOfTheLastBlock) {
  // The base is where the last block starts: 300 - 128 = 172, or 0 for files shorter than a block.
  // Only ^Z bytes from there on count, and the last of them is where the file is cut. In "A^ZB^Z"
  // the cut is at offset 3, so the earlier ^Z stays in the file.
  struct Case {
    const char* what;
    std::string before;
    uint32_t base;
    std::string after;  // the file once "NEW" is appended
  } cases[] = {
      {"300 bytes ending in ^Z", std::string(299, 'a') + "\x1A", 172,
       std::string(299, 'a') + "NEW"},
      {"two ^Z in the block", "\x41\x1A\x42\x1A", 0, "\x41\x1A\x42NEW"},
      {"empty file", "", 0, "NEW"},
      {"no ^Z in the last block", "\x1A" + std::string(299, 'c'), 172,
       "\x1A" + std::string(299, 'c') + "NEW"},
      {"^Z with text after it",
       "ab\x1A"
       "cd",
       0, "abNEW"},
  };
  for (const auto& c : cases) {
    WriteFile(H("log.txt"), c.before);
    // No case expects 99, so a base that the append failed to set shows up.
    uint32_t base = 99;
    auto [open, close] = Append("log.txt", "NEW", &base);
    EXPECT_EQ(open, 0) << c.what;
    EXPECT_EQ(close, 0) << c.what;
    EXPECT_EQ(base, c.base) << c.what;
    EXPECT_EQ(ReadFile(H("log.txt")), c.after) << c.what;
  }
}

TEST_F(SharedFiles, AppendToAMissingFileCreatesIt) {
  auto [open, close] = Append("Zipglass.log", "first\r\n");
  EXPECT_EQ(open, 0);
  EXPECT_EQ(close, 0);
  EXPECT_EQ(ReadFile(H("Zipglass.log")), "first\r\n");
  // A missing directory is not created.
  EXPECT_EQ(Append("nodir/Zipglass.log", "x").first, 3);
}

TEST_F(SharedFiles, OutputReachesDosInWholeBlocksAndAtClose) {
  SharedTextFile f;
  AssignShared(f, P("out.txt"));
  FileOpenMode = 0x20;  // creating ignores the mode
  WriteFile(H("out.txt"), "old contents");
  ASSERT_EQ(RewriteText(f), 0);
  EXPECT_EQ(ReadFile(H("out.txt")), "");
  // 100 characters and CR LF make 102 bytes, less than a block, so the file stays empty. The
  // second line brings the total to 204: 128 go out and 76 wait for the close.
  EXPECT_EQ(WriteLnText(f, PString(std::string(100, 'x'))), 0);
  EXPECT_EQ(std::filesystem::file_size(H("out.txt")), 0u);
  EXPECT_EQ(WriteLnText(f, PString(std::string(100, 'y'))), 0);
  EXPECT_EQ(std::filesystem::file_size(H("out.txt")), 128u);
  EXPECT_EQ(CloseText(f), 0);
  EXPECT_EQ(f.mode, TextMode::Closed);
  EXPECT_EQ(ReadFile(H("out.txt")),
            std::string(100, 'x') + "\r\n" + std::string(100, 'y') + "\r\n");
}

TEST_F(SharedFiles, ReadingInBlocks) {
  std::string text;
  for (int i = 0; i < 40; i++) text += "LINE " + std::to_string(i) + "\r\n";
  WriteFile(H("cfg.ctl"), text +
                              "\x1A"
                              "junk");
  SharedTextFile f;
  AssignShared(f, P("CFG.CTL"));
  FileOpenMode = 0x20;
  ASSERT_EQ(ResetText(f), 0);
  int n = 0;
  PString line;
  while (!EofText(f)) {
    ASSERT_EQ(ReadLnText(f, line), 0);
    EXPECT_EQ(line, PString("LINE " + std::to_string(n)));
    n++;
  }
  EXPECT_EQ(n, 40);
  EXPECT_EQ(CloseText(f), 0);

  AssignShared(f, P("absent.ctl"));
  EXPECT_EQ(ResetText(f), 2);
  EXPECT_EQ(f.mode, TextMode::Closed);
}

// A host path takes the whole of a PString: a name of more than DOS's 79
// characters is the file it names.
TEST_F(SharedFiles, NamesLongerThanDosAllowsOpenWhole) {
  std::string name = std::string(200, 'n') + ".CTL";
  ASSERT_GT(P(name).Length(), 200);
  SharedTextFile f;
  AssignShared(f, P(name));
  ASSERT_EQ(RewriteText(f), 0);
  EXPECT_EQ(WriteLnText(f, PString("WORK DIRECTORY X")), 0);
  EXPECT_EQ(CloseText(f), 0);
  EXPECT_EQ(ReadFile(H(name)), "WORK DIRECTORY X\r\n");
  AssignShared(f, P(name));
  EXPECT_EQ(ResetText(f), 0);
  EXPECT_EQ(CloseText(f), 0);
}

TEST_F(SharedFiles, DenyWriteKeepsOtherNodesWritersOut) {
  WriteFile(H("FILE_ID.DIZ"), "A fine archive\r\n");
  SharedTextFile f;
  AssignShared(f, P("FILE_ID.DIZ"));
  FileOpenMode = 0x20;
  ASSERT_EQ(ResetText(f), 0);
  // Each open runs in a process of its own, so its FileOpenMode does not disturb this one. The DOS
  // result travels as the exit code, and ending the process gives up whatever the open obtained.
  auto other = [&](TextMode mode, uint8_t openMode) {
    ChildRun node = RunChild([&] {
      SharedTextFile g;
      AssignShared(g, P("FILE_ID.DIZ"));
      FileOpenMode = openMode;
      uint16_t r = mode == TextMode::Input    ? ResetText(g)
                   : mode == TextMode::Output ? RewriteText(g)
                                              : AppendText(g);
      _exit(r);
    });
    return node.code;
  };
  EXPECT_EQ(other(TextMode::Append, 0x42), 32);
  EXPECT_EQ(other(TextMode::Output, 0x20), 5);
  EXPECT_EQ(other(TextMode::Input, 0x20), 0);
  // The refused rewrite must fail before it empties the file.
  EXPECT_EQ(ReadFile(H("FILE_ID.DIZ")), "A fine archive\r\n");
  EXPECT_EQ(CloseText(f), 0);
  EXPECT_EQ(other(TextMode::Append, 0x42), 0);
}

TEST_F(SharedFiles, FailedAppendPreparationLeavesNothingOpen) {
  // Read-only access: the cut at the ^Z cannot be written.
  WriteFile(H("ro.txt"), "x\x1A");
  SharedTextFile f;
  AssignShared(f, P("ro.txt"));
  FileOpenMode = 0x40;
  EXPECT_EQ(AppendText(f), 5);
  EXPECT_EQ(f.mode, TextMode::Closed);
  // Its handle was given back: a deny-all open gets in.
  uint16_t h = 0;
  EXPECT_EQ(DosOpen(P("ro.txt"), 0x12, h), 0);
  DosClose(h);
}

TEST_F(SharedFiles, AnAppendHoldsTheFileAgainstOtherAppendersUntilItsClose) {
  WriteFile(H("Zipglass.log"), "start\r\n");
  SharedTextFile f;
  AssignShared(f, P("Zipglass.log"));
  FileOpenMode = 0x42;
  ASSERT_EQ(AppendText(f), 0);
  // More than a block: part of this node's text is on disk already.
  ASSERT_EQ(WriteText(f, PString(std::string(200, 'A'))), 0);
  // Returns without waiting for the child, so that an appender can be left blocked while this
  // process goes on writing.
  auto node = [&](bool append) {
    pid_t pid = fork();
    if (pid == 0) {
      SharedTextFile g;
      AssignShared(g, P("Zipglass.log"));
      FileOpenMode = append ? 0x42 : 0x40;
      if (!append) {
        PString line;
        _exit(ResetText(g) || ReadLnText(g, line) || line != PString("start") || CloseText(g) ? 1
                                                                                              : 0);
      }
      _exit(AppendText(g) || WriteText(g, PString("B")) || CloseText(g) ? 1 : 0);
    }
    return pid;
  };
  // A reader is not held up.
  int status = 0;
  waitpid(node(false), &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Another appender waits for the close, then writes after all of it.
  pid_t appender = node(true);
  // Gives the child time to reach its append and block there. Should it start later, it finds the
  // file closed and the final contents are the same.
  usleep(200 * 1000);
  EXPECT_EQ(WriteText(f, PString("CC")), 0);
  EXPECT_EQ(CloseText(f), 0);
  waitpid(appender, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(H("Zipglass.log")), "start\r\n" + std::string(200, 'A') + "CCB");
}

TEST_F(SharedFiles, AnAppendHeldTooLongElsewhereFailsInsteadOfHanging) {
  // The holder sends a byte through ready once its append is open, and keeps the file until a byte
  // arrives through done.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t holder = fork();
  if (holder == 0) {
    SharedTextFile g;
    AssignShared(g, P("held.log"));
    FileOpenMode = 0x42;
    char c = AppendText(g) == 0 ? 'y' : 'n';
    ssize_t ignored = write(ready[1], &c, 1);
    ignored = read(done[0], &c, 1);  // holds until the test is done
    (void)ignored;
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Set after the fork, so the short limit applies to this process only.
  SharedHoldWaitMs = 100;
  SharedTextFile f;
  AssignShared(f, P("held.log"));
  FileOpenMode = 0x42;
  EXPECT_EQ(AppendText(f), 33);
  EXPECT_EQ(f.mode, TextMode::Closed);
  SharedHoldWaitMs = 5000;
  ssize_t ignored = write(done[1], &c, 1);
  (void)ignored;
  // The holder ends without CloseText, so its hold goes with the process; appending before that
  // could still meet it. The variable f needs no new assignment after the failed open.
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(AppendText(f), 0);
  EXPECT_EQ(CloseText(f), 0);
}

TEST_F(SharedFiles, AppendNeverFollowsOrLoopsOnALinkInThePlaceOfTheFile) {
  // The link dangles: opening through it finds no file, yet its name is taken. The append must
  // give up with 5 rather than create the target.
  std::filesystem::create_symlink(H("target.log"), H("link.log"));
  SharedTextFile f;
  AssignShared(f, P("link.log"));
  FileOpenMode = 0x42;
  EXPECT_EQ(AppendText(f), 5);
  EXPECT_EQ(f.mode, TextMode::Closed);
  EXPECT_FALSE(std::filesystem::exists(H("target.log")));
}

TEST_F(SharedFiles, AWriteThatTheDiskTakesOnlyInPartFails) {
  // The limit and the ignored signal stay in the child. With SIGXFSZ ignored, a write past the
  // limit returns to the caller instead of killing the process.
  pid_t pid = fork();
  if (pid == 0) {
    // The file may not grow past 100 bytes: a full disk for this process.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    SharedTextFile f;
    AssignShared(f, P("full.txt"));
    if (RewriteText(f) != 0) _exit(1);
    // The first block of 128 bytes meets the limit at 100, and this short write must come back as
    // error 101. The result is kept in r so that the close cannot hide it.
    uint16_t r = WriteText(f, PString(std::string(200, 'x')));
    CloseText(f);
    _exit(r);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(std::filesystem::file_size(H("full.txt")), 100u);
}

}  // namespace
