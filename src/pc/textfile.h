// Buffered text files whose device operations a module can supply.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

// The layer sets Input, Output or Append before it calls the open operation;
// the device turns Append into Output once the file is open.
enum class TextMode : uint8_t { Closed, Input, Output, Append };

struct TextRec;
using TextFunc = uint16_t (*)(TextRec&);  // returns a DOS error code

struct TextRec {
  int32_t handle = -1;
  TextMode mode = TextMode::Closed;
  uint16_t bufSize = 128;
  uint16_t bufPos = 0;  // next character to take (input) or characters waiting (output)
  uint16_t bufEnd = 0;  // characters in the buffer (input)
  PString name;
  TextFunc openFunc = nullptr;   // open: sets mode, installs the others
  TextFunc inOutFunc = nullptr;  // fill (input) or empty (output) the buffer
  TextFunc flushFunc = nullptr;  // after each write call
  TextFunc closeFunc = nullptr;
  uint32_t appendBase = 0;
  bool sawCtrlZ = false;
  void* user = nullptr;
  // bufSize of it is in use; a disk file read takes the whole of it.
  char buffer[4096];
};

// Binds t to the DOS file name (the DOS device: handles opened with
// FileOpenMode, or created when writing).
void AssignText(TextRec& t, const PString& name);
// Open for reading / create for writing / open for appending (created when
// missing). Return DOS error codes (the I/O result).
uint16_t ResetText(TextRec& t);
uint16_t RewriteText(TextRec& t);
uint16_t AppendText(TextRec& t);
uint16_t CloseText(TextRec& t);
// Reading: a line ends at CR LF, LF or CR; ^Z ends the file. Lines longer
// than 255 characters are cut (the rest is skipped).
uint16_t ReadLnText(TextRec& t, PString& line);
uint16_t ReadCharText(TextRec& t, char& ch);  // at end of file ch = ^Z
bool EofText(TextRec& t);
uint16_t WriteText(TextRec& t, const PString& s);
uint16_t WriteLnText(TextRec& t, const PString& s);  // s then CR LF

// The open mode that file opens use, process-wide; starts at 2.
extern uint8_t FileOpenMode;
