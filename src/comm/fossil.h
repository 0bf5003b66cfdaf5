// The door's side of a FOSSIL driver: one INT 14h request per call, for the
// port FossilPortIndex names.
#pragma once
#include <cstdint>

#include "comm/serial.h"
#include "pc/cpu.h"

constexpr uint8_t FossilInt = 0x14;

// The registers of the requests below, one record for all of them: each
// sets AX and DX, and the others carry nothing to these functions.
extern Regs FossilRegs;

// One request; the AX it comes back with. A door asks twice for every byte
// sent, so it is inline.
inline uint16_t FossilRequest(uint8_t function, uint8_t al = 0) {
  FossilRegs.ax = static_cast<uint16_t>((function << 8) | al);
  FossilRegs.dx = FossilPortIndex;
  Intr(FossilInt, FossilRegs);
  return FossilRegs.ax;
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
