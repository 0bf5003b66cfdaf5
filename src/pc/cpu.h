// Registers, the interrupt vector table, the interrupt flag and program end.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc/memory.h"
#include "pc/pic8259.h"

// x itself, through a step the compiler cannot see into: an element of a
// global array whose address it would otherwise work out again for each
// field it touches stays in a register (the device models' hot paths).
template <class T>
[[gnu::always_inline]] inline T& HeldInRegister(T& x) {
  T* p = &x;
  asm("" : "+r"(p));
  return *p;
}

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
FarPtr PlaceHandler(InterruptHandler fn);           // the address fn lives at (stable per fn)
inline InterruptHandler HandlerAt(FarPtr address);  // nullptr when nothing lives there

inline FarPtr GetIntVec(uint8_t n);
void SetIntVec(uint8_t n, FarPtr address);
// Runs whatever vector n leads to; an empty vector returns the registers as they are.
inline void Intr(uint8_t n, Regs& r);

// Where the handlers live, here so that an interrupt reaches its handler
// through the vector table without a call on the way: a serial driver takes
// one per byte.
namespace handlers {
// In the BIOS ROM area, four bytes apart.
constexpr uint16_t Segment = 0xF000;
constexpr uint16_t FirstOffset = 0x100;
// Room for every handler the program has; plain data, so it is there
// before any constructor runs and a hardware interrupt finds its handler
// without a guard.
constexpr size_t MaxHandlers = 1024;
extern InterruptHandler placed[MaxHandlers];
extern size_t placedCount;
// For each vector, its four bytes as last taken and the handler they led
// to: an address keeps its handler for good, so a vector that still holds
// the same bytes needs no look-up, and one the program rewrote gets one.
// Bytes that led nowhere keep a stand-in for vector n that looks again at
// every request, since a handler may come to live there later. A device
// driver takes two requests per byte through here.
struct Seen {
  uint32_t bytes;
  InterruptHandler handler;  // never null
};
extern std::array<Seen, 256> seen;
// Takes vector n's bytes as they are now and runs what they lead to.
void LookUp(uint8_t n, Regs& r);
}  // namespace handlers

inline InterruptHandler HandlerAt(FarPtr a) {
  using namespace handlers;
  if (a.seg != Segment || a.off < FirstOffset || (a.off - FirstOffset) % 4) return nullptr;
  size_t i = (a.off - FirstOffset) / 4;
  return i < placedCount ? placed[i] : nullptr;
}

inline FarPtr GetIntVec(uint8_t n) {
  const uint8_t* p = MemAt(0, static_cast<uint16_t>(n * 4));
  return {static_cast<uint16_t>(p[2] | (p[3] << 8)), static_cast<uint16_t>(p[0] | (p[1] << 8))};
}

inline void Intr(uint8_t n, Regs& r) {
  using namespace handlers;
  uint32_t bytes;
  std::memcpy(&bytes, MemAt(0, static_cast<uint16_t>(n * 4)), sizeof bytes);
  const Seen& s = seen[n];
  if (bytes != s.bytes) [[unlikely]]
    return LookUp(n, r);
  s.handler(r);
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
// The same where one may be waiting (after a port access): a call only
// when a request and the flag allow it.
inline void ServiceWaitingInterrupts() {
  if (PicRequesting && InterruptFlag) ServiceInterrupts();
}
inline void EnableInterrupts() {
  InterruptFlag = true;
  ServiceWaitingInterrupts();
}
// One turn of a loop that waits on memory an interrupt handler changes:
// time passes, so devices move and interrupts arrive.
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
