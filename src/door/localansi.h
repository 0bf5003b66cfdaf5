// A small ANSI interpreter for the local console.
#pragma once
#include "pc/crt.h"
#include "pc/pstring.h"

// Text through the interpreter: it acts on a sequence and on FF, tab and
// ESC; the rest goes to the console as it is.
void LocalAnsiWrite(const PString& s);
void LocalAnsiReset();
// Every field back to its start value (program start).
void ResetLocalAnsiState();
