#include "comm/fossil.h"

#include <cstring>

#include "comm/serial.h"
#include "pc/cpu.h"

namespace {
constexpr uint8_t FossilInt = 0x14;
constexpr uint16_t Signature = 0x1954;
constexpr uint8_t Framing8N1 = 0x03;

// The handler the INT 14h vector led to at the last request: a handler
// keeps its address for good, so while the vector holds the same four
// bytes, the same handler answers. A door asks twice for every byte sent.
uint32_t seenVector = 0;
InterruptHandler seenHandler = nullptr;

[[gnu::noinline]] InterruptHandler FindHandler(uint32_t vector) {
  seenVector = vector;
  seenHandler = HandlerAt(GetIntVec(FossilInt));
  return seenHandler;
}

// One request; the AX it comes back with.
[[gnu::always_inline]] inline uint16_t Request(uint8_t function, uint8_t al = 0) {
  Regs r;
  r.ax = static_cast<uint16_t>((function << 8) | al);
  r.dx = FossilPortIndex;
  uint32_t vector;
  std::memcpy(&vector, MemAt(0, FossilInt * 4), sizeof vector);
  InterruptHandler h = vector == seenVector && seenHandler ? seenHandler : FindHandler(vector);
  if (h) h(r);  // an empty vector returns the registers as they are
  return r.ax;
}
}  // namespace

void FossilSend(char ch) { Request(0x01, static_cast<uint8_t>(ch)); }

bool FossilReceive(char& ch) {
  ch = 0;
  if (!(Request(0x03) & 0x0100)) return false;
  ch = static_cast<char>(Request(0x02) & 0xFF);
  return true;
}

bool FossilCarrier() { return Request(0x03) & 0x80; }
bool FossilCharReady() { return Request(0x03) & 0x0100; }

bool FossilInit() {
  Regs r;
  r.setAh(0x04);
  r.bx = 0;  // no break-key flag
  r.dx = FossilPortIndex;
  Intr(FossilInt, r);
  return r.ax == Signature;
}

void FossilDeinit() { Request(0x05); }
void FossilDrain() { Request(0x08); }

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
  return static_cast<uint8_t>(code + Framing8N1);
}

void FossilSetBaud(int32_t speed) { Request(0x00, FossilBaudCode(speed)); }
