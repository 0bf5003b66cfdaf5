#include "door/input.h"

#include "door/colors.h"
#include "door/keywait.h"
#include "door/output.h"
#include "door/session.h"
#include "pc/crt.h"

void DoorReadKey(char& key) {
  do {
    do {
      if (!DoorSession.PendingInput.Empty()) {
        key = DoorSession.PendingInput[0];
        DoorSession.PendingInput.Delete(0, 1);
        break;
      }
      key = 0;
      if (DoorSession.PushedBackKey != 0) {
        key = static_cast<char>(DoorSession.PushedBackKey);
        DoorSession.PushedBackKey = 0;
        continue;
      }
      char k1;
      WaitForKey(k1);
      if (k1 == 14) {
        k1 = 1;
        DoorSession.PendingInput = DoorSession.LastInput;
      }
      // Gives the rest of a cursor key's escape sequence time to arrive;
      // no other key waits, so typed-ahead keys are read at once.
      if (k1 == AnsiEsc) Delay(20);
      if (k1 == AnsiEsc && DoorKeyPressed()) {
        char k2;
        WaitForKey(k2);
        if (k2 == '[') {
          WaitForKey(k2);
          if (k2 >= '1' && k2 <= '9' && DoorKeyPressed()) WaitForKey(k2);
          switch (k2) {
            case 'A':
              key = 5;
              break;
            case 'B':
              key = 24;
              break;
            case 'C':
              key = 4;
              break;
            case 'D':
              key = 19;
              break;
            default:
              key = 0;
              break;
          }
        } else {
          key = AnsiEsc;
          DoorSession.PushedBackKey = static_cast<uint8_t>(k2);
        }
      } else {
        key = k1;
      }
    } while (key == 0);
  } while (key == 1);
}

void DoorReadKeyPrintable(char& key) {
  DoorReadKey(key);
  uint8_t k = static_cast<uint8_t>(key);
  if (!(k == 8 || k == 9 || k == 13 || (k >= 32 && k <= 126))) key = '.';
}

void TakeStackedCommand(PString& cmd) {
  cmd = PString();
  PString& stack = DoorSession.StackedCommands;
  if (stack.Empty()) return;
  int p = Pos(PString(";"), stack);
  if (p == 0) {
    cmd = stack;
    stack = PString();
  } else {
    cmd = Copy(stack, 1, p - 1);
    stack = Copy(stack, p + 1, 255);
  }
}

void DoorReadLine(PString& line, int maxLen, bool showField) {
  uint8_t savedFore = DoorSession.CurrentFore;
  uint8_t savedBack = DoorSession.CurrentBack;
  TakeStackedCommand(line);
  if (!line.Empty()) {
    DoorTextColor(15);
    line = LastChars(line, maxLen);
    DoorWrite(line);
    DoorTextColor(savedFore);
    return;
  }
  if (!DoorSession.AnsiCapable) showField = false;
  int fieldStart = 0;
  if (showField) {
    DoorTextColor(0);
    DoorTextBackground(7);
    for (int i = 0; i < maxLen; i++) DoorWrite(" ");
    for (int i = 0; i < maxLen; i++) DoorWrite("\b");
    fieldStart = WhereX();
  }
  line = PString();
  char k;
  do {
    DoorReadKeyPrintable(k);
    if (k != 8 && k != 13 && line.Length() < maxLen) {
      line += k;
      DoorWrite(PString(k));
    }
    if (line.Length() > 200) line.Delete(0, 1);
    if (k == 8 && !line.Empty()) {
      line.Truncate(line.Length() - 1);
      DoorWrite("\b");
      DoorWrite(" ");
      DoorWrite("\b");
    }
  } while (k != 13);
  if (showField) {
    DoorTextColor(15);
    DoorTextBackground(savedBack);
    while (WhereX() > fieldStart) DoorWrite("\b");
    DoorWrite(line);
    // Counted, not tested against the column: a field that runs past the
    // right edge wraps, and the column would never reach its end.
    for (int x = WhereX(); x < fieldStart + maxLen; x++) DoorWrite(" ");
    DoorTextColor(savedFore);
  }
  DoorWriteLn();
  if (Contains(line, ";")) {
    DoorSession.StackedCommands = line;
    TakeStackedCommand(line);
    line = LastChars(line, maxLen);
  }
}
