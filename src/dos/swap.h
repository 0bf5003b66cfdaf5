// The swapping shell: the door's memory image goes out to EMS pages or a swap
// file while another program runs in the memory set free, then comes back.
#pragma once
#include <cstdint>
#include <string_view>

#include "pc/memory.h"
#include "pc/pstring.h"

extern bool SwapPreferEms;
extern int32_t SwapByteCount;
extern uint8_t SwapInEms;  // 0 or 1, the index into SwapKindNames
extern bool SwapOnDisk;
extern const char* const SwapKindNames[2];

// Sizes the image from SwapBoundary to lastToSave and claims EMS pages or
// the swap file fileName; false when neither could be had.
bool SwapPrepare(FarPtr lastToSave, const PString& fileName);
// One swap-out, run and swap-in: 0 when the program ran, a DOS error code
// when it could not be started (3 for a path longer than the host allows),
// 1 when nothing was started (the image could not be written out or the
// block not shrunk). Ends the program at once with 255, 254 or 253 when the
// door cannot be put back. The program path is a host value (COMSPEC) and
// is passed whole.
uint16_t SwapRun(std::string_view programPath, const PString& commandTail);
// Frees the EMS pages or removes the swap file.
void SwapRelease();
// Program start: SwapRelease runs at every program end.
void InstallSwapExitHandler();

void ResetSwap();
