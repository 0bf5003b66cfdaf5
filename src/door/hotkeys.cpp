#include "door/hotkeys.h"

HotKeyHandler HotKeyHandlers[26];
PString HotKeyTexts[26];

namespace {
// Letters of the PC keyboard's scan codes 0..50.
char AltScanLetter(uint8_t scan) {
  static const char top[] = "QWERTYUIOP", middle[] = "ASDFGHJKL", bottom[] = "ZXCVBNM";
  if (scan >= 16 && scan <= 25) return top[scan - 16];
  if (scan >= 30 && scan <= 38) return middle[scan - 30];
  if (scan >= 44 && scan <= 50) return bottom[scan - 44];
  return 0;
}
}  // namespace

void HelpScreen() {}
void ChatMode() {}
void DropToDos() {}

void InstallHotKeys() {
  for (int i = 0; i < 26; i++) {
    HotKeyHandlers[i] = nullptr;
    HotKeyTexts[i] = PString();
  }
  HotKeyHandlers['C' - 'A'] = ChatMode;
  HotKeyTexts['C' - 'A'] = "Forced Chat";
  HotKeyHandlers['D' - 'A'] = DropToDos;
  HotKeyTexts['D' - 'A'] = "Drop To Dos";
  HotKeyHandlers['H' - 'A'] = HelpScreen;
  HotKeyTexts['H' - 'A'] = "Help";
}

void DispatchHotKey(uint8_t& scan) {
  if (scan > 50) return;
  char letter = AltScanLetter(scan);
  if (letter && HotKeyHandlers[letter - 'A']) {
    HotKeyHandlers[letter - 'A']();
    scan = 0;
  }
}
