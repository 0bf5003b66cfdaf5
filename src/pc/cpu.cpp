/*
 * Interrupt handlers are C++ functions given addresses in the BIOS area, which the vector table in
 * emulated memory stores like any far pointer. Software calls and hardware interrupts both read
 * the vector and turn its address back into a function; an address with no handler is skipped.
 * Halt runs the exit chain, then closes the lines before the host shuts down.
 */
#include "pc/cpu.h"

#include <cstddef>
#include <cstdlib>

#include "pc/clock.h"
#include "pc/comline.h"
#include "pc/hostif.h"
#include "pc/pic8259.h"

ExitHandler ExitProc = nullptr;
int ExitCode = 0;

namespace {
// Handlers live in the BIOS ROM area, four bytes apart.
constexpr uint16_t HandlerSegment = 0xF000;
constexpr uint16_t FirstOffset = 0x100;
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
  // The third handler placed has i = 2 and gets F000:0108.
  return {HandlerSegment, static_cast<uint16_t>(FirstOffset + i * 4)};
}

InterruptHandler HandlerAt(FarPtr a) {
  if (a.seg != HandlerSegment || a.off < FirstOffset || (a.off - FirstOffset) % 4) return nullptr;
  size_t i = (a.off - FirstOffset) / 4;
  return i < placedCount ? placed[i] : nullptr;
}

void Intr(uint8_t n, Regs& r) {
  ClockSpend(CallNs);
  if (InterruptHandler h = HandlerAt(GetIntVec(n))) h(r);
}

void SetIntVec(uint8_t n, FarPtr a) {
  uint8_t* p = MemAt(0, static_cast<uint16_t>(n * 4));
  p[0] = a.off & 0xFF;
  p[1] = a.off >> 8;
  p[2] = a.seg & 0xFF;
  p[3] = a.seg >> 8;
}

void ServiceInterrupts() {
  uint8_t vector;
  while (InterruptFlag && PicAcknowledge(vector)) {
    ClockSpend(InterruptNs);
    // A handler runs with the flag clear, so a nested ServiceInterrupts does nothing unless the
    // handler enables interrupts.
    InterruptFlag = false;
    Regs r;
    if (InterruptHandler h = HandlerAt(GetIntVec(vector))) h(r);
    InterruptFlag = true;
  }
}

void CpuSpin() {
  ClockNothingNew();
  ServiceInterrupts();
}

void Halt(int code) {
  ExitCode = code;
  while (ExitProc) {
    ExitHandler h = ExitProc;
    // Cleared first, so a handler that restores nothing ends the loop.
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
