// The PC itself: memory, vectors, program end, the text screen and the keys.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"
#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/memory.h"
#include "pc/ports.h"

TEST(PcMemory, FarPointersAndTheHeap) {
  ResetTestPc();
  EXPECT_EQ(Linear({0xB800, 0x0010}), 0xB8010u);
  EXPECT_EQ(Normalize({0x1234, 0x0025}), (FarPtr{0x1236, 0x0005}));
  FarPtr a = HeapAlloc(4000);
  FarPtr b = HeapAlloc(10);
  ASSERT_NE(a, (FarPtr{0, 0}));
  EXPECT_EQ(Linear(b), Linear(a) + 4000);
  EXPECT_EQ(Linear(HeapPtr), Linear(b) + 10);
  EXPECT_EQ(HeapAlloc(0xFFFFF), (FarPtr{0, 0}));  // more than the block holds
  EXPECT_EQ(MemAt(PspSegment, 0)[0], 0xCD);       // a PSP starts with INT 20h
  EXPECT_EQ(DosResizeBlock(PspSegment, 0x100), 0);
  EXPECT_EQ(DosBlockSize(PspSegment), 0x100);
  EXPECT_EQ(DosResizeBlock(PspSegment, 0xFFFF), 8);
}

namespace {
int calls;
void Handler(Regs& r) {
  calls++;
  r.ax = 0x1234;
}
}  // namespace

TEST(PcVectors, ReplacedAndRestoredAsOnAPc) {
  ResetTestPc();
  calls = 0;
  FarPtr old = GetIntVec(0x60);
  SetIntVec(0x60, PlaceHandler(Handler));
  Regs r;
  Intr(0x60, r);
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_EQ(PlaceHandler(Handler), GetIntVec(0x60));  // one address per handler
  SetIntVec(0x60, old);
  Intr(0x60, r);  // an empty vector does nothing
  EXPECT_EQ(calls, 1);
  DisableInterrupts();
  EXPECT_FALSE(InterruptsEnabled());
  EnableInterrupts();
}

namespace {
int takenA = 0, takenB = 0;
// A COM1 handler: IIR ends the THR-empty source, then the EOI.
void IrqA(Regs&) {
  takenA++;
  PortIn(0x3FA);
  PortOut(0x20, 0x20);
}
void IrqB(Regs&) {
  takenB++;
  PortIn(0x3FA);
  PortOut(0x20, 0x20);
}
}  // namespace

// A hardware interrupt goes where the vector leads at that moment, however
// often the program rewrites it.
TEST(PcVectors, AHardwareInterruptFollowsARewrittenVector) {
  ResetTestPc();
  takenA = takenB = 0;
  PortOut(0x21, static_cast<uint8_t>(PortIn(0x21) & ~0x10));
  PortOut(0x3FC, 0x08);  // OUT2: COM1 drives IRQ 4
  auto raise = [] {
    PortOut(0x3F9, 0x00);
    PortOut(0x3F9, 0x02);  // THR is empty: the interrupt comes at once
  };
  const FarPtr a = PlaceHandler(IrqA), b = PlaceHandler(IrqB);
  const FarPtr sequence[] = {a, a, b, a, b, b};
  int wantA = 0, wantB = 0;
  for (FarPtr v : sequence) {
    SetIntVec(0x0C, v);
    raise();
    (v == a ? wantA : wantB)++;
    EXPECT_EQ(takenA, wantA);
    EXPECT_EQ(takenB, wantB);
  }
  // The same address written byte by byte is still the same handler.
  uint8_t* bytes = MemAt(0, 0x0C * 4);
  bytes[0] = a.off & 0xFF;
  bytes[1] = a.off >> 8;
  raise();
  EXPECT_EQ(takenA, wantA + 1);
  EXPECT_EQ(takenB, wantB);
}

namespace {
ExitHandler firstSaved, secondSaved;
void FirstExit() {
  ExitProc = firstSaved;
  fputs("first ", stderr);
}
void SecondExit() {
  ExitProc = secondSaved;
  fputs("second ", stderr);
}
}  // namespace

TEST(PcHalt, ExitHandlersRunNewestFirstThenTheCodeStands) {
  EXPECT_EXIT(
      {
        ResetTestPc();
        firstSaved = ExitProc;
        ExitProc = FirstExit;
        secondSaved = ExitProc;
        ExitProc = SecondExit;
        Halt(7);
      },
      ::testing::ExitedWithCode(7), "second first");
}

TEST(PcConsole, WindowWrapScrollAndControlCharacters) {
  ResetTestPc();
  Window(1, 1, 80, 24);
  TextColor(14);
  TextBackground(1);
  ConsoleWrite("AB\bC\rD");
  EXPECT_EQ(ScreenRow(1), "DC");  // BS moves left without erasing, CR returns
  EXPECT_EQ(ScreenAttr(1, 1), 0x1E);
  GotoXY(79, 2);
  ConsoleWrite("xyz");  // wraps at column 80
  EXPECT_EQ(ScreenRow(2).substr(78), "xy");
  EXPECT_EQ(ScreenRow(3), "z");
  GotoXY(1, 24);
  ConsoleWrite("last\n");  // LF at the window's bottom scrolls the window only
  EXPECT_EQ(ScreenRow(23), "last");
  EXPECT_EQ(ScreenRow(1).substr(78), "xy");  // row 2 moved up
  EXPECT_EQ(WhereY(), 24);
  GotoXY(81, 1);  // outside: ignored
  EXPECT_EQ(WhereY(), 24);
  ConsoleWrite("\a");
  ASSERT_EQ(TestConsole->tones.size(), 1u);
  TextColor(20);  // blinking red
  EXPECT_EQ(TextAttr, 0x94);
}

TEST(PcConsole, BiosAndDirectVideoDrawTheSame) {
  std::string screens[2];
  for (int direct = 0; direct < 2; direct++) {
    ResetTestPc();
    DirectVideo = direct;
    Window(5, 3, 30, 6);
    TextColor(10);
    for (int i = 0; i < 6; i++) ConsoleWriteLn("line " + std::to_string(i));
    ClrEol();
    screens[direct] = ScreenText();
    EXPECT_EQ(ScreenAttr(5, 3), 0x0A);
  }
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_NE(screens[0].find("line 5"), std::string::npos);
}

// Output through the video BIOS reaches whoever hooked INT 10h, one
// request for every character.
uint8_t hookedChars[8];
int hookedCount = 0;
void CountingVideo(Regs& r) {
  if (r.ah() == 0x09 && hookedCount < 8) hookedChars[hookedCount++] = r.al();
}

TEST(PcConsole, BiosOutputGoesThroughAHookedInt10) {
  ResetTestPc();
  hookedCount = 0;
  DirectVideo = false;
  FarPtr bios = GetIntVec(0x10);
  SetIntVec(0x10, PlaceHandler(CountingVideo));
  ConsoleWrite("abc");
  SetIntVec(0x10, bios);
  ASSERT_EQ(hookedCount, 3);
  EXPECT_EQ(std::string(hookedChars, hookedChars + 3), "abc");
  EXPECT_EQ(ScreenText().find("abc"), std::string::npos);  // the hook drew nothing
}

// INT 10h 06h and 07h move only the window's part of each row and blank
// what they free in the attribute given; a count of 0 blanks the window.
TEST(PcVideo, ScrollUpAndDownInsideARectangle) {
  ResetTestPc();
  for (int row = 1; row <= 5; row++) {
    GotoXY(1, row);
    ConsoleWrite("row" + std::to_string(row) + "-abcdef");
  }
  auto scroll = [](uint8_t fn, uint8_t count) {
    Regs r;
    r.ax = static_cast<uint16_t>(fn << 8 | count);
    r.bx = 0x1E00;  // blanks in yellow on blue
    r.cx = 0x0103;  // from row 2, column 4 (0-based)
    r.dx = 0x0306;  // to row 4, column 7
    Intr(0x10, r);
  };
  scroll(0x06, 1);
  EXPECT_EQ(ScreenRow(1), "row1-abcdef");
  EXPECT_EQ(ScreenRow(2), "row3-abcdef");
  EXPECT_EQ(ScreenRow(3), "row4-abcdef");
  EXPECT_EQ(ScreenRow(4), "row    cdef");
  EXPECT_EQ(ScreenAttr(5, 4), 0x1E);
  EXPECT_EQ(ScreenRow(5), "row5-abcdef");
  scroll(0x07, 2);
  EXPECT_EQ(ScreenRow(2), "row    cdef");
  EXPECT_EQ(ScreenRow(3), "row    cdef");
  EXPECT_EQ(ScreenRow(4), "row3-abcdef");
  scroll(0x07, 0);
  for (int row = 2; row <= 4; row++) EXPECT_EQ(ScreenRow(row), "row    cdef") << row;
}

// A window as wide as the screen moves its rows as one block.
TEST(PcVideo, ScrollUpAndDownAcrossTheWholeWidth) {
  ResetTestPc();
  auto scroll = [](uint8_t fn, uint8_t count) {
    Regs r;
    r.ax = static_cast<uint16_t>(fn << 8 | count);
    r.bx = 0x1E00;
    r.cx = 0x0100;  // rows 2 to 4 (0-based), all columns
    r.dx = 0x034F;
    Intr(0x10, r);
  };
  // Each row's first and last cells tell it.
  auto fill = [] {
    for (int row = 1; row <= 5; row++) {
      GotoXY(1, row);
      ConsoleWrite(std::string(1, static_cast<char>('a' + row - 1)));
      GotoXY(80, row);
      ConsoleWrite(std::string(1, static_cast<char>('A' + row - 1)));
    }
  };
  auto rows = [] {
    std::string all;
    for (int row = 0; row < 5; row++)
      all += std::string{static_cast<char>(TextScreen()[row * 160]),
                         static_cast<char>(TextScreen()[row * 160 + 158]), '|'};
    return all;
  };
  fill();
  scroll(0x06, 2);
  EXPECT_EQ(rows(), "aA|dD|  |  |eE|");
  EXPECT_EQ(ScreenAttr(80, 3), 0x1E);
  EXPECT_EQ(ScreenAttr(80, 4), 0x1E);
  EXPECT_EQ(ScreenAttr(80, 5), 0x07);
  fill();
  scroll(0x07, 1);
  EXPECT_EQ(rows(), "aA|  |bB|cC|eE|");
  EXPECT_EQ(ScreenAttr(1, 2), 0x1E);
  EXPECT_EQ(ScreenAttr(1, 3), 0x07);
}

TEST(PcKeys, ExtendedKeysReadAsZeroThenScan) {
  ResetTestPc();
  EXPECT_FALSE(KeyPressed());
  TestConsole->Type("a");
  TestConsole->Extended(73);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 73);
  TestConsole->Type("ab\bcdef\r", 5000);  // arrives later: the read waits for it
  PString line;
  ConsoleReadLn(line, 3);
  EXPECT_EQ(line.Str(), "acd");
  EXPECT_EQ(ScreenRow(1), "acd");
  EXPECT_GE(TestClock->Millis(), 5000u);
}

// A key look between two of the program's own steps is no poll: a pager's
// look between two characters leaves the transmitter its character time,
// which the send loop waits out watching the carrier. The same look again
// with nothing new in between polls, and the clock moves on to the
// transmitter's end. Both forms of the look: KeyPressed and INT 16h 01h.
TEST(PcKeys, OnlyALookAgainWithNothingNewMovesTheClockOn) {
  auto viaInt16 = [] {
    Regs r;
    r.ax = 0x0100;
    Intr(0x16, r);
    return !(r.flags & 0x40);
  };
  for (bool (*look)() : {+[] { return KeyPressed(); }, +viaInt16}) {
    ResetTestPc();
    PortOut(0x3F8, 'a');  // COM1 at 115200 bit/s: 87 us on the wire
    EXPECT_FALSE(look());
    EXPECT_EQ(PortIn(0x3FD) & 0x40, 0) << "the transmitter is still busy";
    PortOut(0x3F8, 'b');
    EXPECT_FALSE(look());
    EXPECT_EQ(PortIn(0x3FD) & 0x20, 0) << "b waits in THR";
    EXPECT_FALSE(look());
    EXPECT_FALSE(look());
    EXPECT_NE(PortIn(0x3FD) & 0x20, 0) << "the poll let a's character time pass";
  }
}

// How often an empty keyboard asks the console: a paced one once while the
// door writes a short text between its looks, again once the program has
// worked a tenth of a millisecond, and at every look after a wait; the
// default one at every look; one without keys never. A key pushed is seen
// at the next look without asking.
TEST(PcKeys, TheConsoleIsAskedAsItsKeyLooksSay) {
  struct CountingConsole : HostConsole {
    int polls = 0;
    void PollKeys() override { polls++; }
    void Present(bool) override {}
  };
  struct Case {
    HostConsole::KeyLooks looks;
    int writingPolls, afterWorkPolls, waitingPolls;
  } cases[] = {
      {HostConsole::KeyLooks::Always, 32, 1, 32},
      {HostConsole::KeyLooks::Paced, 1, 1, 32},
      {HostConsole::KeyLooks::Never, 0, 0, 0},
  };
  for (const auto& c : cases) {
    ResetTestPc();
    CountingConsole con;
    con.keyLooks = c.looks;
    SetHost(nullptr, &con);
    for (int i = 0; i < 32; i++) {
      ConsoleWriteChar('x');
      EXPECT_FALSE(KeyboardHasKey());
    }
    EXPECT_EQ(con.polls, c.writingPolls) << int(c.looks);
    con.polls = 0;
    ClockSpend(100000);
    EXPECT_FALSE(KeyboardHasKey());
    EXPECT_EQ(con.polls, c.afterWorkPolls) << int(c.looks);
    // Between two asks, a key the sysop typed.
    ConsoleWriteChar('x');
    KeyboardPush('a', 0);
    con.polls = 0;
    EXPECT_TRUE(KeyboardHasKey());
    EXPECT_EQ(KeyboardTake() & 0xFF, 'a');
    EXPECT_EQ(con.polls, 0);
    int waitingPolls = 0;
    for (int i = 0; i < 32; i++) {
      ClockIdle(1);  // the wait's own look aside
      con.polls = 0;
      EXPECT_FALSE(KeyboardHasKey());
      waitingPolls += con.polls;
    }
    EXPECT_EQ(waitingPolls, c.waitingPolls) << int(c.looks);
    SetHost(nullptr, TestConsole);
  }
}
