// The PC console's straight run of text cells: whatever moves the cursor or
// changes the screen between two characters, the next one lands where the
// cursor is now.
#include <gtest/gtest.h>

#include <functional>
#include <string>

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

TEST(PcConsoleRun, TheNextCharacterFollowsACursorMovedMeanwhile) {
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
TEST(PcConsoleRun, ANarrowedWindowWrapsAtItsNewEdge) {
  ResetTestPc();
  ConsoleWrite("ab");
  Window(1, 1, 4, 5);
  ConsoleWrite("cdefg");
  EXPECT_EQ(ScreenRow(1), "cdef");
  EXPECT_EQ(ScreenRow(2), "g");
}

// Another adapter's text memory, and a video BIOS hooked in the middle of a
// line, take the characters that follow.
TEST(PcConsoleRun, AnotherAdapterOrAHookedBiosTakesTheRest) {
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
