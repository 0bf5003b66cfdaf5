#include "pc/memory.h"

#include <cstring>

uint8_t Memory[MemorySize];
uint16_t PspSegment;
uint16_t EnvSegment;
FarPtr HeapOrg;
FarPtr HeapPtr;
FarPtr HeapEnd;

namespace {
// The program block: from the PSP to its current end (paragraphs).
uint16_t programParas;
constexpr uint16_t TopOfMemory = 0xA000;
constexpr uint16_t ProgramStart = 0x0800;      // PSP
constexpr uint16_t ImageParas = 0x1000;         // code, data and stack: 64 KiB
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
  HeapOrg = {static_cast<uint16_t>(ProgramStart + 0x10 + ImageParas), 0};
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
  uint32_t limit = TopOfMemory - PspSegment;
  if (paragraphs > limit) {
    if (maxAvail) *maxAvail = static_cast<uint16_t>(limit);
    return 8;  // not enough memory
  }
  programParas = paragraphs;
  return 0;
}

uint16_t DosBlockSize(uint16_t segment) { return segment == PspSegment ? programParas : 0; }
