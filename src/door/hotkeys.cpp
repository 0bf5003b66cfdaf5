#include "door/hotkeys.h"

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

void HelpScreen() {}
void ChatMode() {}
void DropToDos() {}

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

void DispatchHotKey(uint8_t& scan) {
  if (scan > 50) return;
  char letter = AltScanLetters[scan];
  if (letter && HotKeyHandlers[letter - 'A']) {
    HotKeyHandlers[letter - 'A']();
    scan = 0;
  }
}
