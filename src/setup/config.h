// The door kit's configuration file and command-line switches.
#pragma once
#include "pc/pstring.h"

using ConfigHookProc = void (*)();
extern ConfigHookProc ConfigHook;
extern PString ConfigKeyWord;    // at most 80
extern PString ConfigValueWord;  // at most 80
extern PString ConfigValueRest;  // at most 80

// Reads the configuration file (or "exdx.ctl" when it cannot be opened), then
// applies the door's command-line switches. A missing configuration or an
// invalid parameter ends the program.
void ReadDoorConfig(const PString& fileName);
void ResetDoorConfig();

// Word splitting of a configuration line: word n (1 to 3) in upper case,
// everything after the first word (case kept, outer spaces removed), and the
// number of words (0 for an empty or comment line).
PString ConfigWord(const PString& line, int n);
PString ConfigRest(const PString& line);
int ConfigWordCount(const PString& line);

// The exit code of a door that cannot find its configuration.
constexpr int MissingConfigExitCode = 1;
