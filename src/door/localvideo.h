// Adapter queries, cursor shape and the screen-save buffer.
#pragma once
#include <cstdint>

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
