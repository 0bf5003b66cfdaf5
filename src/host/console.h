// Which console the sysop gets: a terminal, lines on a pipe, or none.
#pragma once
#include <string>

#include "pc/hostif.h"

// Draws nowhere and reads no keys.
class NullConsole : public HostConsole {
 public:
  void PollKeys() override {}
  void Present(bool) override {}
};

// ZIPGLASS_CONSOLE (a terminal device) → that terminal; else with the line on
// stdio → the door's messages as lines on stderr (nowhere when stderr is the
// caller's terminal too); else stdout a terminal → it, with the door's
// messages copied to a stderr that goes elsewhere (a board's log); else the
// door's messages as lines on stdout alone. drawsOnStdio tells whether the
// console uses stdin or stdout. A ZIPGLASS_CONSOLE that is no terminal
// gives null and says why in error, when error is given.
HostConsole* MakeHostConsole(bool lineOnStdio, bool* drawsOnStdio = nullptr,
                             std::string* error = nullptr);
// A console made by MakeHostConsole gives up its terminal silently.
void ReleaseConsole(HostConsole* console);
