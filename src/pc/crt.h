// The PC console: the Crt-style text operations the door uses for its local
// side, over the text screen, through the BIOS or straight into text memory.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

// Write straight into text memory (set) or through the video BIOS (clear).
extern bool DirectVideo;
extern uint8_t TextAttr;
// Window, 0-based inclusive screen coordinates.
extern uint8_t WindMinX, WindMinY, WindMaxX, WindMaxY;

// 1-based screen coordinates; an invalid window is ignored. Homes the cursor.
void Window(int x1, int y1, int x2, int y2);
void ClrScr();
void ClrEol();
// Window-relative, 1-based; a position outside the window is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
// Bits 0-3 colour, any of bits 4-7 blink; the background takes bits 0-2.
void TextColor(uint8_t c);
void TextBackground(uint8_t c);

// Above 0 while the console writes text that is not a message of the
// program's own (text the caller is also sent, the status line): the
// console is told so with each character, and one that only reports
// messages leaves it out.
extern int ConsoleMirroring;

// Writes with BEL (speaker), BS (left, no erase), LF (down, scrolling in the
// window) and CR acting; text wraps at the window's right edge. Each
// character costs ConsoleCharNs; the console gets it as Text and may paint.
void ConsoleWriteChar(uint8_t ch);
void ConsoleWrite(const PString& s);
void ConsoleWriteLn(const PString& s);
inline void ConsoleWriteLn() { ConsoleWriteLn(PString()); }

// A key waits (KeyboardLook). Each call costs a BIOS call's time, as
// ReadKey does.
bool KeyPressed();
// Waits for a key; an extended key reads as 0, then its scan code.
char ReadKey();
// Line input with echo (BS edits, Enter ends), at most maxLen characters.
void ConsoleReadLn(PString& line, int maxLen);

// The sysop's console has gone (its terminal hung up).
bool ConsoleLost();
// What the program does about a lost console: called once, from the first
// wait after the loss (a program that cannot end for a while, swapped out,
// takes it away and calls ConsoleLostCheck once it can).
extern void (*ConsoleLostHandler)();
void ConsoleLostCheck();

void Delay(uint32_t ms);
void Sound(uint16_t hz);
void NoSound();
// The toolkit's two-tone beep: 800 Hz for 150 ms, then 600 Hz for 100 ms.
void TwoToneBeep();

void CrtReset();
