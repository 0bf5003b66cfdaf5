// Load-and-execute on Linux: a DOS program path and command tail become a
// host program and its arguments, never a shell command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/pstring.h"

// How a started program meets the consoles.
enum class ExecConsole : uint8_t {
  // Standard input is /dev/null; standard output and error are captured and
  // every byte goes through the PC's INT 29h vector. The caller's line never
  // sees the child.
  Captured,
  // The sysop's terminal, handed over for the child's run (the sysop's
  // shell). Without a terminal console this falls back to Captured, so an
  // interactive program can never end up on the caller's line.
  Interactive,
};

// Starts the program named by the DOS path programPath with the command tail
// split at blanks and tabs into its arguments, gives it the PC's environment,
// and waits for it to end. Returns a DOS code: 0 started, 2 no such program,
// 3 a directory of the path is missing, 5 not a runnable file, 8 the host
// could not start it, 11 the file is not a program the host can run.
uint16_t DosExec(const PString& programPath, const PString& commandTail,
                 ExecConsole how = ExecConsole::Captured);

// The command tail as the arguments the child gets.
std::vector<std::string> SplitCommandTail(const PString& commandTail);

// What the last DosExec did, for tests and the curious.
extern std::string LastExecHostPath;          // "" when nothing was started
extern std::vector<std::string> LastExecArgs;  // arguments after argv[0]
extern int LastExecExitCode;                  // -1 when not started or killed

void ResetProc();
