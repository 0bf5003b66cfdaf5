#include "door/statusline.h"

#include "door/keywait.h"
#include "door/localvideo.h"
#include "door/output.h"
#include "door/session.h"
#include "pc/crt.h"
#include "pc/memory.h"

namespace {
constexpr int ClockColumn = 70;

// The clock's text: minutes and seconds left, and blanks that wipe longer
// older text.
PString ClockText() {
  const DoorSessionRecord& s = DoorSession;
  uint16_t eh, em, es;
  ElapsedSince(s.StartHour, s.StartMinute, s.StartSecond, eh, em, es);
  int minutes = s.TimeLeft + s.TimeAdjust - 1 - (eh * 60 + em);
  int seconds = 60 - es;
  if (seconds == 60) {
    seconds = 0;
    minutes++;
  }
  PString clock = IntText(static_cast<uint16_t>(minutes)) + ":" +
                  IntText(static_cast<uint16_t>(seconds)) + "   ";
  // The trailing blanks stop short of column 80: a character there would
  // wrap and scroll the whole window.
  clock.Truncate(80 - ClockColumn);
  return clock;
}

// Whether the status row already shows clock in the door's own window, so
// that drawing it again would change nothing: a wait starts for every key,
// and typed-ahead keys would each redraw the row.
bool ClockShown(const PString& clock, int row) {
  if (WindMinX != 0 || WindMinY != 0 || WindMaxX != 79 || WindMaxY != row - 1) return false;
  const uint8_t* cell =
      MemAt(ScreenSegment(), static_cast<uint16_t>(((row - 1) * 80 + ClockColumn - 1) * 2));
  for (int i = 0; i < clock.Length(); i++)
    if (cell[i * 2] != static_cast<uint8_t>(clock[i])) return false;
  return true;
}

void DrawStatus(bool full) {
  const DoorSessionRecord& s = DoorSession;
  int row = s.ScreenRows - 1;
  PString clock = ClockText();
  if (!full && !s.StatusNeedsRedraw && ClockShown(clock, row)) {
    TimeLimitEnd();
    return;
  }
  int savedX = WhereX(), savedY = WhereY();
  CursorOff();
  Window(1, 1, 80, row);
  uint8_t savedFore = LocalFore, savedBack = LocalBack;
  LocalTextColor(s.StatusFore);
  LocalTextBackground(s.StatusBack);

  if (full || s.StatusNeedsRedraw) {
    PString name = s.UserFirstName + " " + s.UserLastName;
    PString program = ProgramName + " - Node " + IntText(s.NodeNumber);
    GotoXY(1, row);
    ClrEol();
    if (full) {
      // Long names would run past column 79, wrap and scroll the window.
      PString text = name + "   Alt-H=Help   " + program;
      text.Truncate(79);
      ConsoleWrite(text);
    } else {
      ConsoleWrite(name + "   Alt-H=Help");
      GotoXY(40 - program.Length() / 2, row);
      ConsoleWrite(program);
    }
    DoorSession.StatusNeedsRedraw = false;
  }

  GotoXY(ClockColumn, row);
  ConsoleWrite(clock);

  TimeLimitEnd();

  LocalTextColor(savedFore);
  LocalTextBackground(savedBack);
  Window(1, 1, 80, row);
  GotoXY(savedX, savedY);
  CursorOn();
}
}  // namespace

// The status line is a picture, not a message.
void DoorStatusLine() {
  ConsoleMirroring++;
  DrawStatus(false);
  ConsoleMirroring--;
}
void DoorStatusLineFull() {
  ConsoleMirroring++;
  DrawStatus(true);
  ConsoleMirroring--;
}
