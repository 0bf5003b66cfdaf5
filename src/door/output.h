// Door text and key operations: every line the door shows and every key it
// reads passes through here, to and from both sides.
#pragma once
#include <cstdint>

#include "comm/serial.h"
#include "door/localansi.h"
#include "door/session.h"
#include "pc/crt.h"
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
void DoorWrite(const PString& s);
void DoorWriteLn(const PString& s);
inline void DoorWriteLn() { DoorWriteLn(PString()); }
void DoorClrScr(uint8_t alsoLocal);
void DoorClrEol();
void DoorGotoXY(uint8_t x, uint8_t y);
void LocalTextColor(uint8_t c);
void LocalTextBackground(uint8_t c);
// A key from either side waits to be read, or typed ahead.
bool DoorKeyPressed();
bool TakeRemoteChar(char& ch);
PString NumberText(int16_t n);
void DoorOpenPort();
void DoorClosePort();
void GiveTime();

// The multitasker detection, once at program start.
void DetectMultitasker();
// Sets up DoorOutput and opens it for writing.
void DoorOutputSetup();
void ResetDoorOutput();

// The caller's byte read off the line ahead of the key it is, -1 when none:
// a key test takes the bytes a key read would drop (the LF after a CR).
extern int CallerHeldByte;
bool HoldCallerByte();  // reads on until a key is held; false when none came
