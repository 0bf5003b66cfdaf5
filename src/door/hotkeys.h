// The sysop's Alt+letter hot keys.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

using HotKeyHandler = void (*)();
extern HotKeyHandler HotKeyHandlers[26];
extern PString HotKeyTexts[26];

void InstallHotKeys();
void DispatchHotKey(uint8_t& scan);
void HelpScreen();
void ChatMode();
void DropToDos();
