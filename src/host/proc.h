// Load-and-execute on Linux: a DOS program path and command tail become a
// host program and its arguments, never a shell command line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How a started program meets the consoles.
enum class ExecConsole : uint8_t {
  // Standard input is /dev/null; standard output and error are captured and
  // every byte goes through the PC's INT 29h vector. The caller's line never
  // sees the child. The child leads a process group of its own, so it can be
  // ended with everything it started.
  Captured,
  // The sysop's terminal, handed over for the child's run (the sysop's
  // shell). Without a terminal console this falls back to Captured, so an
  // interactive program can never end up on the caller's line.
  Interactive,
};

// Starts the program named by the DOS path programPath with the command tail
// split at blanks and tabs into its arguments, gives it the PC's environment,
// and waits for it to end. Path and tail are host values here and pass whole.
// Returns a DOS code: 0 started, 2 no such program, 3 a directory of the path
// is missing, 5 not a runnable file, 8 the host could not start it, 11 the
// file is not a program the host can run.
//
// While a captured program runs, watch (when given) is called about every
// ChildWatchMs; it may end the program with EndRunningChild and need not
// return.
uint16_t DosExec(std::string_view programPath, std::string_view commandTail,
                 ExecConsole how = ExecConsole::Captured, void (*watch)() = nullptr);

constexpr uint32_t ChildWatchMs = 100;

// Ends the program DosExec is waiting for and every process of its group:
// a request to stop, then, when a second has not seen them all go, a kill.
// Nothing when no program runs.
void EndRunningChild();

// The command tail as the arguments the child gets.
std::vector<std::string> SplitCommandTail(std::string_view commandTail);

// What the last DosExec did, for tests and the curious.
extern std::string LastExecHostPath;           // "" when nothing was started
extern std::vector<std::string> LastExecArgs;  // arguments after argv[0]
extern int LastExecExitCode;                   // -1 when not started or killed

void ResetProc();
