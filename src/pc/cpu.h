// Registers, the interrupt vector table, the interrupt flag and program end.
#pragma once
#include <cstdint>

#include "pc/memory.h"
#include "pc/pic8259.h"

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  static constexpr uint16_t CarryFlag = 0x0001;
  bool carry() const { return flags & CarryFlag; }
  void setCarry(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | CarryFlag) : (flags & ~CarryFlag));
  }
};

// An interrupt handler is a C++ function placed at an address of its own, so a
// vector can be read, replaced and put back as on a PC.
using InterruptHandler = void (*)(Regs&);
FarPtr PlaceHandler(InterruptHandler fn);    // the address fn lives at (stable per fn)
InterruptHandler HandlerAt(FarPtr address);  // nullptr when nothing lives there

void SetIntVec(uint8_t n, FarPtr address);
// Runs whatever vector n leads to; an empty vector returns the registers as
// they are. A call costs the program CallNs of emulated time.
void Intr(uint8_t n, Regs& r);

inline FarPtr GetIntVec(uint8_t n) {
  const uint8_t* p = MemAt(0, static_cast<uint16_t>(n * 4));
  return {static_cast<uint16_t>(p[2] | (p[3] << 8)), static_cast<uint16_t>(p[0] | (p[1] << 8))};
}

// The interrupt flag (CLI/STI). A hardware interrupt the 8259s hold for the
// processor runs as soon as the flag allows it: at STI, after a port access
// and in the idle wait.
extern bool InterruptFlag;
inline void DisableInterrupts() { InterruptFlag = false; }
inline bool InterruptsEnabled() { return InterruptFlag; }
// Runs the waiting hardware interrupts: the processor clears the flag as it
// enters a handler, and the handler's IRET sets it again.
void ServiceInterrupts();
// The same where one may be waiting (after a port access).
inline void ServiceWaitingInterrupts() {
  if (InterruptFlag && PicRequesting()) ServiceInterrupts();
}
inline void EnableInterrupts() {
  InterruptFlag = true;
  ServiceWaitingInterrupts();
}
// One turn of a loop that waits on memory an interrupt handler changes: it
// found nothing new, so the clock moves on to the next event and the
// interrupts it raises arrive.
void CpuSpin();

// Program end: handlers installed while the program runs are called at every
// end, the most recently installed first. A handler that is installed saves
// ExitProc and puts itself there; when it runs it puts the saved one back,
// which hands over to the handler before it.
using ExitHandler = void (*)();
extern ExitHandler ExitProc;
extern int ExitCode;
[[noreturn]] void Halt(int code);
// Ends the process at once, without the exit handlers (the swapping shell's
// emergency ends).
[[noreturn]] void HaltNow(int code);

// Puts the whole PC back to its power-on state (every test starts here):
// memory, vectors, BIOS, DOS and the resident drivers.
void PcReset();
