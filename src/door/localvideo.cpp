#include "door/localvideo.h"

#include "door/output.h"
#include "pc/bios.h"
#include "pc/cpu.h"

uint8_t AdapterType() { return 3; }
uint16_t ScreenSegment() { return BiosTextSegment(); }
uint8_t CharHeight() { return BiosFontHeight(); }
void CursorOff() {}
void CursorOn() {}
void SaveScreen() {}
void RestoreScreen() {}
void LocalVideoStartup() { DetectMultitasker(); }
