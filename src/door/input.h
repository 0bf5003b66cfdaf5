// The door's key reads: every key the program reads comes through here,
// from the key wait, with cursor keys and stacked commands taken apart.
#pragma once
#include "pc/pstring.h"

void DoorReadKey(char& key);
void DoorReadKeyPrintable(char& key);
void DoorReadLine(PString& line, int maxLen, bool showField);
void TakeStackedCommand(PString& cmd);
