// Shared ground of the fuzz harnesses: a fresh PC for every input, program
// ends caught in-process, and a scratch directory for the files a reader opens.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fakes.h"
#include "pc/pstring.h"

// Resets the PC and every record, with the fake host ends; the current
// directory is the scratch directory again. An end of the program from here
// on unwinds to RunUntilHalt.
void FuzzReset();

// Runs body; an end of the program inside it (Halt, after the exit handlers
// the door installed) comes back here. True when the program would have ended;
// ExitCode then holds its code.
bool RunUntilHalt(const std::function<void()>& body);

// The scratch directory (made once, removed when the harness ends) and a file
// in it holding bytes; the file's host path is returned.
const std::string& ScratchDir();
std::string ScratchFile(const std::string& name, std::string_view bytes);

// A property of the reader does not hold: says what and aborts, so libFuzzer
// keeps the input.
[[noreturn]] void FuzzFail(const char* what);
inline void FuzzCheck(bool ok, const char* what) {
  if (!ok) FuzzFail(what);
}

// No ASCII letter in lower case.
bool UpperCase(const PString& s);

// A caller's line that drops its carrier once the caller has sent everything:
// a wait for a key that would never come ends the session instead.
struct ScriptedCallerLine : MemoryLine {
  bool Carrier() override { return !in.empty() || !timed.empty(); }
};
extern ScriptedCallerLine* CallerLine;
// Serves CallerLine as every COM port from now on (after FuzzReset).
void UseScriptedCaller(std::string_view bytes);
