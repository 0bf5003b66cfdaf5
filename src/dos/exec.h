// Running another program while the door stays in memory, with the child's
// console output kept on the local console.
#pragma once
#include <cstdint>

#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/pstring.h"

// DOS error code of the last program start (0 = it was started).
extern uint16_t LastDosError;
// The INT 29h vector found when the hook went in.
extern FarPtr SavedConsoleOutputVector;
// The character the hook is writing.
extern uint8_t ConsoleOutputChar;

// Shrinks the door's memory block to its heap top, routes the child's console
// output to the local console, runs the program, and puts both back.
void ExecRedirected(const PString& programPath, const PString& commandTail);
// DOS load-and-execute alone, without the hook: the program gets the
// sysop's terminal when the console is one (the sysop's shell); otherwise
// it has no input and its output goes through INT 29h like any other.
void ExecPlain(const PString& programPath, const PString& commandTail);
void ResizeProgramBlock(FarPtr newEnd);
void HookConsoleOutput();
void UnhookConsoleOutput();
void ConsoleOutputHook(Regs& r);

void ResetExec();
