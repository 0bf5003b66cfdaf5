// The PC console's straight run of text cells: whatever moves the cursor or
// changes the screen between two characters, the next one lands where the
// cursor is now.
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

namespace {
FarPtr videoBios;
void PassThrough(Regs& r) { HandlerAt(videoBios)(r); }

// A door's text and what a sysop's program does to the screen in between.
void WriteDoorText(bool lookBetween, std::string& seen) {
  auto look = [&] {
    if (!lookBetween) return;
    const uint8_t* s = TextScreen();
    seen.append(reinterpret_cast<const char*>(s), ScreenColumns * ScreenRowsMax * 2);
  };
  Window(1, 1, 80, 23);
  for (int i = 0; i < 70; i++) {
    TextAttr = static_cast<uint8_t>(0x10 * (i % 7) + 7);  // the blank rows' colour too
    ConsoleWrite(std::string(static_cast<size_t>(70 + i % 13), static_cast<char>('A' + i % 26)));
    if (i % 4 == 0)
      ConsoleWrite("\r\n");
    else
      ConsoleWrite("\n\r");
    if (i % 20 == 0) look();
    if (i == 25 || i == 65) {
      GotoXY(5, 3);  // a row the scrolls have moved
      ConsoleWrite("upper");
      ClrEol();
      GotoXY(1, 23);
      look();
    }
  }
  GotoXY(1, 23);
  ConsoleWrite("bottom");
  Regs r;
  r.ax = 0x0800;  // reads the cell at the cursor
  Intr(0x10, r);
  seen += static_cast<char>(r.al());
  ConsoleWrite("\r\nlast line\r\n");
  Window(1, 1, 80, 12);  // another window scrolls on from there
  GotoXY(1, 12);
  ConsoleWrite("\r\nhalf\r\n");
  look();
  Window(3, 14, 60, 20);  // narrower: its scrolls are done at once
  GotoXY(1, 7);
  for (int i = 0; i < 9; i++)
    ConsoleWrite(std::string(static_cast<size_t>(55 + i), 'n') + (i % 2 ? "\n\r" : "\r\n"));
  look();
  const uint8_t* s = TextScreen();
  seen.append(reinterpret_cast<const char*>(s), ScreenColumns * ScreenRowsMax * 2);
}
}  // namespace

// The console's own scrolls of a whole-width window wait until anything
// looks at the screen; what it sees then is what INT 10h scrolling at every
// line feed would have left.
TEST(PcConsoleRun, ScrollsLeftForLaterShowAsScrolledWheneverLookedAt) {
  for (bool lookBetween : {false, true}) {
    SCOPED_TRACE(lookBetween ? "looked at between lines" : "looked at once");
    std::string atOnce, deferred;
    ResetTestPc();
    DirectVideo = false;
    videoBios = GetIntVec(0x10);
    SetIntVec(0x10, PlaceHandler(PassThrough));  // every scroll a request
    WriteDoorText(lookBetween, atOnce);
    SetIntVec(0x10, videoBios);
    ResetTestPc();
    DirectVideo = false;
    WriteDoorText(lookBetween, deferred);
    EXPECT_TRUE(atOnce == deferred);
    EXPECT_EQ(ScreenRow(11), "half");
  }
}

// Whatever takes the text memory another way than by looking at the screen
// takes the rows as scrolled: another adapter, and a screen saved and
// restored by the door.
TEST(PcConsoleRun, ScrollsLeftForLaterReachWhatTakesTheMemoryItself) {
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
