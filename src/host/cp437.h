// Code page 437 and UTF-8: the one table the sysop's console and a UTF-8
// caller's line both use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Code page 437 as UTF-8 (0x00 as a blank, 0x01..0x1F and 0x7F as their glyphs).
const char* Cp437ToUtf8(uint8_t ch);
// The CP437 code of a Unicode character, or -1 when the code page has none.
int UnicodeToCp437(uint32_t cp);

// Bytes for a UTF-8 terminal: control codes (and so every escape sequence)
// pass unchanged, everything else becomes its glyph.
void AppendCallerUtf8(uint8_t ch, std::string& out);

// UTF-8 from a caller's terminal to code page 437, a byte at a time. A
// character the code page has no form for, and a broken sequence, become "?".
struct Utf8ToCp437 {
  uint32_t cp = 0;
  uint8_t need = 0;  // continuation bytes still to come
  // Appends what the byte completes (nothing, one or two characters).
  void Feed(uint8_t b, std::string& out);
};
