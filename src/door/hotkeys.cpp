#include "door/hotkeys.h"

#include <string>

#include "comm/serial.h"
#include "door/colors.h"
#include "door/input.h"
#include "door/localvideo.h"
#include "door/output.h"
#include "door/session.h"
#include "dos/exec.h"
#include "dos/swap.h"
#include "pc/crt.h"
#include "pc/dos.h"

// A text without a handler would be listed by HelpScreen yet do nothing, so the two entries of a
// letter are filled together.
HotKeyHandler HotKeyHandlers[26];
PString HotKeyTexts[26];

// The PC keyboard's rows: Q..P at 16..25, A..L at 30..38, Z..M at 44..50.
const char AltScanLetters[51] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 0..9
    0,   0,   0,   0,   0,   0,   'Q', 'W', 'E', 'R',  // 10..19
    'T', 'Y', 'U', 'I', 'O', 'P', 0,   0,   0,   0,    // 20..29
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 0,    // 30..39
    0,   0,   0,   0,   'Z', 'X', 'C', 'V', 'B', 'N',  // 40..49
    'M',                                               // 50
};

namespace {
constexpr char Bs = 8, Cr = 13, Lf = 10, Esc = 27;
constexpr int ChatWrapColumn = 75;

PString Repeat(char c, int n) {
  PString s;
  for (int i = 0; i < n; i++) s += c;
  return s;
}

// A hot-key line of the help box: the key in light cyan, its meaning in grey.
void HelpLine(const PString& key, const PString& text) {
  LocalTextColor(11);
  ConsoleWrite(key);
  LocalTextColor(7);
  ConsoleWriteLn(text);
}
}  // namespace

void HelpScreen() {
  DoorWriteLn();
  SaveScreen();
  DoorWriteLn("Sysop using system, please stand-by....");
  DoorSetColor(7, 0);
  ClrScr();
  uint8_t fore = LocalFore, back = LocalBack;
  LocalTextColor(14);
  ConsoleWriteLn(PString('\xDA') + Repeat('\xC4', 28) + '\xBF');
  ConsoleWriteLn(PString('\xB3') + " Quorvane Hot-Key Help Info " + '\xB3');
  ConsoleWriteLn(PString('\xC0') + Repeat('\xC4', 28) + '\xD9');
  ConsoleWriteLn();
  HelpLine("PAGE-UP: ", "Time limit + 2");
  HelpLine("PAGE-DWN: ", "Time limit - 2");
  for (int i = 0; i < 26; i++) {
    if (HotKeyTexts[i].Empty()) continue;
    HelpLine(PString("ALT-") + static_cast<char>('A' + i) + ":  ", HotKeyTexts[i]);
  }
  GotoXY(1, 20);
  LocalTextColor(10);
  ConsoleWrite("- Any key to continue -");
  // The sysop's keyboard only; an extended key leaves its scan code waiting.
  ReadKey();
  LocalFore = fore;
  LocalBack = back;
  DoorWriteLn("Sysop Finished..");
  RestoreScreen();
}

void ChatMode() {
  SaveScreen();
  DoorClrScr(1);
  DoorWriteLn();
  DoorTextColor(12);
  DoorWriteLn("Chat mode enabled. ESC exits.");
  DoorTextColor(9);
  DoorWriteLn("Hello, " + DoorSession.UserFirstName);
  bool lastSide = false;  // the sysop
  // wrapColumn is the column just after the last typed space, 0 at the start and after Enter; word
  // holds what was typed since.
  int wrapColumn = 0;
  PString word;
  char ch;
  do {
    DoorReadKey(ch);
    if (LastKeyRemote != lastSide) {
      DoorTextColor(LastKeyRemote ? 14 : 9);
      lastSide = LastKeyRemote;
    }
    DoorWrite(PString(ch));
    if (ch == Bs) {
      // The echoed backspace only moved the cursor, so a space blanks the character and a second
      // backspace returns to its place.
      DoorWrite(PString(" ") + Bs);
      if (!word.Empty()) word.Truncate(word.Length() - 1);
    } else if (ch == Cr) {
      DoorWrite(PString(Lf));
      wrapColumn = 0;
      word = PString();
    } else if (ch == ' ') {
      wrapColumn = WhereX();
      word = PString();
    } else {
      word += ch;
    }
    if (WhereX() > ChatWrapColumn) {
      // The unfinished word moves to the next line. With wrapColumn 70 and a six-letter word the
      // cursor stands at 76; six erasing steps take it back to 70 before the word is written
      // again. Without a space to break at, the line simply ends here.
      if (wrapColumn != 0) {
        while (WhereX() > wrapColumn) DoorWrite(PString(Bs) + " " + Bs);
        DoorWriteLn();
        DoorWrite(word);
      } else {
        DoorWriteLn();
      }
    }
  } while (ch != Esc);
  DoorWriteLn("  Chat mode ended ...");
  DoorTextColor(DoorSession.DefaultFore);
  RestoreScreen();
}

// DosShell closes the port and opens it again, so one message is sent before it and the other
// after it.
void DropToDos() {
  SaveScreen();
  DoorWriteLn();
  DoorWriteLn("Sysop dropping to Dos, please stand-by....");
  DosShell();
  DoorWriteLn("Sysop Has returned....");
  RestoreScreen();
}

void DosShell() {
  DoorSessionRecord& s = DoorSession;
  LocalTextColor(15);
  if (!s.LocalMode) SerialCloseAll();
  // A host path, as long as the host allows.
  std::string comspec = GetEnvWhole("COMSPEC", true);
  uint16_t error;
  SwapPreferEms = true;
  if (!SwapPrepare(HeapPtr, "SWAP.$$$")) {
    ConsoleWriteLn("Unable to allocate swap space");
    ExecPlain(comspec, "/C CLS.EXE");
    ExecPlain(comspec, "");
    error = LastDosError;
  } else {
    ClrScr();
    ConsoleWriteLn("Allocated " + IntText(SwapByteCount) + " bytes " + SwapKindNames[SwapInEms]);
    ConsoleWriteLn("Type EXIT to Return to " + ProgramName);
    Delay(2000);
    // No vector of the door leads into the image here: the serial driver
    // gave its own back when the port closed, and INT 29h is hooked only
    // while an archiver runs.
    SwapRun(comspec, "/C CLS.EXE");
    error = 0;
    if (!ConsoleLost()) {
      LocalTextColor(14);
      LocalTextBackground(1);
      ConsoleWrite(Repeat(' ', 40 - ProgramName.Length()) + ProgramName + Repeat(' ', 40));
      error = SwapRun(comspec, "");
    }
    SwapRelease();
    LocalTextColor(15);
    LocalTextBackground(0);
    ClrScr();
  }
  if (s.StartDirectory.Length() >= 2 && s.StartDirectory[1] == ':')
    DosSetDrive(static_cast<uint8_t>(UpCaseChar(s.StartDirectory[0]) - 'A'));
  DosChDir(s.StartDirectory);
  // The line comes back before an error is shown, so that the caller's
  // screen is cleared with the sysop's.
  if (!s.LocalMode) SerialOpen(s.ComPort);
  // A sysop whose terminal went while the shell ran ends the session here,
  // with the line back and the swap space given up.
  ConsoleLostCheck();
  if (error != 0) {
    DoorClrScr(1);
    ConsoleWriteLn("DOSERROR# " + IntText(error));
  }
}

void ResetHotKeys() {
  for (int i = 0; i < 26; i++) {
    HotKeyHandlers[i] = nullptr;
    HotKeyTexts[i] = PString();
  }
}

void InstallHotKeys() {
  ResetHotKeys();
  HotKeyHandlers['C' - 'A'] = ChatMode;
  HotKeyTexts['C' - 'A'] = "Forced Chat";
  HotKeyHandlers['D' - 'A'] = DropToDos;
  HotKeyTexts['D' - 'A'] = "Drop To Dos";
  HotKeyHandlers['H' - 'A'] = HelpScreen;
  HotKeyTexts['H' - 'A'] = "Help";
}

// Codes above 50, such as the Page keys, are left for the caller of this function. Scan 35 gives
// H, entry 7, and runs HelpScreen; a letter without a handler leaves scan as it was.
void DispatchHotKey(uint8_t& scan) {
  if (scan > 50) return;
  char letter = AltScanLetters[scan];
  if (letter && HotKeyHandlers[letter - 'A']) {
    HotKeyHandlers[letter - 'A']();
    scan = 0;
  }
}
