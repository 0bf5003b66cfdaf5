// A small ANSI interpreter for the local console.
#pragma once
#include "pc/crt.h"
#include "pc/pstring.h"

void LocalAnsiWrite(const PString& s);
// One character; text outside a sequence, the bulk of any file, goes
// straight to the console.
extern bool LocalAnsiInEscape;
void LocalAnsiInterpret(char c);
inline void LocalAnsiWriteChar(char c) {
  if (!LocalAnsiInEscape && static_cast<uint8_t>(c) >= ' ') [[likely]]
    ConsoleWriteChar(static_cast<uint8_t>(c));
  else
    LocalAnsiInterpret(c);
}
void LocalAnsiReset();
// Every field back to its start value (program start).
void ResetLocalAnsiState();
