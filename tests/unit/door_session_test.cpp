// The door session's watch: the key wait, the inactivity warning, the three
// ends the kit makes, the status line, local video and the exit routine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "comm/serial.h"
#include "comm/uart.h"
#include "door/hotkeys.h"
#include "door/keywait.h"
#include "door/localvideo.h"
#include "door/output.h"
#include "door/session.h"
#include "door/statusline.h"
#include "fakes.h"
#include "host/terminal.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "resets.h"

namespace {

const std::string Esc = "\x1b";

// A running session started at 14:00:00 by the fake clock.
void StartSession(bool local, int16_t timeLeft = 30) {
  ResetTestPc();
  StartDoorSession(local, timeLeft);
}

// count characters of the screen from a column on, blanks included.
std::string RowText(int row, int fromCol, int count) {
  std::string r;
  for (int c = fromCol; c < fromCol + count; c++)
    r.push_back(static_cast<char>(TextScreen()[((row - 1) * 80 + c - 1) * 2]));
  return r;
}

// What a scenario that ends the program left behind.
struct Ending {
  int code = -1;
  std::string screen;  // the local screen
  std::string line;    // bytes the caller received
  uint64_t ms = 0;     // the PC's clock at the end
  bool portOpen = true;
  bool cursorShown = false;
  bool flagLeft = true;  // INUSE.FLG still there
};

// Runs setup and body in a child process that starts in a directory holding
// INUSE.FLG; a body that returns ends with code 99.
Ending RunToEnd(const std::function<void()>& setup, const std::function<void()>& body) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/INUSE.FLG", "node 1\r\n");
  ChildRun run = RunChild([&] {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setup();
    // Runs after the door's exit routine, which is installed in front of it.
    ExitProc = [] {
      Report(ScreenText() + '\0' + TestLine->out + '\0' + std::to_string(TestClock->ms) + '\0' +
             (DoorSession.PortOpen ? "1" : "0") + (BiosCursorShown() ? "1" : "0"));
    };
    InstallDoorExitRoutine();
    body();
    Halt(99);
  });
  Ending e;
  e.code = run.code;
  const std::string& all = run.report;
  size_t a = all.find('\0'), b = all.find('\0', a + 1), c = all.find('\0', b + 1);
  if (c != std::string::npos && all.size() >= c + 3) {
    e.screen = all.substr(0, a);
    e.line = all.substr(a + 1, b - a - 1);
    e.ms = std::stoull(all.substr(b + 1, c - b - 1));
    e.portOpen = all[c + 1] == '1';
    e.cursorShown = all[c + 2] == '1';
  }
  e.flagLeft = access((dir + "/INUSE.FLG").c_str(), F_OK) == 0;
  std::remove((dir + "/INUSE.FLG").c_str());
  rmdir(dir.c_str());
  return e;
}

// Counts the requests the key wait makes of the PC: time-slice releases
// (INT 2Fh 1680h) and the status line's cursor hiding (INT 10h 01h, 2000h).
// Each release smudges the clock, so that every update of the status line
// has a clock to draw.
int timeSlices = 0, cursorHides = 0, pushKeyAtSlice = 0;
FarPtr biosVideo;
void CountingInt2F(Regs& r) {
  if (r.ax != 0x1680) return;
  TextScreen()[(23 * 80 + 69) * 2] = '#';
  if (++timeSlices == pushKeyAtSlice) KeyboardPush('k', 0x25);
}
void CountingInt10(Regs& r) {
  if (r.ah() == 0x01 && r.cx == 0x2000) cursorHides++;
  HandlerAt(biosVideo)(r);
}
void CountRequests(int pushAt) {
  timeSlices = cursorHides = 0;
  pushKeyAtSlice = pushAt;
  biosVideo = GetIntVec(0x10);
  SetIntVec(0x10, PlaceHandler(CountingInt10));
  SetIntVec(0x2F, PlaceHandler(CountingInt2F));
}

int hotKeyRuns = 0;
void CountingHotKey() { hotKeyRuns++; }

}  // namespace

// ---------------------------------------------------------------------------
// Time arithmetic

TEST(SessionClock, ElapsedTimeAndMinutesRemaining) {
  struct Case {
    int h0, m0, s0, h, m, s;  // start, now
    uint16_t eh, em, es;
  } cases[] = {
      {14, 0, 0, 14, 0, 0, 0, 0, 0},
      {14, 0, 0, 15, 2, 3, 1, 2, 3},
      {14, 10, 50, 14, 11, 10, 0, 0, 20},
      {23, 58, 0, 0, 0, 0, 0, 2, 0},  // one midnight is allowed for
      {23, 59, 30, 1, 0, 45, 1, 1, 15},
  };
  for (const Case& c : cases) {
    ResetTestPc();
    TestClock->SetTime(c.h, c.m, c.s);
    uint16_t eh = 99, em = 99, es = 99;
    ElapsedSince(static_cast<uint32_t>(c.h0), static_cast<uint32_t>(c.m0),
                 static_cast<uint32_t>(c.s0), eh, em, es);
    EXPECT_EQ(eh, c.eh) << c.h0 << ":" << c.m0 << " to " << c.h << ":" << c.m;
    EXPECT_EQ(em, c.em) << c.h0 << ":" << c.m0 << " to " << c.h << ":" << c.m;
    EXPECT_EQ(es, c.es) << c.h0 << ":" << c.m0 << " to " << c.h << ":" << c.m;
  }

  // A session started at 23:58 with 10 minutes still has 8 at midnight;
  // seconds do not count, the sysop's minutes do.
  ResetTestPc();
  DoorSession.StartHour = 23;
  DoorSession.StartMinute = 58;
  DoorSession.TimeLeft = 10;
  TestClock->SetTime(0, 0, 59);
  EXPECT_EQ(MinutesRemaining(), 8);
  DoorSession.TimeAdjust = -4;
  EXPECT_EQ(MinutesRemaining(), 4);
}

// ---------------------------------------------------------------------------
// The key wait

TEST(KeyWait, LocalKeysHotKeysAndTimeKeys) {
  struct Case {
    const char* name;
    std::function<void()> type;
    char key;
    int16_t timeAdjust;
    int hotKeyRuns;
  } cases[] = {
      {"plain key", [] { TestConsole->Type("a"); }, 'a', 0, 0},
      {"cursor up as its scan code", [] { TestConsole->Extended(72); }, 72, 0, 0},
      {"PAGE-UP adds two minutes and is swallowed",
       [] {
         TestConsole->Extended(73);
         TestConsole->Type("x");
       },
       'x', 2, 0},
      {"PAGE-DOWN removes two",
       [] {
         TestConsole->Extended(81);
         TestConsole->Type("x");
       },
       'x', -2, 0},
      {"Alt-H runs its handler and is swallowed",
       [] {
         TestConsole->Extended(35);
         TestConsole->Type("y");
       },
       'y', 0, 1},
      {"Alt-Q has no handler: its scan code is the key", [] { TestConsole->Extended(16); }, 16, 0,
       0},
  };
  for (const Case& c : cases) {
    StartSession(true);
    HotKeyHandlers['H' - 'A'] = CountingHotKey;
    hotKeyRuns = 0;
    c.type();
    char key = 0;
    WaitForKey(key);
    EXPECT_EQ(key, c.key) << c.name;
    EXPECT_EQ(DoorSession.TimeAdjust, c.timeAdjust) << c.name;
    EXPECT_EQ(hotKeyRuns, c.hotKeyRuns) << c.name;
    EXPECT_FALSE(LastKeyRemote) << c.name;
  }
}

TEST(KeyWait, CallerKeysAndTheLocalKeyWinningAPass) {
  StartSession(false);
  TestLine->Send("r");
  char key = 0;
  WaitForKey(key);
  EXPECT_EQ(key, 'r');
  EXPECT_TRUE(LastKeyRemote);

  // Both sides in one pass: the sysop's key wins, the caller's is lost.
  TestLine->Send("c");
  Delay(1);  // the UART has taken it in
  TestConsole->Type("l");
  TestConsole->Type("z", 1000);
  WaitForKey(key);
  EXPECT_EQ(key, 'l');
  EXPECT_TRUE(LastKeyRemote);
  WaitForKey(key);
  EXPECT_EQ(key, 'z');
  EXPECT_FALSE(LastKeyRemote);
  EXPECT_TRUE(TestLine->in.empty());
}

// A caller's key that arrives while the door idles ends the wait at once,
// and the door's answer leaves without another wait, through either driver
// and either idle (time slices, or only the waits of empty status reads).
TEST(KeyWait, CallersKeyEndsTheIdleAndTheAnswerDoesNotWait) {
  for (bool fossil : {false, true}) {
    for (bool slices : {true, false}) {
      SCOPED_TRACE(std::string(fossil ? "FOSSIL" : "internal") + (slices ? ", time slices" : ""));
      ResetTestPc();
      if (fossil) SerialSelectFossil();
      StartDoorSession(false, 30);
      if (!slices) IdleMethod = IdleMethodKind::None;
      TestLine->Send("N", 5000);
      char key = 0;
      WaitForKey(key);
      EXPECT_EQ(key, 'N');
      EXPECT_LT(TestClock->ms, 5000u + 110);
      uint64_t keyTaken = TestClock->ms;
      for (int i = 0; i < 26; i++) DoorWrite("\b");
      DoorWrite("Line 1 of the file");
      EXPECT_EQ(TestClock->ms, keyTaken);
    }
  }
}

TEST(KeyWait, LocalModeNeitherTestsTheCarrierNorReadsThePort) {
  StartSession(true);
  SerialOpen(1);
  TestLine->carrier = false;
  TestLine->Send("r");
  TestConsole->Type("l", 500);
  char key = 0;
  WaitForKey(key);
  EXPECT_EQ(key, 'l');
  EXPECT_TRUE(SerialCharReady());  // still waiting for the door
}

TEST(KeyWait, TimeSlicesEveryHundredIdlePassesStatusLineEveryThousand) {
  StartSession(true);
  IdleMethod = IdleMethodKind::ReleaseTimeSlice;
  // The key arrives with the 25th release, in pass 2500 of the wait.
  CountRequests(25);
  char key = 0;
  WaitForKey(key);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(timeSlices, 25);
  EXPECT_EQ(cursorHides, 3);  // passes 1, 1001 and 2001

  // With the status line off the loop neither releases time nor draws.
  StartSession(true);
  IdleMethod = IdleMethodKind::ReleaseTimeSlice;
  DoorSession.StatusLineOn = false;
  CountRequests(0);
  TestConsole->Type("q", 5000);
  WaitForKey(key);
  EXPECT_EQ(key, 'q');
  EXPECT_EQ(timeSlices, 0);
  EXPECT_EQ(cursorHides, 0);
  EXPECT_EQ(ScreenRow(24), "");
}

// ---------------------------------------------------------------------------
// Inactivity

namespace {
// The warning as the caller receives it, from grey on black.
const std::string WarningStart = Esc + "[24;1f" + Esc + "[30m" + Esc + "[K" + Esc + "[1;33;41m" +
                                 "                 Inactivity Warning! Log Off in " + Esc +
                                 "[37m(" + Esc + "[36m30" + Esc + "[37m)" + Esc + "[33m seconds! " +
                                 Esc + "[K";
std::string Count(const std::string& n) {
  return Esc + "[24;50f" + Esc + "[36m" + n + Esc + "[37m)" + Esc + "[33m seconds! " + Esc + "[K";
}
const std::string WarningCleared = Esc + "[24;1f" + Esc + "[0;30m" + Esc + "[K";
}  // namespace

TEST(Inactivity, WarningCountdownAndAKeyThatEndsIt) {
  struct Case {
    const char* name;
    uint64_t waitFrom;  // elapsed ms when the wait begins
    int pageDowns;
    uint64_t keyAt;  // the caller's key
    bool warned;
    const char* lastCount;
  } cases[] = {
      // Four whole minutes after 10:59 are complete at 14:00.
      {"key at 13:59.9 comes before the warning", 659000, 0, 839900, false, ""},
      {"key at 14:05.5 ends a countdown at 25", 659000, 0, 845500, true, "25"},
      {"PAGE-DOWN twice raises it at once", 0, 2, 1500, true, "29"},
  };
  for (const Case& c : cases) {
    StartSession(false);
    TestClock->ms = c.waitFrom;
    for (int i = 0; i < c.pageDowns; i++) TestConsole->Extended(81);
    TestLine->Send("x", c.keyAt);
    char key = 0;
    WaitForKey(key);
    EXPECT_EQ(key, 'x') << c.name;
    EXPECT_TRUE(LastKeyRemote) << c.name;
    const std::string& out = TestLine->out;
    size_t warn = out.find(WarningStart);
    if (!c.warned) {
      EXPECT_EQ(out.find("Inactivity"), std::string::npos) << c.name;
      continue;
    }
    ASSERT_NE(warn, std::string::npos) << c.name << testing::PrintToString(out);
    // Each number once, counting down, then the row cleared on both sides.
    std::string rest = out.substr(warn + WarningStart.size());
    std::string expected = Count("30");
    for (int n = 29; n >= std::stoi(c.lastCount); n--) expected += Count(std::to_string(n));
    EXPECT_EQ(rest, expected + WarningCleared) << c.name;
    // Cleared; the status line has put back only its clock since.
    EXPECT_EQ(RowText(24, 1, 69), std::string(69, ' ')) << c.name;
    EXPECT_EQ(DoorSession.CurrentFore, 0) << c.name;
    EXPECT_EQ(DoorSession.CurrentBack, 0) << c.name;
  }
}

TEST(Inactivity, LocalScreenShowsTheWarningInItsColours) {
  // A console that looks at the screen while the countdown runs.
  struct PeekingConsole : ScriptedConsole {
    std::string seen;
    uint8_t text = 0, bracket = 0, number = 0;
    void PollKeys() override {
      if (TheClock->Millis() > 62000 && seen.empty()) {
        seen = ScreenRow(24);
        text = ScreenAttr(18, 24);
        bracket = ScreenAttr(49, 24);
        number = ScreenAttr(50, 24);
      }
      ScriptedConsole::PollKeys();
    }
  };
  StartSession(true);
  static PeekingConsole console;
  console = PeekingConsole();
  SetHost(nullptr, &console);
  DoorSession.InactivityMinutes = 1;
  console.Type("x", 65000);
  char key = 0;
  WaitForKey(key);
  EXPECT_EQ(key, 'x');
  ASSERT_FALSE(console.seen.empty());
  EXPECT_EQ(console.seen.substr(17, 31), "Inactivity Warning! Log Off in ");
  EXPECT_EQ(console.seen.substr(48), "(28) seconds!");
  EXPECT_EQ(console.text, 0x4E);     // yellow on red
  EXPECT_EQ(console.bracket, 0x4F);  // white
  EXPECT_EQ(console.number, 0x4B);   // light cyan
  EXPECT_EQ(RowText(24, 1, 69), std::string(69, ' '));
}

// ---------------------------------------------------------------------------
// The three ends of a session

TEST(SessionEnds, CallerCaughtSleeping) {
  Ending e = RunToEnd([] { StartSession(false); },
                      [] {
                        char key;
                        WaitForKey(key);
                      });
  EXPECT_EQ(e.code, 0);
  EXPECT_FALSE(e.flagLeft);
  EXPECT_TRUE(e.line.ends_with(Count("0") + WarningCleared + Esc + "[1;37m" +
                               "             User caught sleeping at keyboard, Returning to BBS!"))
      << testing::PrintToString(e.line.substr(e.line.size() > 200 ? e.line.size() - 200 : 0));
  EXPECT_NE(e.screen.find("User caught sleeping at keyboard, Returning to BBS!"),
            std::string::npos);
  // Warning at 4:00, "0" at 4:30, then 1.5 seconds for the caller to read it.
  EXPECT_GE(e.ms, 271500u);
  EXPECT_LT(e.ms, 272500u);
  EXPECT_FALSE(e.portOpen);
  EXPECT_TRUE(e.cursorShown);
}

TEST(SessionEnds, CarrierLossShowsOnlyLocally) {
  Ending e = RunToEnd([] { StartSession(false); },
                      [] {
                        TestLine->Send("a");
                        char key;
                        WaitForKey(key);
                        if (key != 'a') return;
                        TestLine->carrier = false;
                        WaitForKey(key);
                      });
  EXPECT_EQ(e.code, 0);
  EXPECT_FALSE(e.flagLeft);
  EXPECT_NE(e.screen.find("\nCarrier Dropped, returning to BBS.\n"), std::string::npos) << e.screen;
  EXPECT_EQ(e.line.find("Carrier"), std::string::npos);
  EXPECT_FALSE(e.portOpen);
  EXPECT_TRUE(e.cursorShown);
}

TEST(SessionEnds, TimeLimitThroughTheStatusLine) {
  // Two minutes: the status update after the second whole minute ends it.
  Ending e = RunToEnd([] { StartSession(true, 2); },
                      [] {
                        char key;
                        WaitForKey(key);
                      });
  EXPECT_EQ(e.code, 0);
  EXPECT_FALSE(e.flagLeft);
  EXPECT_GE(e.ms, 120000u);
  EXPECT_LT(e.ms, 121500u);
  EXPECT_TRUE(e.cursorShown);
  // The last clock, on the status row that the final line end scrolled up.
  size_t status = e.screen.find("JOHN SMITH   Alt-H=Help");
  ASSERT_NE(status, std::string::npos) << e.screen;
  EXPECT_EQ(e.screen.substr(status + 69, 4), "0:0\n") << e.screen;

  // With the status line off (a text being paged) the wait enforces the
  // limit itself, before the key three minutes on.
  e = RunToEnd(
      [] {
        StartSession(true, 2);
        DoorSession.StatusLineOn = false;
      },
      [] {
        TestConsole->Type("k", 180000);
        char key;
        WaitForKey(key);
        if (key == 'k') Halt(98);
      });
  EXPECT_EQ(e.code, 0);
  EXPECT_FALSE(e.flagLeft);
  EXPECT_GE(e.ms, 120000u);
  EXPECT_LT(e.ms, 121500u);
}

// ---------------------------------------------------------------------------
// The status line

TEST(StatusLine, RowsLaidOutOnTheLocalScreenOnly) {
  StartSession(false);
  TestClock->ms = 1000;
  GotoXY(5, 3);
  LocalTextColor(14);
  uint8_t attr = TextAttr;
  DoorStatusLine();
  std::string row(80, ' ');
  row.replace(0, 23, "JOHN SMITH   Alt-H=Help");
  row.replace(29, 21, "ZIPGLASS 1.0 - Node 1");
  row.replace(69, 5, "29:59");
  EXPECT_EQ(ScreenRow(24), row.substr(0, 74));
  for (int col = 1; col <= 80; col++) ASSERT_EQ(ScreenAttr(col, 24), 0x17) << col;
  EXPECT_FALSE(DoorSession.StatusNeedsRedraw);
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 3);
  EXPECT_EQ(TextAttr, attr);
  EXPECT_EQ(LocalFore, 14);
  EXPECT_TRUE(BiosCursorShown());

  // The next update rewrites only the clock.
  TextScreen()[(23 * 80 + 2) * 2] = '#';
  TestClock->ms = 2000;
  DoorStatusLine();
  EXPECT_EQ(ScreenRow(24).substr(0, 4), "JO#N");
  EXPECT_EQ(RowText(24, 70, 8), "29:58   ");

  DoorStatusLineFull();
  row = std::string(80, ' ');
  row.replace(0, 47, "JOHN SMITH   Alt-H=Help   ZIPGLASS 1.0 - Node 1");
  row.replace(69, 5, "29:58");
  EXPECT_EQ(ScreenRow(24), row.substr(0, 74));
  EXPECT_EQ(TestLine->out, "");
}

TEST(StatusLine, Clock) {
  struct Case {
    int16_t timeLeft, adjust;
    int startSecond;     // of the minute 14:00, or -1: the session began at 23:59:30
    uint64_t elapsedMs;  // on the PC's clock from 14:00:00 or 23:59:30
    const char* shown;
  } cases[] = {
      {30, 0, 0, 0, "30:0   "},        {30, 0, 0, 1000, "29:59   "},
      {30, 2, 0, 1000, "31:59   "},    {11, 0, 0, 353000, "5:7   "},  // no leading zeros
      {120, 0, 0, 3600000, "60:0   "}, {10, 0, 20, 50000, "9:10   "},
      {10, 0, -1, 61000, "8:59   "},  // past midnight
  };
  for (const Case& c : cases) {
    StartSession(true, c.timeLeft);
    if (c.startSecond < 0) {
      TestClock->SetTime(23, 59, 30);
      DoorSession.StartHour = 23;
      DoorSession.StartMinute = 59;
      DoorSession.StartSecond = 30;
    } else {
      DoorSession.StartSecond = static_cast<uint16_t>(c.startSecond);
      TestClock->SetTime(14, 0, c.startSecond);
    }
    DoorSession.TimeAdjust = c.adjust;
    DoorStatusLine();
    TextScreen()[(23 * 80 + 73) * 2] = '#';  // older, longer text is wiped
    TestClock->ms = c.elapsedMs;
    DoorStatusLine();
    EXPECT_EQ(RowText(24, 70, static_cast<int>(strlen(c.shown))), c.shown) << c.shown;
  }

  // A monochrome console draws the row in its current attribute.
  StartSession(true);
  DoorSession.LocalColor = false;
  DoorStatusLineFull();
  for (int col = 1; col <= 80; col++) ASSERT_EQ(ScreenAttr(col, 24), 0x07) << col;
}

// A status update that would draw the clock it already shows draws nothing,
// as when a wait starts for each of many typed-ahead keys; one whose clock
// has moved, or was scrolled away, draws it again.
TEST(StatusLine, DrawnOnlyWhenItsTextChanges) {
  StartSession(true);
  DoorStatusLine();
  CountRequests(0);
  TestConsole->Type(std::string(50, 'k'));
  char key;
  for (int i = 0; i < 50; i++) WaitForKey(key);
  EXPECT_EQ(cursorHides, 0);
  TestClock->ms += 1000;
  DoorStatusLine();
  EXPECT_EQ(cursorHides, 1);
  EXPECT_EQ(RowText(24, 70, 8), "29:59   ");
  GotoXY(1, 24);
  ConsoleWriteLn("scrolls the window");
  DoorStatusLine();
  EXPECT_EQ(cursorHides, 2);
  EXPECT_EQ(RowText(24, 70, 8), "29:59   ");
}

// ---------------------------------------------------------------------------
// Local video

TEST(LocalVideo, AdapterClassesAndCursorShapes) {
  struct Case {
    Adapter adapter;
    uint8_t type;
    uint16_t segment;
    uint8_t height;
    uint16_t shape;
  } cases[] = {
      {Adapter::EgaColor, 3, 0xB800, 16, 0x0E0F},
      {Adapter::EgaMono, 2, 0xB000, 14, 0x0C0D},
      {Adapter::Cga, 1, 0xB800, 8, 0x0607},
      {Adapter::Mda, 0, 0xB000, 14, 0x0C0D},
  };
  auto cursorShape = [] {  // as a program reads it: INT 10h function 03h
    Regs r;
    r.setAh(0x03);
    Intr(0x10, r);
    return r.cx;
  };
  for (const Case& c : cases) {
    ResetTestPc();
    BiosSetAdapter(c.adapter);
    EXPECT_EQ(AdapterType(), c.type);
    EXPECT_EQ(ScreenSegment(), c.segment);
    EXPECT_EQ(CharHeight(), c.height);
    CursorOff();
    EXPECT_EQ(cursorShape(), 0x2000);
    EXPECT_FALSE(BiosCursorShown());
    CursorOn();
    EXPECT_EQ(cursorShape(), c.shape) << int(c.type);
    EXPECT_TRUE(BiosCursorShown());
  }
}

TEST(LocalVideo, SaveAndRestoreTheWholeScreen) {
  ResetTestPc();
  LocalVideoStartup();
  uint32_t buffer = Linear(ScreenSaveBuffer);
  EXPECT_GE(buffer, Linear(HeapOrg));
  EXPECT_LE(buffer + ScreenSaveBytes, Linear(HeapPtr));

  uint8_t* screen = TextScreen();
  for (uint32_t i = 0; i < ScreenSaveBytes; i++) screen[i] = static_cast<uint8_t>(i * 7 + 3);
  std::string before(reinterpret_cast<char*>(screen), ScreenSaveBytes);
  Window(1, 1, 80, 24);
  GotoXY(7, 9);
  SaveScreen();
  TextAttr = 0x1F;
  ClrScr();
  ConsoleWrite("over it");
  RestoreScreen();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(screen), ScreenSaveBytes), before);
  EXPECT_EQ(WhereX(), 7);
  EXPECT_EQ(WhereY(), 9);
}

TEST(LocalVideo, TerminalCursorFollowsThePcCursor) {
  ResetTestPc();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  auto drain = [&] {
    std::string s;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  };
  {
    TerminalConsole con(slave, slave, false);
    con.Present(true);
    drain();
    CursorOff();
    con.Present(true);
    EXPECT_NE(drain().find("\x1b[?25l"), std::string::npos);
    CursorOn();
    con.Present(true);
    EXPECT_NE(drain().find("\x1b[?25h"), std::string::npos);
    con.Shutdown();
  }
  close(master);
  close(slave);
}

// ---------------------------------------------------------------------------
// The exit routine

namespace {
bool previousRan = false;
void PreviousHandler() { previousRan = true; }
}  // namespace

TEST(ExitRoutine, ClosesThePortRestoresVideoAndHandsOver) {
  StartSession(false);
  previousRan = false;
  ExitProc = PreviousHandler;
  InstallDoorExitRoutine();
  BiosSetVideoMode(1);
  CursorOff();
  ASSERT_TRUE(TestLine->opened);
  ExitHandler h = ExitProc;
  ExitProc = nullptr;
  h();
  EXPECT_FALSE(UartPorts[1].Open);
  EXPECT_TRUE(TestLine->opened);  // the caller is not hung up
  EXPECT_FALSE(DoorSession.PortOpen);
  EXPECT_EQ(BiosVideoMode(), 3);
  EXPECT_TRUE(BiosCursorShown());
  EXPECT_EQ(ExitProc, PreviousHandler);
  EXPECT_FALSE(previousRan);

  // In a local session the port is left alone.
  StartSession(true);
  SerialOpen(1);
  InstallDoorExitRoutine();
  h = ExitProc;
  ExitProc = nullptr;
  h();
  EXPECT_TRUE(UartPorts[1].Open);
}
