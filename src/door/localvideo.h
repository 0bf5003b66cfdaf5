// Adapter queries, cursor shape and the screen-save buffer.
#pragma once
#include <cstdint>

#include "pc/memory.h"

// 80 x 25 cells of character and attribute, taken from the heap at program start.
extern FarPtr ScreenSaveBuffer;
constexpr uint32_t ScreenSaveBytes = 80 * 25 * 2;

uint8_t AdapterType();
uint16_t ScreenSegment();
uint8_t CharHeight();
void CursorOff();
void CursorOn();
void SaveScreen();
void RestoreScreen();
// Program start: takes the screen-save buffer and detects the multitasker.
void LocalVideoStartup();
void ResetLocalVideo();
