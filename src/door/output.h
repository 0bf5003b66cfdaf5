// Door text and key operations: every line the door shows and every key it
// reads passes through here, to and from both sides.
#pragma once
#include <cstdint>

#include "pc/pstring.h"
#include "pc/textfile.h"

constexpr char AnsiEsc = 27;  // starts every ANSI sequence

enum class IdleMethodKind : uint8_t { None, DesqviewPause, ReleaseTimeSlice };

extern bool LastKeyRemote;
extern uint8_t LocalFore;
extern uint8_t LocalBack;
extern IdleMethodKind IdleMethod;
extern PString ProgramName;  // at most 60
extern TextRec DoorOutput;

void SendRemote(const PString& s);
// A text of one character, the pager's every write, takes the short way.
void DoorWriteText(const PString& s);
void DoorWriteChar(char c);
inline void DoorWrite(const PString& s) {
  if (s.Length() == 1)
    DoorWriteChar(s[0]);
  else
    DoorWriteText(s);
}
void DoorWriteLn(const PString& s);
inline void DoorWriteLn() { DoorWriteLn(PString()); }
void DoorClrScr(uint8_t alsoLocal);
void DoorClrEol();
void DoorGotoXY(uint8_t x, uint8_t y);
void LocalTextColor(uint8_t c);
void LocalTextBackground(uint8_t c);
bool DoorKeyPressed();
bool TakeRemoteChar(char& ch);
void DoorReadKey(char& key);
void DoorReadKeyPrintable(char& key);
void DoorReadLine(PString& line, int maxLen, bool showField);
void TakeStackedCommand(PString& cmd);
PString NumberText(int16_t n);
void DoorOpenPort();
void DoorClosePort();
void GiveTime();

// The multitasker detection, once at program start.
void DetectMultitasker();
// Sets up DoorOutput and opens it for writing.
void DoorOutputSetup();
void ResetDoorOutput();
