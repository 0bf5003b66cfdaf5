// A small ANSI interpreter for the local console.
#pragma once
#include "pc/crt.h"
#include "pc/pstring.h"

void LocalAnsiWrite(const PString& s);
// One character. The interpreter acts on a sequence and on FF, tab and ESC;
// the rest, the bulk of any file and its line ends, goes straight to the
// console.
// The characters from here on pass untested: a space, none inside a sequence.
extern uint16_t LocalAnsiPlainFrom;
constexpr uint16_t LocalAnsiInSequence = 0x100;
inline bool LocalAnsiActsOn(uint8_t ch) {
  constexpr uint32_t Acted = 1u << 9 | 1u << 12 | 1u << 27;
  if (LocalAnsiPlainFrom < ' ') __builtin_unreachable();  // no control passes untested
  if (ch >= LocalAnsiPlainFrom) [[likely]]
    return false;
  return LocalAnsiPlainFrom == LocalAnsiInSequence || (Acted >> ch & 1);
}
// Outside any sequence: text and line ends pass untested.
inline bool LocalAnsiInText() { return LocalAnsiPlainFrom == ' '; }
void LocalAnsiInterpret(char c);
inline void LocalAnsiWriteChar(char c) {
  if (!LocalAnsiActsOn(static_cast<uint8_t>(c))) [[likely]]
    ConsoleWriteChar(static_cast<uint8_t>(c));
  else
    LocalAnsiInterpret(c);
}
void LocalAnsiReset();
// Every field back to its start value (program start).
void ResetLocalAnsiState();
