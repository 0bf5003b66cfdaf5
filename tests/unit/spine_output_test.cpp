// Door text and key operations: the bytes the caller receives and the keys
// the door reads.
#include <gtest/gtest.h>

#include <string>

#include "door/colors.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/crt.h"

namespace {
const std::string Esc = "\x1b";

// A remote session on COM1 (the in-memory line), window rows 1 to 24.
void RemoteSession() {
  ResetTestPc();
  DoorSession.LocalMode = false;
  DoorSession.ComPort = 1;
  DoorSession.BaudRate = 2400;
  DoorSession.AnsiCapable = true;
  DoorSession.StatusLineOn = false;
  DoorSession.TimeLeft = 60;  // the key wait watches the time limit
  Window(1, 1, 80, 24);
  DoorOpenPort();
  ASSERT_TRUE(DoorSession.PortOpen);
  EXPECT_EQ(TestLine->speed, 2400);
}

char ReadDoorKey() {
  char k = 0;
  DoorReadKey(k);
  return k;
}

PString ReadLine(int maxLen, bool field = false) {
  PString line;
  DoorReadLine(line, maxLen, field);
  return line;
}
}  // namespace

TEST(DoorText, BytesOnTheLineAndTheLocalScreen) {
  RemoteSession();
  DoorWrite("Hi");
  DoorWriteLn(" there");
  DoorClrEol();
  DoorGotoXY(50, 24);
  DoorGotoXY(1, 24);
  EXPECT_EQ(TestLine->out, "Hi there\r\n" + Esc + "[K" + Esc + "[24;50f" + Esc + "[24;1f");
  EXPECT_EQ(ScreenRow(1), "Hi there");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 24);

  TestLine->out.clear();
  DoorClrScr(2);
  EXPECT_EQ(TestLine->out, Esc + "[2J" + Esc + "[H");  // homed on every terminal
  EXPECT_EQ(ScreenRow(1), "Hi there");                 // the caller's screen only
  DoorClrScr(1);
  EXPECT_EQ(ScreenRow(1), "");
}

TEST(DoorText, LocalModeSendsNothing) {
  ResetTestPc();
  DoorSession.LocalMode = true;
  DoorWrite("abc");
  DoorWriteLn("def");
  DoorClrScr(1);
  DoorClrEol();
  DoorGotoXY(3, 4);
  DoorTextColor(14);
  EXPECT_TRUE(TestLine->out.empty());
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(DoorSession.CurrentFore, 14);
}

TEST(DoorText, LongLinesLoseTheLineEndThatDoesNotFit) {
  RemoteSession();
  DoorWriteLn(PString(std::string(254, 'x')));
  EXPECT_EQ(TestLine->out, std::string(254, 'x') + "\r");
}

TEST(DoorKeys, CallersCursorKeysAndEscape) {
  struct Case {
    std::string sent;
    std::string keys;  // what successive reads return
  } cases[] = {
      {Esc + "[A" + Esc + "[B" + Esc + "[C" + Esc + "[D", "\x05\x18\x04\x13"},
      {Esc + "[1~x", "x"},   // swallowed whole, the read goes on
      {Esc + "[10~", "~"},   // loses ESC [ 1 0
      {Esc + "x", "\x1bx"},  // ESC, then the x without waiting
      {Esc, "\x1b"},         // lone ESC
      {"\x0e"
       "a",
       "a"},  // Ctrl-N loads the empty last input
  };
  for (const auto& c : cases) {
    RemoteSession();
    TestLine->Send(c.sent);
    for (char want : c.keys) EXPECT_EQ(ReadDoorKey(), want) << c.sent.substr(1);
    EXPECT_TRUE(TestLine->in.empty());
  }
}

// The wait for the rest of an escape sequence is ESC's alone: keys typed
// ahead are read without it, and a cursor key whose rest comes within the
// wait is still one key.
TEST(DoorKeys, OnlyEscWaitsForWhatFollows) {
  RemoteSession();
  // Fewer than the BIOS queue's room: all of them are there at once.
  TestConsole->Type(std::string(50, 'k'));
  uint64_t from = TestClock->ms;
  for (int i = 0; i < 50; i++) ASSERT_EQ(ReadDoorKey(), 'k');
  EXPECT_LT(TestClock->ms - from, 20u);  // not 20 ms for each
  TestLine->Send(std::string(100, 'c'));
  from = TestClock->ms;
  for (int i = 0; i < 100; i++) ASSERT_EQ(ReadDoorKey(), 'c');
  EXPECT_LT(TestClock->ms - from, 100 * 20u);  // the line's own pace only
  TestLine->Send(Esc);
  TestLine->Send("[A", TestClock->ms + 10);
  EXPECT_EQ(ReadDoorKey(), '\x05');
}

TEST(DoorKeys, CallersLineEndsAndDelete) {
  struct Case {
    std::string sent;
    std::string keys;
  } cases[] = {
      {"\r\nx", "\rx"},                  // CR LF is one Enter
      {std::string("\r\0x", 3), "\rx"},  // telnet's CR NUL too
      {"\nx", "\rx"},                    // a lone LF is Enter
      {"\n\n", "\r\r"},
      {"\r\r\n", "\r\r"},
      {"\n\r", "\r\r"},
      {"\x7f", "\b"},
  };
  for (const auto& c : cases) {
    RemoteSession();
    TestLine->Send(c.sent);
    for (char want : c.keys) EXPECT_EQ(ReadDoorKey(), want) << testing::PrintToString(c.sent);
    Delay(20);  // what is still on its way arrives
    EXPECT_FALSE(DoorKeyPressed()) << testing::PrintToString(c.sent);
    EXPECT_TRUE(TestLine->in.empty());
  }
  // The LF of a CR LF that arrives late is dropped all the same, and a key
  // test never reports it: a pager that looks for a key does not stop on it.
  RemoteSession();
  TestLine->Send("\r");
  EXPECT_EQ(ReadDoorKey(), '\r');
  TestLine->Send(std::string("\0", 1));
  Delay(1);  // the UART takes it in
  EXPECT_FALSE(DoorKeyPressed());
  TestLine->Send("\ny");
  Delay(1);
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(ReadDoorKey(), '\r');  // a second LF is a key of its own
  EXPECT_EQ(ReadDoorKey(), 'y');
}

TEST(DoorKeys, LocalKeysAndPrintableSet) {
  RemoteSession();
  TestConsole->Type("q");
  EXPECT_EQ(ReadDoorKey(), 'q');
  EXPECT_FALSE(LastKeyRemote);
  TestLine->Send("\x1f\xc8\t\x01z");
  char k;
  const char want[] = {'.', '.', '\t', 'z'};
  for (char w : want) {
    DoorReadKeyPrintable(k);
    EXPECT_EQ(k, w);
  }
  EXPECT_TRUE(LastKeyRemote);
}

TEST(DoorKeys, KeyPressedLooksAtBothSidesAndPendingInput) {
  RemoteSession();
  EXPECT_FALSE(DoorKeyPressed());
  TestLine->Send("a");
  Delay(1);  // the UART takes it in while time passes
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(ReadDoorKey(), 'a');
  DoorSession.PendingInput = "x";
  EXPECT_TRUE(DoorKeyPressed());
  DoorSession.PendingInput = PString();
  DoorSession.RemoteBacklog = "r";  // not consulted
  EXPECT_FALSE(DoorKeyPressed());
  EXPECT_EQ(ReadDoorKey(), 'r');
}

TEST(DoorReadLine, EditsWithinItsLength) {
  RemoteSession();
  TestLine->Send("\babcdefg\b\bX\r");
  EXPECT_EQ(ReadLine(5).Str(), "abcX");
  // No echo for the BS on the empty line or the keys past the fifth.
  EXPECT_EQ(TestLine->out, "abcde\b \b\b \bX\r\n");
}

TEST(DoorReadLine, CrLfAndDeleteAsATerminalSendsThem) {
  RemoteSession();
  TestLine->Send("abc\x7f\x7fX\r\nnext\r\n");
  EXPECT_EQ(ReadLine(10).Str(), "aX");
  EXPECT_EQ(ReadLine(10).Str(), "next");
  EXPECT_EQ(TestLine->out, "abc\b \b\b \bX\r\nnext\r\n");
}

TEST(DoorReadLine, StackedAnswersComeOneByOne) {
  RemoteSession();
  TestLine->Send("1;2;3\r");
  EXPECT_EQ(ReadLine(12).Str(), "1");
  TestLine->out.clear();
  EXPECT_EQ(ReadLine(12).Str(), "2");
  EXPECT_EQ(ReadLine(12).Str(), "3");
  // Each in white, back to the colour before, no line end.
  EXPECT_EQ(TestLine->out, Esc + "[1;37m2" + Esc + "[0m" + Esc + "[1;37m3" + Esc + "[0m");
  EXPECT_TRUE(DoorSession.StackedCommands.Empty());
}

TEST(DoorReadLine, FieldIsDrawnAndRedrawn) {
  RemoteSession();
  TestLine->Send("ab\r");
  EXPECT_EQ(ReadLine(4, true).Str(), "ab");
  EXPECT_EQ(TestLine->out, Esc + "[30m" + Esc + "[47m    \b\b\b\bab" + Esc + "[1;37m" + Esc +
                               "[40m\b\bab  " + Esc + "[0m\r\n");
  // Without ANSI the field is not shown.
  RemoteSession();
  DoorSession.AnsiCapable = false;
  TestLine->Send("ab\r");
  EXPECT_EQ(ReadLine(4, true).Str(), "ab");
  EXPECT_EQ(TestLine->out, "ab\r\n");
}

TEST(StackedCommands, SplitAtTheFirstSemicolon) {
  struct Case {
    const char* stack;
    std::vector<std::string> cmds;
  } cases[] = {{"LIST;3;Q", {"LIST", "3", "Q"}}, {"A;;B", {"A", "", "B"}}, {"ABC", {"ABC"}}};
  for (const auto& c : cases) {
    ResetTestPc();
    DoorSession.StackedCommands = c.stack;
    for (const auto& want : c.cmds) {
      PString cmd;
      TakeStackedCommand(cmd);
      EXPECT_EQ(cmd.Str(), want);
    }
    EXPECT_TRUE(DoorSession.StackedCommands.Empty());
  }
}

TEST(DoorPort, ClosesOnlyWhenOpenAndHonoursLockedSpeed) {
  RemoteSession();
  DoorClosePort();
  EXPECT_FALSE(DoorSession.PortOpen);
  EXPECT_TRUE(TestLine->opened);  // closing the port does not hang up
  DoorSession.LockedBaud = 38400;
  DoorOpenPort();
  EXPECT_EQ(TestLine->speed, 38400);
  EXPECT_EQ(DoorSession.BaudRate, 2400);
}

TEST(Multitasker, ThePcAnswersAsADosThatReleasesTimeSlices) {
  ResetTestPc();
  DetectMultitasker();
  EXPECT_EQ(IdleMethod, IdleMethodKind::ReleaseTimeSlice);
  uint64_t before = TestClock->Millis();
  GiveTime();
  EXPECT_GT(TestClock->Millis(), before);  // the slice waits for input
}
