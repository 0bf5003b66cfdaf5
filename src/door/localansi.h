// A small ANSI interpreter for the local console.
#pragma once
#include "pc/pstring.h"

void LocalAnsiWrite(const PString& s);
void LocalAnsiReset();
// Every field back to its start value (program start).
void ResetLocalAnsiState();
