#include "pc/memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

uint8_t Memory[MemorySize];
uint16_t PspSegment;
uint16_t EnvSegment;
FarPtr HeapOrg;
FarPtr HeapPtr;
FarPtr HeapEnd;
FarPtr SwapBoundary;
FarPtr SwapWorkspace;
FarPtr StackBottom;

namespace {
// The program block: from the PSP to its current end (paragraphs).
uint16_t programParas;
constexpr uint16_t ProgramStart = 0x0800;  // PSP
constexpr uint16_t PspParas = 0x10;
// The resident part: the swapping shell's resident routine and its workspace.
constexpr uint16_t ResidentParas = SwapWorkspaceBytes / 16 + 0x10;
constexpr uint16_t ImageParas = 0x1000;  // the rest of code, data and stack: 64 KiB

struct Block {
  uint16_t seg, paras;
};
// Blocks allocated in the memory above the program's block.
std::vector<Block> others;

// The first paragraph that the program's block cannot grow into.
uint16_t CeilingAbove(uint16_t seg) {
  uint16_t ceiling = TopOfMemory;
  for (const Block& b : others)
    if (b.seg > seg && b.seg < ceiling) ceiling = b.seg;
  return ceiling;
}
}  // namespace

void MemoryReset() {
  // At program start the arena is still the zeroed image the loader mapped:
  // clearing it would only fault in a mebibyte of pages the door never uses.
  static bool used = false;
  if (used) std::memset(Memory, 0, sizeof Memory);
  used = true;
  EnvSegment = 0x0700;
  PspSegment = ProgramStart;
  programParas = TopOfMemory - ProgramStart;
  uint8_t* psp = MemAt(PspSegment, 0);
  psp[0] = 0xCD;  // INT 20h, as every PSP begins
  psp[1] = 0x20;
  psp[2] = static_cast<uint8_t>(TopOfMemory & 0xFF);
  psp[3] = static_cast<uint8_t>(TopOfMemory >> 8);
  psp[0x2C] = static_cast<uint8_t>(EnvSegment & 0xFF);
  psp[0x2D] = static_cast<uint8_t>(EnvSegment >> 8);
  others.clear();
  SwapWorkspace = {static_cast<uint16_t>(ProgramStart + PspParas), 0};
  SwapBoundary = {static_cast<uint16_t>(ProgramStart + PspParas + ResidentParas), 0};
  HeapOrg = {static_cast<uint16_t>(SwapBoundary.seg + ImageParas), 0};
  StackBottom = {static_cast<uint16_t>(HeapOrg.seg - StackBytes / 16), 0};
  HeapPtr = HeapOrg;
  HeapEnd = {TopOfMemory, 0};
}

FarPtr HeapAlloc(uint32_t size) {
  uint32_t top = Linear(HeapPtr);
  if (size == 0 || top + size > Linear(HeapEnd)) return {0, 0};
  FarPtr p = Normalize(HeapPtr);
  uint32_t nt = top + size;
  HeapPtr = {static_cast<uint16_t>(nt >> 4), static_cast<uint16_t>(nt & 15)};
  std::memset(MemAt(p), 0, size);
  return p;
}

void HeapFree(FarPtr p, uint32_t size) {
  if (Linear(p) + size == Linear(HeapPtr)) HeapPtr = Normalize(p);
}

uint16_t DosResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t* maxAvail) {
  if (segment != PspSegment) return 9;  // invalid memory block address
  uint32_t limit = CeilingAbove(PspSegment) - PspSegment;
  if (paragraphs > limit) {
    if (maxAvail) *maxAvail = static_cast<uint16_t>(limit);
    return 8;  // not enough memory
  }
  programParas = paragraphs;
  return 0;
}

uint16_t DosBlockSize(uint16_t segment) { return segment == PspSegment ? programParas : 0; }

uint16_t DosAllocBlock(uint16_t paragraphs, uint16_t& segment) {
  uint32_t start = PspSegment + programParas;
  for (const Block& b : others) start = std::max<uint32_t>(start, b.seg + b.paras);
  if (paragraphs == 0 || start + paragraphs > TopOfMemory) return 8;
  segment = static_cast<uint16_t>(start);
  others.push_back({segment, paragraphs});
  return 0;
}

void DosLoadIntoFreeMemory() {
  uint32_t from = static_cast<uint32_t>(PspSegment + programParas) * 16;
  uint32_t to = static_cast<uint32_t>(CeilingAbove(PspSegment + programParas - 1)) * 16;
  if (to <= from) return;
  std::memset(&Memory[from], 0, to - from);
  Memory[from] = 0xCD;  // the child's PSP
  Memory[from + 1] = 0x20;
}
