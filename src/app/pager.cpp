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
    if (DoorKeyPressed()) DoorReadKey(key);
    // The key stays remembered: after Ctrl-S each character waits for one.
    if (key == CtrlS) DoorReadKey(key);
    if (key == CtrlK || key == CtrlC) {
      CloseText(f);
      DoorWriteLn("");
      return false;
    }
    if (stop) continue;
    DoorWrite(PagerFilter(filter, ch));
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
