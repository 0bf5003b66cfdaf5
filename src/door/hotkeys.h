// The sysop's Alt+letter hot keys.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

using HotKeyHandler = void (*)();
// One entry per letter A..Z; empty entries are nullptr and empty texts.
extern HotKeyHandler HotKeyHandlers[26];
extern PString HotKeyTexts[26];
// The letter of each keyboard scan code 0..50, 0 for none.
extern const char AltScanLetters[51];

void InstallHotKeys();
void DispatchHotKey(uint8_t& scan);
void HelpScreen();
void ChatMode();
void DropToDos();
void DosShell();
// Empties both tables (program start).
void ResetHotKeys();
