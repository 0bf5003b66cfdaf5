// The expanded-memory manager: INT 67h and its device EMMXXXX0, a page frame
// of four 16 KiB pages in the PC's memory, logical pages in host memory.
#pragma once
#include <cstdint>

constexpr uint16_t EmsFrameSegment = 0xD000;
constexpr uint16_t EmsPageBytes = 16384;
constexpr uint16_t EmsTotalPages = 512;  // 8 MiB

// Status codes in AH.
constexpr uint8_t EmsOk = 0x00, EmsBadHandle = 0x83, EmsBadFunction = 0x84, EmsNoHandles = 0x85,
                  EmsTooManyTotal = 0x87, EmsTooManyFree = 0x88, EmsBadLogical = 0x8A,
                  EmsBadPhysical = 0x8B, EmsMapSaved = 0x8D, EmsNoSavedMap = 0x8E;

// Puts the manager behind INT 67h with every page free, unless
// ZIPGLASS_EMS=off leaves the PC without expanded memory.
void EmsReset();
// Pages not allocated to any handle.
uint16_t EmsFreePages();
