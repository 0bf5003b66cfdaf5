// The door's side of a FOSSIL driver: one INT 14h request per call, for the
// port FossilPortIndex names.
#pragma once
#include <cstdint>
#include <cstring>

#include "comm/serial.h"
#include "pc/cpu.h"

constexpr uint8_t FossilInt = 0x14;

// The handler the INT 14h vector led to at the last request: a handler
// keeps its address for good, so while the vector holds the same four
// bytes, the same handler answers. A door asks twice for every byte sent.
// The handler is never null: an empty vector has one that does nothing.
extern uint32_t FossilSeenVector;
extern InterruptHandler FossilSeenHandler;
InterruptHandler FossilFindHandler(uint32_t vector);

// One request; the AX it comes back with.
inline uint16_t FossilRequest(uint8_t function, uint8_t al = 0) {
  Regs r;
  r.ax = static_cast<uint16_t>((function << 8) | al);
  r.dx = FossilPortIndex;
  uint32_t vector;
  std::memcpy(&vector, MemAt(0, FossilInt * 4), sizeof vector);
  InterruptHandler h = vector == FossilSeenVector ? FossilSeenHandler : FossilFindHandler(vector);
  h(r);
  return r.ax;
}

inline void FossilSend(char ch) { FossilRequest(0x01, static_cast<uint8_t>(ch)); }
bool FossilReceive(char& ch);
bool FossilCarrier();
inline bool FossilCharReady() { return FossilRequest(0x03) & 0x0100; }
bool FossilInit();
void FossilDeinit();
void FossilDrain();
void FossilSetBaud(int32_t speed);
// The rate code and framing byte function 00h is given for speed.
uint8_t FossilBaudCode(int32_t speed);
