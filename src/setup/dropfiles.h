// The drop-file readers and their dispatcher.
#pragma once
#include <cstdint>

void ReadDropFile(uint8_t bbsType);
