// The PC's I/O port bus: the two 8259s and the serial cards. Devices move
// bytes and raise their interrupts in port accesses and in the idle wait;
// a request the interrupt flag allows is served before the access returns.
#pragma once
#include <cstdint>

#include "pc/cpu.h"
#include "pc/pic8259.h"
#include "pc/uart8250.h"

// IN and OUT; a port no device answers reads FFh. Inline: a serial driver
// makes a dozen of them per byte.
[[gnu::always_inline]] inline uint8_t PortIn(uint16_t port) {
  uint8_t v = 0xFF;
  if (!UartCardIn(port, v)) PicIn(port, v);
  ServiceWaitingInterrupts();
  return v;
}

[[gnu::always_inline]] inline void PortOut(uint16_t port, uint8_t value) {
  if (!UartCardOut(port, value)) PicOut(port, value);
  ServiceWaitingInterrupts();
}

// Out of line, for the accesses below that another device answers.
uint8_t PortInAny(uint16_t port);
void PortOutAny(uint16_t port, uint8_t value);

// IN and OUT of register reg of a card at base (a driver's accesses):
// the same as PortIn(base + reg) and PortOut(base + reg, value). Masked:
// the caller runs with the interrupt flag clear (a handler, or between CLI
// and STI), so no interrupt can be taken after the access.
template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline uint8_t PortInAt(uint16_t base) {
  uint16_t port = static_cast<uint16_t>(base + Reg);
  uint8_t v;
  if (!UartCardInAt<Reg>(port, v)) return PortInAny(port);
  if (!Masked) ServiceWaitingInterrupts();
  return v;
}

template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline void PortOutAt(uint16_t base, uint8_t value) {
  uint16_t port = static_cast<uint16_t>(base + Reg);
  if (!UartCardOutAt<Reg>(port, value)) return PortOutAny(port, value);
  if (!Masked) ServiceWaitingInterrupts();
}

// PortOut for code that runs with the interrupt flag clear.
[[gnu::always_inline]] inline void PortOutMasked(uint16_t port, uint8_t value) {
  if (!UartCardOut(port, value)) PicOut(port, value);
}

// Time has passed (the idle wait): devices look at the host now.
void PortsPoll();
// Power-on state of the devices, their BIOS vectors and the resident FOSSIL.
void PortsReset();
