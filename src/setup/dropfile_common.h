// Reading rules shared by the drop-file readers, the configuration reader and
// the local logon: numbers, names, and drop files read line by line.
#pragma once
#include <cstdint>

#include "pc/pstring.h"
#include "pc/textfile.h"

// A decimal integer (leading spaces skipped, optional sign) or a hexadecimal
// one after "$"; anything else, trailing spaces included, or a value outside
// 32 bits gives 0.
int32_t ReadNumber(const PString& text);
// Numbers stored in 16-bit fields are held at the field's limits rather than
// wrapped into a different value.
int16_t ClampToInt16(int32_t n);
uint16_t ClampToWord(int32_t n);

// First name: the characters before the first space; last name: every later
// character that is not a space. With nulIsSpace a NUL counts as a space;
// only the first limit characters are looked at. Both are cut to 30.
void SplitName(const PString& line, PString& first, PString& last, bool nulIsSpace = false,
               int limit = 255);

// DropFilePath followed by the file name.
PString DropFileName(const char* name);

// Opens the drop file DropFilePath + name, reads its first count lines into
// lines[1..count] (lines past the end read as empty) and closes it. A file
// that cannot be opened ends the program with message.
void ReadDropLines(const char* name, const PString& message, PString* lines, int count);
// The character at a 1-based position of a line read as a number; 0 when the
// line is shorter.
int32_t DigitAt(const PString& line, int position);

// A text drop file read from its first line; lines past the end read as empty.
struct DropText {
  TextRec file;
  bool open = false;
};
bool DropTextOpen(DropText& d, const PString& path);
PString DropTextLine(DropText& d);
void DropTextClose(DropText& d);
