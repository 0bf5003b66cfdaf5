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
// Scrolls of a window as wide as the screen are owed: the window's newest
// rows wait in a ring, and the rows above them move once, when anything
// looks at the screen (BiosSettle, TextScreen) rather than at every line
// feed. The console's own writes take their cells from BiosCell.
void BiosSettle();
// The 80 x 25 text screen: character and attribute for each cell, row by
// row, in the memory the adapter uses (B000h mono, B800h colour).
uint8_t* TextScreen();
// Where the cell at col, row (0-based) is written now, scrolls owed or not.
uint8_t* BiosCell(int col, int row);
// Scrolls rows top..bottom of the whole width up one line, the new bottom row
// blank in attr, as INT 10h does; owed until anything looks. Returns where
// the new bottom row's cells are written now (BiosCell of its column 0).
uint8_t* BiosScrollUpLater(uint8_t attr, int top, int bottom);
uint8_t BiosVideoMode();
void BiosSetVideoMode(uint8_t mode);  // clears the screen, homes the cursor
// Counts every change of the text memory or cursor, so a renderer can skip
// screens that did not change.
extern uint32_t ScreenGeneration;
inline void ScreenTouched() { ScreenGeneration++; }
// Cursor, 0-based column and row of the whole screen; use the two calls.
extern uint8_t BiosCursorCol, BiosCursorRow;
// The PC console's run: the cells from ConsoleRunCell up to ConsoleRunEnd it
// may write, one step right each, with no look at the window. Whatever else
// moves the cursor or changes the screen's layout ends the run, and both
// are null then; a run written up to its end still holds the cursor's cell.
extern uint8_t* ConsoleRunCell;
extern uint8_t* ConsoleRunEnd;
inline void ConsoleRunStop() { ConsoleRunEnd = ConsoleRunCell = nullptr; }
inline void BiosGetCursor(uint8_t& col, uint8_t& row) {
  col = BiosCursorCol;
  row = BiosCursorRow;
}
inline void BiosSetCursor(uint8_t col, uint8_t row) {
  if (col >= ScreenColumns) col = ScreenColumns - 1;
  if (row >= ScreenRowsMax) row = ScreenRowsMax - 1;
  if (col != BiosCursorCol || row != BiosCursorRow) {
    ConsoleRunStop();
    BiosCursorCol = col;
    BiosCursorRow = row;
    ScreenTouched();
  }
}
// The INT 10h vector still leads to this video BIOS (nothing hooked it).
bool VideoBiosInPlace();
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
