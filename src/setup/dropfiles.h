// The drop-file dispatcher: the reader for the board type, or the local
// logon, then the caller fields brought into the shape the door expects.
#pragma once
#include <cstdint>

void ReadDropFile(uint8_t bbsType);
