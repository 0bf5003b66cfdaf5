// The viewer's command line and its main block.
#pragma once
#include "pc/pstring.h"

extern PString JoinedCommandLine;
extern PString ConfigFileName;
extern PString ViewFileName;
extern PString UnpackDirectory;
extern PString SavedDirectory;

bool SwitchPresent(const PString& word);
PString SwitchValue(const PString& sw);
[[noreturn]] void ShowUsage();
void CheckRequiredSwitches();

// Runs once at program start, before the identification report.
void CommandLineStartup();
// The main block; ends the program.
[[noreturn]] void ViewerMain();
void ResetCommandLine();
