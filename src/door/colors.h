// Colour changes on both sides; the caller gets the shortest ANSI sequence
// from the colour its terminal shows now, and nothing when nothing changes.
#pragma once
#include <cstdint>

void DoorTextColor(uint8_t fore);
void DoorTextBackground(uint8_t back);
void DoorSetColor(uint8_t fore, uint8_t back);
