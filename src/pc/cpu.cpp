#include "pc/cpu.h"

#include <cstdlib>
#include <cstring>

#include "pc/comline.h"
#include "pc/hostif.h"
#include "pc/pic8259.h"
#include "pc/ports.h"

ExitHandler ExitProc = nullptr;
int ExitCode = 0;

namespace {
// Handlers live in the BIOS ROM area, four bytes apart.
constexpr uint16_t HandlerSegment = 0xF000;
// Room for every handler the program has; plain data, so it is there
// before any constructor runs and a hardware interrupt finds its handler
// without a guard.
constexpr size_t MaxHandlers = 1024;
InterruptHandler placed[MaxHandlers];
size_t placedCount = 0;
}  // namespace

bool InterruptFlag = true;

FarPtr PlaceHandler(InterruptHandler fn) {
  size_t i = 0;
  while (i < placedCount && placed[i] != fn) i++;
  if (i == placedCount) {
    if (placedCount == MaxHandlers) std::abort();  // a program of this size has far fewer
    placed[placedCount++] = fn;
  }
  return {HandlerSegment, static_cast<uint16_t>(0x100 + i * 4)};
}

InterruptHandler HandlerAt(FarPtr a) {
  if (a.seg != HandlerSegment || a.off < 0x100 || (a.off - 0x100) % 4) return nullptr;
  size_t i = (a.off - 0x100) / 4;
  return i < placedCount ? placed[i] : nullptr;
}

FarPtr GetIntVec(uint8_t n) {
  uint8_t* p = MemAt(0, static_cast<uint16_t>(n * 4));
  return {static_cast<uint16_t>(p[2] | (p[3] << 8)), static_cast<uint16_t>(p[0] | (p[1] << 8))};
}

void SetIntVec(uint8_t n, FarPtr a) {
  uint8_t* p = MemAt(0, static_cast<uint16_t>(n * 4));
  p[0] = a.off & 0xFF;
  p[1] = a.off >> 8;
  p[2] = a.seg & 0xFF;
  p[3] = a.seg >> 8;
}

void Intr(uint8_t n, Regs& r) {
  InterruptHandler h = HandlerAt(GetIntVec(n));
  if (h) h(r);
}

void EnableInterrupts() {
  InterruptFlag = true;
  if (PicRequesting) ServiceInterrupts();
}

void ServiceInterrupts() {
  uint8_t vector;
  while (InterruptFlag && PicAcknowledge(vector)) {
    InterruptFlag = false;
    Regs r;
    Intr(vector, r);
    InterruptFlag = true;
  }
}

void CpuSpin() {
  // Spins that last: the wait idles, and the devices are looked at.
  static uint32_t spins = 0;
  if (++spins % 64 == 0) {
    PortsPoll();
    HostNoteEmptyPoll();
  }
  ServiceInterrupts();
}

void Halt(int code) {
  ExitCode = code;
  while (ExitProc) {
    ExitHandler h = ExitProc;
    ExitProc = nullptr;
    h();
  }
  ComLinesClose();  // only the program's end hangs up
  HostShutdown();
  std::exit(ExitCode);
}

void HaltNow(int code) {
  HostShutdown();
  std::_Exit(code);
}
