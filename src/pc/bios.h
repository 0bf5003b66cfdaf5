// The BIOS: video (INT 10h), equipment list (INT 11h), keyboard (INT 16h).
#pragma once
#include <cstdint>

#include "pc/hostif.h"

// Adapter the PC answers as: a colour VGA unless a setting
// (ZIPGLASS_ADAPTER=mda, cga, vgamono or egamono; vga and ega are colour) or
// a test chooses another.
enum class Adapter : uint8_t { Mda, Cga, EgaMono, EgaColor };
void BiosSetAdapter(Adapter a);

constexpr int ScreenColumns = 80;
constexpr int ScreenRowsMax = 25;
// The 80 x 25 text screen: character and attribute for each cell, row by
// row, in the memory the adapter uses (B000h mono, B800h colour).
uint8_t* TextScreen();
uint8_t BiosVideoMode();
void BiosSetVideoMode(uint8_t mode);  // clears the screen, homes the cursor
// The cursor, 0-based column and row of the whole screen (INT 10h 02h, 03h).
void BiosGetCursor(uint8_t& col, uint8_t& row);
void BiosSetCursor(uint8_t col, uint8_t row);
// INT 10h's scroll (06h up, 07h down) of the window top..bottom, left..right
// (0-based, inclusive) by lines, the freed rows blank in attr; lines 0 or
// beyond the height blanks it all.
void BiosScroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right);
bool BiosCursorShown();    // bit 5 of the start line hides it
uint8_t BiosFontHeight();  // scan lines per character of the current font

// Keyboard queue: ASCII code and scan code of each key. An extended key has
// ASCII 0 and reads as 0, then its scan code.
void KeyboardPush(uint8_t ascii, uint8_t scan);
// Looks, takes nothing; an empty queue first asks the console for keys, as
// often as HostConsole::keyLooks says.
bool KeyboardHasKey();
// The keyboard's status (INT 16h 01h, KeyPressed): a key waits. A look that
// finds none with nothing new since the last one is a program polling, and
// the clock moves on (ClockNothingNew).
bool KeyboardLook();
uint16_t KeyboardTake();  // scan << 8 | ascii; 0 when empty
void KeyboardClear();

void BiosReset();
