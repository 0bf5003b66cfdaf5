// What of a text file may reach the caller's terminal, byte by byte. Text,
// controls and escape sequences pass as they are (ANSI screens and music,
// SO included), and bytes 80h to FFh are code page 437 characters. Two kinds
// are removed whole, since a file may come from an uploader's archive:
// - terminal strings (OSC, DCS, PM, APC, SOS: ESC ] P ^ _ X), from their
//   introducer through BEL, ESC \ or the end of the line; they would carry
//   text into the caller's terminal (titles, clipboard, key definitions);
// - requests that make a terminal answer (CSI sequences ending in n, c, t or
//   x, and ESC Z), whose answer would arrive as the caller's keys.
// A sequence is held until its end decides it; one the file leaves
// unfinished is never sent.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

struct PagerFilterState {
  uint8_t mode = 0;  // 0 text; the rest is the filter's own
  PString held;      // the escape sequence read so far
};

// The bytes to send for the next byte ch of the file.
PString PagerFilter(PagerFilterState& state, char ch);
