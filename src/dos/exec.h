// Running another program while the door stays in memory, with the child's
// console output kept on the local console.
#pragma once
#include <cstdint>
#include <string_view>

#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/pstring.h"

// DOS error code of the last program start (0 = it was started).
extern uint16_t LastDosError;
// The INT 29h vector found when the hook went in.
extern FarPtr SavedConsoleOutputVector;
// The character the hook is writing.
extern uint8_t ConsoleOutputChar;

// Called about ten times a second while a redirected child runs, so the
// session can end the child (DosEndChild) and itself when its caller is
// gone. Null: nothing is watched.
extern void (*ExecWatch)();
// Called with each whole line (without its line end) a redirected child
// writes to the console, so a caller can hear what the child said. Null:
// nobody listens.
extern void (*ExecLineHeard)(const PString& line);

// Shrinks the door's memory block to its heap top, routes the child's console
// output to the local console, runs the program, and puts both back.
//
// Every program the door starts is a host program, which takes its path and
// its tail whole: the 79 and 126 characters of DOS load-and-execute bound
// only what a DOS program would be handed.
void ExecRedirected(std::string_view programPath, std::string_view commandTail);
// DOS load-and-execute alone, without the hook: the program gets the
// sysop's terminal when the console is one (the sysop's shell); otherwise
// it has no input and its output goes through INT 29h like any other.
void ExecPlain(std::string_view programPath, std::string_view commandTail);
void ResizeProgramBlock(FarPtr newEnd);
void HookConsoleOutput();
void UnhookConsoleOutput();
void ConsoleOutputHook(Regs& r);

void ResetExec();
