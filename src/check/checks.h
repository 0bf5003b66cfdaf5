// zipglass-check: a node's set-up looked at with the door's own readers
// before the first caller. Every check writes one line to standard output,
// "OK" and what it found, or "FAIL", the problem and its fix.
#pragma once
#include <string>

#include "pc/pstring.h"

// Counted by Fail; the process's exit code is 0 only when it stays 0.
extern int CheckFailures;
void Ok(const std::string& what);
void Fail(const std::string& problem, const std::string& fix);

// Runs body in a child process, since the door's readers end their program
// on a fault: a Halt inside body reports it through onHalt (given what the
// door wrote on its console) and ends the child. The child's failures are
// added to CheckFailures; with out, its output is kept there instead of
// being shown.
using HaltReport = void (*)(const std::string& consoleMessage);
extern HaltReport OnHalt;
void InChild(void (*body)(), std::string* out = nullptr);

// A DOS or host path as the door resolves it. False, with the reason in
// why, when no such directory (or file) is there or no drive holds it.
bool DoorDirectory(const PString& path, std::string& host, std::string& why);

// The PC the readers run on: waits pass at once, the console is kept.
void CheckSetUp();

// The checks, in the order main runs them. The configuration checks need a
// readable ConfigFileName (CheckConfigFile says whether it is).
bool CheckConfigFile();
void CheckDoorKeys();
void CheckEnvironment();
void CheckViewerKeys();  // the archivers, their extractors, the work directory
void CheckUnpackDirectory(const PString& dir);
void CheckDropFileAndLine();
