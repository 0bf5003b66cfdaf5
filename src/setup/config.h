// The door kit's configuration file and command-line switches.
#pragma once
#include "pc/pstring.h"

using ConfigHookProc = void (*)();
extern ConfigHookProc ConfigHook;
extern PString ConfigKeyWord;    // at most 80
extern PString ConfigValueWord;  // at most 80
extern PString ConfigValueRest;  // at most 80

void ReadDoorConfig(const PString& fileName);
void ResetDoorConfig();
