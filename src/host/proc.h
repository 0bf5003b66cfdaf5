// Load-and-execute on Linux: a DOS program path and command tail become a
// host program and its arguments, never a shell command line.
#pragma once
#include <string>
#include <vector>

#include "pc/hostif.h"

// The process's environment and path, and load-and-execute (pc/hostif.h's
// HostProcesses): a captured child has /dev/null as its input and leads a
// process group of its own, so it can be ended with everything it started;
// its output and errors pass to the PC.
// An interactive one gets the console's terminal, or is captured when the
// console has none, so it can never end up on the caller's line. One
// process-wide instance.
HostProcesses* HostRealProcesses();

// What the last program start did, for tests and the curious.
extern std::string LastExecHostPath;           // "" when nothing was started
extern std::vector<std::string> LastExecArgs;  // arguments after argv[0]
extern int LastExecExitCode;                   // -1 when not started or killed

// A descriptor that becomes readable when process pid ends; -1 where the
// kernel has none.
int OpenPidFd(pid_t pid);

// Kills (SIGKILL) every process of the session sid: what is left on a
// terminal lent to a program once that terminal is hung up.
void KillSession(int sid);
