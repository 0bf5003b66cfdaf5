// The PC console's writes: whatever moves the cursor or changes the screen
// between two characters, the next one lands where the cursor is now, and
// a scroll is in text memory at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "door/localvideo.h"
#include "fakes.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/crt.h"

namespace {
void VideoRequest(uint16_t ax, uint16_t bx, uint16_t dx) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  Intr(0x10, r);
}

TEST(PcConsoleWrite, TheNextCharacterFollowsACursorMovedMeanwhile) {
  struct Case {
    const char* what;
    std::function<void()> between;
    int col, row;  // 1-based, where "Z" must land
  } cases[] = {
      {"INT 10h sets the cursor", [] { VideoRequest(0x0200, 0, 0x0305); }, 6, 4},
      {"INT 10h teletype writes", [] { VideoRequest(0x0E41, 0, 0); }, 6, 1},
      {"a window at the same corner",
       [] {
         Window(1, 1, 6, 3);
         GotoXY(5, 1);
       },
       5, 1},
      {"a clear screen", [] { ClrScr(); }, 1, 1},
      {"a backspace", [] { ConsoleWriteChar(8); }, 4, 1},
      {"a new line", [] { ConsoleWriteLn(); }, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetTestPc();
    ConsoleWrite("abcd");
    c.between();
    ConsoleWrite("Z");
    EXPECT_EQ(ScreenRow(c.row)[c.col - 1], 'Z') << ScreenText();
    EXPECT_EQ(WhereX(), c.col + 1);
  }
}

// A window narrowed under a cursor that stays put wraps at its new edge.
TEST(PcConsoleWrite, ANarrowedWindowWrapsAtItsNewEdge) {
  ResetTestPc();
  ConsoleWrite("ab");
  Window(1, 1, 4, 5);
  ConsoleWrite("cdefg");
  EXPECT_EQ(ScreenRow(1), "cdef");
  EXPECT_EQ(ScreenRow(2), "g");
}

// Another adapter's text memory, and a video BIOS hooked in the middle of a
// line, take the characters that follow.
TEST(PcConsoleWrite, AnotherAdapterOrAHookedBiosTakesTheRest) {
  ResetTestPc();
  ConsoleWrite("ab");
  BiosSetAdapter(Adapter::Mda);
  ConsoleWrite("c");
  EXPECT_EQ(MemAt(0xB000, 4)[0], 'c');
  BiosSetAdapter(Adapter::EgaColor);

  ResetTestPc();
  DirectVideo = false;
  ConsoleWrite("ab");
  static int hooked = 0;
  hooked = 0;
  FarPtr bios = GetIntVec(0x10);
  SetIntVec(0x10, PlaceHandler([](Regs& r) {
              if (r.ah() == 0x09) hooked++;
            }));
  ConsoleWrite("cd");
  SetIntVec(0x10, bios);
  EXPECT_EQ(hooked, 2);
  EXPECT_EQ(ScreenRow(1), "ab");  // the hook drew nothing
}
}  // namespace

// Whatever takes the text memory another way than by looking at the screen
// takes the rows as scrolled: another adapter, and a screen saved and
// restored by the door.
TEST(PcConsoleWrite, ScrolledRowsReachWhatTakesTheMemoryItself) {
  ResetTestPc();
  GotoXY(1, 25);
  ConsoleWrite("x\r\ny");
  BiosSetAdapter(Adapter::Mda);
  EXPECT_EQ(MemAt(0xB800, 23 * 160)[0], 'x');
  EXPECT_EQ(MemAt(0xB800, 24 * 160)[0], 'y');
  BiosSetAdapter(Adapter::EgaColor);

  ResetTestPc();
  GotoXY(1, 25);
  ConsoleWrite("x\r\ny");
  SaveScreen();
  ConsoleWrite("\r\nlater\r\n");
  RestoreScreen();
  EXPECT_EQ(ScreenRow(24), "x");
  EXPECT_EQ(ScreenRow(25), "y");
}

// A scroll whose lower right corner lies past the screen scrolls to its
// edges and leaves the memory after the screen alone.
TEST(PcVideoScroll, ACornerPastTheScreenMeansItsEdge) {
  ResetTestPc();
  uint8_t* after = TextScreen() + ScreenColumns * ScreenRowsMax * 2;
  std::memset(after, 0x5A, 4096);
  GotoXY(1, 25);
  ConsoleWrite("bottom");
  Regs r;
  r.ax = 0x0601;
  r.bx = 0x1E00;
  r.cx = 0x0000;
  r.dx = 0xFFFF;
  Intr(0x10, r);
  EXPECT_EQ(ScreenRow(24), "bottom");
  EXPECT_EQ(ScreenAttr(80, 25), 0x1E);
  for (int i = 0; i < 4096; i++) ASSERT_EQ(after[i], 0x5A) << i;
}
