#include "app/pager.h"

#include "app/pagerfilter.h"
#include "door/colors.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

// Tried for a name without a dot, by GraphicsMode; RIP (5) has none of its own.
const char* const DisplayExtensions[5] = {"", "", ".ASC", ".ANS", ".MUS"};

namespace {
constexpr char CtrlC = 0x03, CtrlK = 0x0B, CtrlS = 0x13;
constexpr int PageLines = 22;

void PagePrompt() {
  DoorSetColor(10, 0);
  DoorSetColor(15, 0);
  DoorWrite("C");
  DoorTextColor(10);
  DoorWrite("ontinue,");
  DoorTextColor(15);
  DoorWrite("S");
  DoorTextColor(10);
  DoorWrite("top,");
  DoorTextColor(15);
  DoorWrite("N");
  DoorTextColor(10);
  DoorWrite("on-stop ? ");
}

// A key as a value, which the paging loop keeps in a register.
char NextKey() {
  char k;
  DoorReadKey(k);
  return k;
}

// The file to show for name, and whether it runs without page prompts.
bool ChooseFile(const PString& name, PString& file, bool& nonStop) {
  nonStop = false;
  if (Pos(".", name) != 0) {
    file = name;
    return true;
  }
  int m = DoorSession.GraphicsMode > 4 ? 4 : DoorSession.GraphicsMode;
  for (; m >= 1; m--) {
    PString candidate = name + DisplayExtensions[m];
    if (DirEntryExists(candidate)) {
      file = candidate;
      nonStop = m == 2 || m == 3;
      return true;
    }
  }
  return false;
}

// Passes over the text waiting in the buffer, the bulk of a file, with
// only the tests that can fire there: a character read, a key looked for,
// the character written, shown locally as it is. Stops before a character
// that needs a whole pass (a control but CR, a line feed while paging) or
// at the buffer's end; or after reading a character with a key waiting
// (true): that is ch, and the rest of its pass is left to the caller. The
// line ends it passes never count.
template <DoorRoute R>
bool PlainPassesVia(TextRec& f, bool nonStop, char& ch) {
  // Held here across the calls, which never touch the pager's file.
  const char* p = f.buffer + f.bufPos;
  const char* const end = f.buffer + f.plainEnd;
  bool keyed = false;
  // Text and line ends apart: the writes leave out what tells them apart.
  while (p < end) {
    char c = *p++;
    if (static_cast<uint8_t>(c) >= ' ') [[likely]] {
      if ((keyed = DoorKeyPressedBeforeWriteVia<R>())) break;
      DoorWriteShownCharVia<R, true>(c);
    } else if (c == '\r' || (c == '\n' && nonStop)) {
      if ((keyed = DoorKeyPressedBeforeWriteVia<R>())) break;
      DoorWriteShownCharVia<R>(c);
    } else {
      p--;  // controls are rare: but for the line ends, they take the whole pass
      break;
    }
  }
  if (keyed) ch = p[-1];
  f.bufPos = static_cast<uint16_t>(p - f.buffer);
  return keyed;
}

// Nothing the passes call changes the session's route.
bool PlainPasses(TextRec& f, bool nonStop, char& ch) {
  return OnDoorRoute([&](auto route) { return PlainPassesVia<route()>(f, nonStop, ch); });
}
}  // namespace

namespace {
// The paging itself, with LocalAnsi on. true when it ended at the end of
// the file or on S, which leave the text colour at DefaultFore.
bool PageFile(const PString& name) {
  PString file;
  bool nonStop = false, stop = false;
  TextRec f;
  bool chosen = ChooseFile(name, file, nonStop);
  if (chosen) AssignText(f, file);
  if (!chosen || ResetText(f) != 0) {
    DoorWriteLn(PString("File ") + name + " missing - please inform sysop");
    return false;
  }
  int lineCount = 1;
  char previous = 0, key = ' ';
  PagerFilterState filter;
  for (;;) {
    bool atEnd = EofText(f);
    if (atEnd || stop) {
      if (atEnd) {
        DoorSetColor(12, 0);
        DoorWrite("[End of File]");
        char any;
        DoorReadKey(any);
      }
      CloseText(f);
      return true;
    }
    if (previous == '\n') lineCount++;
    if (lineCount == PageLines + 1 && !nonStop) {
      lineCount = 1;
      PagePrompt();
      char answer;
      DoorReadKey(answer);
      // One more than the prompt's 25 characters.
      for (int i = 0; i < 26; i++) DoorWrite("\b");
      ClrEol();
      if (answer == 'S' || answer == 's')
        stop = true;
      else if (answer == 'N' || answer == 'n')
        nonStop = true;
    }
    // A file that cannot be read further meets the end test above as its
    // end; should a read fail here all the same, the page ends as an abort.
    char ch;
    if (ReadCharText(f, ch) != 0) {
      CloseText(f);
      DoorWriteLn("");
      return false;
    }
    previous = ch;
    bool keyed = DoorKeyPressed();
    for (;;) {
      if (keyed) key = NextKey();
      // The key stays remembered: after Ctrl-S each character waits for one.
      if (key == CtrlS) key = NextKey();
      if (key == CtrlK || key == CtrlC) {
        CloseText(f);
        DoorWriteLn("");
        return false;
      }
      if (stop) break;
      if (PagerFilterPasses(filter, ch)) {
        DoorWriteChar(ch);
      } else {
        PString shown = PagerFilter(filter, ch);
        if (!shown.Empty()) DoorWrite(shown);
      }
      // The passes that follow take the short way while nothing can stop
      // them: no page prompt due, no key remembered or typed ahead, no
      // sequence open on either side, the local console writing its cells.
      if (key == CtrlS || !DoorKeysQuiet() || !PagerFilterInText(filter) || !LocalAnsiInText() ||
          !ConsoleWritesCells() || (previous == '\n' && !nonStop))
        break;
      keyed = PlainPasses(f, nonStop, ch);
      previous = ch;
      if (!keyed) break;
    }
  }
}
}  // namespace

void ViewTextFile(const PString& name) {
  ClrScr();
  bool savedAnsi = DoorSession.LocalAnsi;
  DoorSession.LocalAnsi = true;
  bool toTheEnd = PageFile(name);
  DoorSession.LocalAnsi = savedAnsi;
  if (toTheEnd) DoorTextColor(DoorSession.DefaultFore);
}
