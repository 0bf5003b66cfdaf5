// The viewer's command line and its main block.
#pragma once
#include <string>

#include "pc/pstring.h"

// Every parameter, each followed by a blank: host arguments, kept whole.
extern std::string JoinedCommandLine;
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
