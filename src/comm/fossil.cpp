#include "comm/fossil.h"

#include "comm/serial.h"
#include "pc/cpu.h"

namespace {
constexpr uint8_t FossilInt = 0x14;
constexpr uint16_t Signature = 0x1954;
constexpr uint8_t Framing8N1 = 0x03;

// One request with AH = function and AL = al, DX the port; the others carry
// nothing to these functions. The AX it comes back with.
uint16_t FossilRequest(uint8_t function, uint8_t al = 0) {
  Regs r;
  r.ax = static_cast<uint16_t>((function << 8) | al);
  r.dx = FossilPortIndex;
  Intr(FossilInt, r);
  return r.ax;
}
}  // namespace

uint16_t FossilSend(char ch) { return FossilRequest(0x01, static_cast<uint8_t>(ch)); }
bool FossilCharReady() { return FossilRequest(0x03) & 0x0100; }
bool FossilHasRoom() { return FossilRequest(0x03) & FossilStatusRoom; }

bool FossilReceive(char& ch) {
  ch = 0;
  // Function 02h waits for a byte, so the status is asked first; with none ready ch stays 0.
  if (!(FossilRequest(0x03) & 0x0100)) return false;
  ch = static_cast<char>(FossilRequest(0x02) & 0xFF);
  return true;
}

bool FossilCarrier() { return FossilRequest(0x03) & FossilStatusDcd; }

bool FossilInit() {
  // A record of its own, since FossilRequest does not set BX.
  Regs r;
  r.setAh(0x04);
  r.bx = 0;  // no break-key flag
  r.dx = FossilPortIndex;
  Intr(FossilInt, r);
  return r.ax == Signature;
}

void FossilDeinit() { FossilRequest(0x05); }
void FossilDrain() { FossilRequest(0x08); }

uint8_t FossilBaudCode(int32_t speed) {
  static const struct {
    int32_t speed;
    uint8_t code;
  } low[] = {{300, 0x40},  {600, 0x60},   {1200, 0x80},  {2400, 0xA0}, {4800, 0xC0},
             {9600, 0xE0}, {19200, 0x00}, {38400, 0x20}, {57600, 0x40}},
    high[] = {{76800, 0x60}, {115200, 0x80}};
  uint8_t code = 0x00;  // the code of 19200 for a speed no row names
  if (speed < 65536) {
    for (const auto& row : low)
      if (row.speed == speed) code = row.code;
  } else {
    for (const auto& row : high)
      if (row.speed == speed) code = row.code;
  }
  // The framing fills only bits the rate codes leave clear: 9600 gives E0h + 03h = E3h.
  return static_cast<uint8_t>(code + Framing8N1);
}

void FossilSetBaud(int32_t speed) { FossilRequest(0x00, FossilBaudCode(speed)); }
