// The PC's 1 MiB of conventional memory, addressed by segment:offset.
#pragma once
#include <cstdint>

struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;
};
inline bool operator==(FarPtr a, FarPtr b) { return a.seg == b.seg && a.off == b.off; }
inline bool operator!=(FarPtr a, FarPtr b) { return !(a == b); }

constexpr uint32_t MemorySize = 1u << 20;
extern uint8_t Memory[MemorySize];

inline uint32_t Linear(FarPtr p) {
  return (static_cast<uint32_t>(p.seg) * 16u + p.off) & (MemorySize - 1);
}
inline uint8_t* MemAt(uint16_t seg, uint16_t off) { return &Memory[Linear({seg, off})]; }
inline uint8_t* MemAt(FarPtr p) { return &Memory[Linear(p)]; }
// The far pointer with the same address and an offset of 0..15.
inline FarPtr Normalize(FarPtr p) {
  uint32_t l = Linear(p);
  return {static_cast<uint16_t>(l >> 4), static_cast<uint16_t>(l & 15)};
}

// The program's memory: PSP at PspSegment, its block runs to the end of
// conventional memory (A000h) as DOS hands it to a freshly loaded program.
// Above the PSP lies the resident part (the swapping shell's resident
// routine and its workspace), then SwapBoundary, then the rest of the code,
// the data and the stack, and at the top of the block the heap.
extern uint16_t PspSegment;
extern uint16_t EnvSegment;
extern FarPtr HeapOrg;        // start of the heap
extern FarPtr HeapPtr;        // current top: the highest address in use
extern FarPtr HeapEnd;        // upper limit as the allocator sees it
extern FarPtr SwapBoundary;   // start of what the swapping shell moves out
extern FarPtr SwapWorkspace;  // the resident routine's data, below SwapBoundary
// It holds a host path whole (4096 bytes, as the host allows) for the shell.
constexpr uint16_t SwapWorkspaceBytes = 4608;
// The program's stack: the top of the image, just below the heap. A call
// that hands DOS a block of its own (load and execute) builds it there.
extern FarPtr StackBottom;
constexpr uint32_t StackBytes = 0x8000;
constexpr uint16_t TopOfMemory = 0xA000;  // end of conventional memory

// Takes size bytes from the heap; a nil pointer (0:0) when it is full.
FarPtr HeapAlloc(uint32_t size);
// Gives back the block that ends at the heap top; other blocks are kept
// (the door never frees in the middle of the heap for long).
void HeapFree(FarPtr p, uint32_t size);

// DOS memory blocks (function 48h/49h/4Ah semantics); return DOS codes.
uint16_t DosResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t* maxAvail = nullptr);
uint16_t DosBlockSize(uint16_t segment);  // paragraphs of the block at segment
// Allocates a block in the free memory above the program's block (function
// 48h); a block left there keeps the program's block from growing back.
uint16_t DosAllocBlock(uint16_t paragraphs, uint16_t& segment);
// A program being loaded takes the free memory above the program's block:
// whatever the door left there is gone.
void DosLoadIntoFreeMemory();

// Clears memory and lays out PSP, environment and heap afresh.
void MemoryReset();
