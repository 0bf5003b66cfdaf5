// The sysop's hot keys (help, chat, the DOS shell) and RIP detection, in a
// remote session on the fake line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "comm/serial.h"
#include "comm/uart.h"
#include "door/hotkeys.h"
#include "door/keywait.h"
#include "door/output.h"
#include "door/rip.h"
#include "door/session.h"
#include "dos/exec.h"
#include "dos/swap.h"
#include "fakes.h"
#include "fixtures.h"
#include "host/proc.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/ems.h"
#include "resets.h"

namespace {

// These tests drive the door through a fake console, a fake serial line and a fake clock, then
// compare what the sysop saw, what the caller was sent and how much time passed. Input is queued
// with arrival times before the code under test runs, so one blocking call plays out a whole
// scene. Sysop starts a remote session in a temporary directory. Shell adds a hook on interrupt
// 21h that records the door's state at each program start, and Rip reuses the session for terminal
// detection.
const std::string Esc = "\x1b";

// Collects the letters of the handlers that ran, so a dispatch that runs none, or more than one,
// shows up as a wrong string.
std::string ranLetters;
template <int L>
void Recording() {
  ranLetters += static_cast<char>('A' + L);
}
// Fills the handler table with one distinct recorder per letter, so that the letter recorded
// proves which slot was called.
template <int... Ls>
void InstallRecorders(std::integer_sequence<int, Ls...>) {
  ((HotKeyHandlers[Ls] = Recording<Ls>), ...);
}

TEST(HotKeys, EveryScanCodeFindsItsLetterAndOnlyInstalledHandlersRun) {
  ResetTestPc();
  InstallRecorders(std::make_integer_sequence<int, 26>());
  const std::string rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // Each keyboard row has consecutive scan codes: scan 35 lies in the row starting at 30, and 35 -
  // 30 = 5 picks 'H' from "ASDFGHJKL". Scan 26 is just past 'P' (16 + 9 = 25) and must match no
  // letter.
  const int firstScan[3] = {16, 30, 44};
  std::string expected;
  for (int scan = 0; scan <= 60; scan++) {
    char letter = 0;
    for (int r = 0; r < 3; r++)
      if (scan >= firstScan[r] && scan < firstScan[r] + int(rows[r].size()))
        letter = rows[r][scan - firstScan[r]];
    ranLetters.clear();
    uint8_t code = static_cast<uint8_t>(scan);
    DispatchHotKey(code);
    EXPECT_EQ(ranLetters, letter ? std::string(1, letter) : "") << "scan " << scan;
    // A handled key is zeroed so the caller sees it as used up; any other code must come back
    // unchanged.
    EXPECT_EQ(code, letter ? 0 : scan) << "scan " << scan;
  }

  // The table is still full of recorders here, so the check below also proves that installing
  // empties the 23 slots the door does not use.
  InstallHotKeys();
  for (int i = 0; i < 26; i++) {
    bool ours = std::string("CDH").find(char('A' + i)) != std::string::npos;
    EXPECT_EQ(HotKeyHandlers[i] != nullptr, ours) << char('A' + i);
  }
  EXPECT_EQ(HotKeyHandlers['C' - 'A'], ChatMode);
  EXPECT_EQ(HotKeyHandlers['D' - 'A'], DropToDos);
  EXPECT_EQ(HotKeyHandlers['H' - 'A'], HelpScreen);
  EXPECT_EQ(HotKeyTexts['C' - 'A'], "Forced Chat");
  EXPECT_EQ(HotKeyTexts['D' - 'A'], "Drop To Dos");
  EXPECT_EQ(HotKeyTexts['H' - 'A'], "Help");
  // Alt-Q has a letter but no installed handler, so its code must pass through rather than be
  // swallowed.
  uint8_t altQ = 16;
  DispatchHotKey(altQ);
  EXPECT_EQ(altQ, 16);
}

// A remote caller with ANSI and no status line, in a temporary directory
// that is also the door's start directory.
class Sysop : public TempDirTest {
 protected:
  std::string cwd;
  void SetUp() override {
    TempDirTest::SetUp();
    // The working directory belongs to the whole process, so it is saved before the chdir and
    // restored in TearDown ahead of the base class's own teardown.
    cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    DoorSession.GraphicsMode = 3;
    DoorSession.StatusLineOn = false;
    DoorSession.StartDirectory = PString(dir);
    StartDoorSession(false, 60);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    TempDirTest::TearDown();
  }
  // Returns the bytes sent so far and empties the record, so the next check sees only what was
  // sent after this call.
  std::string TakeLine() {
    std::string s = TestLine->out;
    TestLine->out.clear();
    return s;
  }
};

TEST_F(Sysop, HelpShowsTheSysopTheBoxAndTheCallerTwoLines) {
  DoorWriteLn("The door's own screen");
  std::string before = ScreenText();
  TakeLine();
  TestConsole->Extended(35);     // Alt-H
  TestLine->Send("z", 100);      // the caller types during the help
  TestConsole->Type("k", 5000);  // the sysop's key ends it
  char key = 0;
  // The help runs inside this wait. The caller's 'z' arrives at 100 ms but stays queued until the
  // sysop's 'k' closes the help at 5000 ms; 'k' is consumed by the help, so 'z' is the key
  // returned.
  WaitForKey(key);
  EXPECT_EQ(key, 'z');
  EXPECT_TRUE(LastKeyRemote);
  EXPECT_GE(TestClock->ms, 5000u);
  EXPECT_EQ(TakeLine(), "\r\nSysop using system, please stand-by....\r\nSysop Finished..\r\n");
  const std::string& shown = TestConsole->text;
  // The frame's horizontal edges are 28 characters because the title with its surrounding blanks
  // is 28 wide.
  for (const std::string& line :
       {"\xDA" + std::string(28, '\xC4') + "\xBF",
        std::string("\xB3 Quorvane Hot-Key Help Info \xB3"),
        "\xC0" + std::string(28, '\xC4') + "\xD9", std::string("PAGE-UP: Time limit + 2"),
        std::string("PAGE-DWN: Time limit - 2"),
        std::string("ALT-C:  Forced Chat\r\nALT-D:  Drop To Dos\r\nALT-H:  Help"),
        std::string("- Any key to continue -")})
    EXPECT_NE(shown.find(line), std::string::npos) << line;
  EXPECT_EQ(ScreenText(), before);
}

TEST_F(Sysop, ChatWrapsTheWordPastColumn75OnBothSides) {
  std::string before = ScreenText();
  TakeLine();
  TestConsole->Type("hi\r");
  // After 70 x's and a blank, "ab", a backspace and "cde" leave "acde" ending at column 75. The
  // 'f' would land in column 76, so the word is wiped with four backspace-blank-backspace groups
  // and written again as "acdef" on the next line.
  TestLine->Send(std::string(70, 'x') + " ab\bcdef\r", 1000);
  // The sysop's Escape comes late enough for the slow line to deliver the caller's whole text
  // first.
  TestConsole->Type("\x1b", 20000);
  ChatMode();
  std::string line = TakeLine();
  // A colour code is sent only when the speaker changes: "hi" follows the greeting in the same
  // colour 34, the caller's text switches to 33, and the sysop's Escape switches back.
  std::string expected = Esc + "[2J" + Esc + "[H\r\n" + Esc +
                         "[1;31mChat mode enabled. ESC exits.\r\n" + Esc + "[34mHello, JOHN\r\n" +
                         "hi\r\n" + Esc + "[33m" + std::string(70, 'x') +
                         " ab\b \bcde\b \b\b \b\b \b\b \b\r\nacdef\r\n" + Esc + "[34m\x1b" +
                         "  Chat mode ended ...\r\n" + Esc + "[0m";
  EXPECT_EQ(line, expected);
  // The sysop saw the same conversation, moved word and all.
  EXPECT_NE(TestConsole->text.find(std::string(70, 'x') + " ab\b \bcde"), std::string::npos);
  EXPECT_NE(TestConsole->text.find("\r\nacdef\r\n"), std::string::npos);
  EXPECT_EQ(ScreenText(), before);
}

TEST_F(Sysop, ChatEndsOnTheCallersEscapeButNotOnACursorKey) {
  // A cursor key begins with the same Escape byte that ends the chat. The lone Escape comes a
  // second later, so the two cannot be taken for one sequence.
  TestLine->Send(Esc + "[A");
  TestLine->Send(Esc, 1000);
  ChatMode();
  std::string line = WithoutCsi(TakeLine());
  EXPECT_NE(line.find("Hello, JOHN\r\n\x05\x1b  Chat mode ended ...\r\n"), std::string::npos)
      << line;
}

// What each load-and-execute through DOS saw of the door.
struct ExecSeen {
  std::string path, tail;
  bool lineOpen = true, swapFile = false;
  uint16_t blockParas = 0;
};
std::vector<ExecSeen> runs;
FarPtr dosVector;

void WatchingInt21(Regs& r) {
  // Function 4Bh is load-and-execute: DS:DX points to the program's path and ES:BX to the
  // parameter block. Bytes 2 to 5 of the block hold the command tail's offset and segment, low
  // byte first, and the tail itself starts with its length.
  if (r.ah() == 0x4B) {
    ExecSeen run;
    run.path = reinterpret_cast<const char*>(MemAt(r.ds, r.dx));
    const uint8_t* block = MemAt(r.es, r.bx);
    const uint8_t* tail = MemAt(block[4] | (block[5] << 8), block[2] | (block[3] << 8));
    run.tail.assign(reinterpret_cast<const char*>(tail + 1), tail[0]);
    // The port is closed around the shell and no handler of the door's
    // stays on the IRQ vector; the caller stays on the line.
    run.lineOpen = UartPorts[1].Open || HandlerAt(GetIntVec(0x0C)) == UartInterruptHandler ||
                   !TestLine->opened;
    run.swapFile = DirEntryExists("SWAP.$$$");
    // The door's memory block is measured at the moment of the call, because it is smaller only
    // while the door is swapped out.
    run.blockParas = DosBlockSize(PspSegment);
    runs.push_back(run);
  }
  // Every call goes on to the earlier handler, so programs really start and other DOS functions
  // keep working.
  HandlerAt(dosVector)(r);
}

class Shell : public Sysop {
 protected:
  std::string comspec;
  void SetUp() override {
    Sysop::SetUp();
    runs.clear();
    // The old vector must be read before the hook replaces it; read afterwards, the hook would
    // call itself without end.
    dosVector = GetIntVec(0x21);
    SetIntVec(0x21, PlaceHandler(WatchingInt21));
    comspec = GetEnvNoCase("COMSPEC").Str();
    ASSERT_TRUE(std::filesystem::exists(comspec)) << comspec;
    TakeLine();
  }
  // 28 blanks, the 12-character name and 40 blanks make one full 80-column row.
  std::string Bar() const { return std::string(28, ' ') + "ZIPGLASS 1.0" + std::string(40, ' '); }
};

TEST_F(Shell, SwappedToEmsTheCallerWaitsOnAnOpenLine) {
  std::string before = ScreenText();
  // The port's rings at the heap top are given back before the shell.
  int32_t image =
      static_cast<int32_t>(Linear(HeapPtr) - Linear(SwapBoundary)) - SerialInSize - SerialOutSize;
  DropToDos();
  EXPECT_EQ(TakeLine(),
            "\r\nSysop dropping to Dos, please stand-by....\r\nSysop Has returned....\r\n");
  // The shell takes two program starts: one to clear the screen, then the interactive interpreter
  // with an empty tail.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].path, comspec);
  EXPECT_EQ(runs[0].tail, "/C CLS.EXE");
  EXPECT_EQ(runs[1].tail, "");
  for (const ExecSeen& r : runs) {
    EXPECT_FALSE(r.lineOpen);
    EXPECT_FALSE(r.swapFile);
    // Only the paragraphs from the PSP up to the swap boundary stay allocated while the program
    // runs.
    EXPECT_EQ(r.blockParas, SwapBoundary.seg - PspSegment);
  }
  EXPECT_TRUE(TestLine->opened);
  EXPECT_TRUE(SerialCarrier());
  const std::string& shown = TestConsole->text;
  EXPECT_NE(shown.find("Allocated " + std::to_string(image) +
                       " bytes in EMS\r\n"
                       "Type EXIT to Return to ZIPGLASS 1.0\r\n"),
            std::string::npos);
  EXPECT_NE(shown.find(Bar()), std::string::npos);
  EXPECT_EQ(shown.find("DOSERROR#"), std::string::npos);
  EXPECT_GE(TestClock->ms, 2000u);
  // Every EMS page must be free again; a page still held would be a leak from the swap.
  EXPECT_EQ(EmsFreePages(), EmsTotalPages);
  EXPECT_EQ(ScreenText(), before);
}

TEST_F(Shell, WithoutEmsTheDoorGoesToTheSwapFileForTheShellsRun) {
  // EmsReset runs while the variable is set, and the variable is removed at once so that later
  // tests do not inherit it.
  setenv("ZIPGLASS_EMS", "off", 1);
  EmsReset();
  unsetenv("ZIPGLASS_EMS");
  DropToDos();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[0].swapFile);
  EXPECT_TRUE(runs[1].swapFile);
  EXPECT_NE(TestConsole->text.find(" bytes on disk\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "/SWAP.$$$"));
  EXPECT_TRUE(TestLine->opened);
}

TEST_F(Shell, ASwapFileHeldByAnotherNodeLeavesTheShellUnswapped) {
  setenv("ZIPGLASS_EMS", "off", 1);
  EmsReset();
  unsetenv("ZIPGLASS_EMS");
  // The other node's swap file, held as a running node holds it.
  uint16_t other, written;
  ASSERT_EQ(DosCreate("SWAP.$$$", 0, other), 0);
  ASSERT_EQ(DosWrite(other, "node 2", 6, written), 0);
  ASSERT_EQ(DosLockFileWait(other, 0), 0);
  // Taken before the shell, as the size to compare with; a swapped door would show a smaller
  // block.
  uint16_t wholeBlock = DosBlockSize(PspSegment);
  DropToDos();
  EXPECT_NE(TestConsole->text.find("Unable to allocate swap space\r\n"), std::string::npos);
  // Started in place, not swapped: the door's block stays whole.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].tail, "/C CLS.EXE");
  for (const ExecSeen& r : runs) EXPECT_EQ(r.blockParas, wholeBlock);
  EXPECT_EQ(LastDosError, 0);
  EXPECT_EQ(std::filesystem::path(LastExecHostPath), std::filesystem::path(comspec));
  EXPECT_TRUE(LastExecArgs.empty());
  // The file held by the other node must be neither overwritten nor deleted.
  EXPECT_EQ(ReadFile(dir + "/SWAP.$$$"), "node 2");
  EXPECT_TRUE(TestLine->opened);
  DosClose(other);
}

TEST_F(Shell, AnInterpreterThatCannotStartIsReportedOnClearedScreens) {
  SetEnv("COMSPEC", PString(dir + "/COMMAND.COM"));
  DropToDos();
  // The hook records a start before DOS attempts it, so both failed attempts count.
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_NE(TestConsole->text.find("DOSERROR# 2\r\n"), std::string::npos);
  EXPECT_NE(TakeLine().find(Esc + "[2J"), std::string::npos);
  EXPECT_FALSE(SwapInEms);
}

TEST_F(Shell, InLocalModeThePortIsLeftAlone) {
  SerialCloseAll();
  DoorSession.LocalMode = true;
  // Cleared beforehand so that reopening the port after the shell would show as true.
  TestLine->opened = false;
  DropToDos();
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_FALSE(TestLine->opened);
  EXPECT_TRUE(TestLine->out.empty());
}

// RIP detection.
class Rip : public Sysop {};

TEST_F(Rip, AnswersInTimeAndOutOfTime) {
  struct Case {
    const char* answer;
    uint64_t atMs;
    bool rip;
    const char* leftForTheDoor;
  } cases[] = {
      {"RIPSCRIP015400", 0, true, ""},
      // Collection stops at 14 characters; one more is thrown away.
      {"RIPSCRIP01540012X", 0, true, "2X"},
      {"ANSI-ish reply", 100, false, ""},  // collected and lost
      {"", 0, false, ""},
      {"RIPSCRIP015400", 1700, false, "RIPSCRIP015400"},  // too late: keys for the door
  };
  // Each case starts from a reset machine, since the timing checks read the clock as an absolute
  // value.
  for (const Case& c : cases) {
    ResetTestPc();
    DoorSession.GraphicsMode = 3;
    DoorSession.StatusLineOn = false;
    StartDoorSession(false, 60);
    if (*c.answer) TestLine->Send(c.answer, c.atMs);
    EXPECT_EQ(DetectRip(), c.rip) << c.answer;
    EXPECT_EQ(TestLine->out, Esc + "[0;30m\r\n" + Esc + "[!\r\n") << c.answer;
    EXPECT_NE(TestConsole->text.find("\r\nChecking for RIP\r\n"), std::string::npos);
    EXPECT_EQ(TestConsole->text.find("Rip Detected") != std::string::npos, c.rip) << c.answer;
    if (!*c.answer) {
      // With no answer the wait is 222 + 2 * 666 = 1554 ms, which is why the reply at 1700 ms
      // counts as too late.
      EXPECT_GE(TestClock->ms, 222u + 666u * 2u);
      EXPECT_LT(TestClock->ms, 222u + 666u * 2u + 50u);  // about one and a half seconds
    }
    // The clock jumps past the latest arrival, 1700 ms, so a late reply is on hand to be read as
    // ordinary keys.
    TestClock->ms = 4000;
    Delay(500);  // the UART takes in what has arrived, at the line's 300 bit/s
    std::string left;
    char ch;
    while (TakeRemoteChar(ch)) left += ch;
    EXPECT_EQ(left, c.leftForTheDoor) << c.answer;
  }
}

TEST_F(Rip, ALocalSessionSendsNothing) {
  DoorSession.LocalMode = true;
  uint64_t start = TestClock->ms;
  EXPECT_FALSE(DetectRip());
  EXPECT_TRUE(TestLine->out.empty());
  EXPECT_EQ(TestConsole->text.find("Checking for RIP"), std::string::npos);
  // An unchanged clock shows that local mode returns at once, without the detection wait.
  EXPECT_EQ(TestClock->ms, start);
}

TEST_F(Rip, APortThatNeverCameUpEndsTheSession) {
  WriteFile(dir + "/INUSE.FLG", "");
  // Ending the session ends the process, so it runs in a child. An empty report proves that
  // DetectRip did not return.
  ChildRun run = RunChild([] {
    SerialOpen(5);  // a port the driver cannot open
    DetectRip();
    Report("went on");
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.report, "");
  EXPECT_FALSE(std::filesystem::exists(dir + "/INUSE.FLG"));
}

}  // namespace
