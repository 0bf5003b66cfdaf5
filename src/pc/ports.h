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
[[gnu::cold]] uint8_t PortInAny(uint16_t port);
[[gnu::cold]] void PortOutAny(uint16_t port, uint8_t value);

// A driver's accesses to the registers of the card at base, decoded once:
// when one card answers at all eight ports they go straight to it. Cards
// are placed by their jumpers, never by a port access, so the decode holds
// while the driver makes them.
struct CardPorts {
  uint16_t base;
  uart8250::Card* card;  // nullptr: each access is decoded as PortIn's
};
[[gnu::always_inline]] inline CardPorts CardPortsAt(uint16_t base) {
  return {base, UartCardAtBase(base)};
}

// The same once the decode found its card: the accesses of a driver's
// operation that checked for the card once go straight to it.
struct DecodedCard {
  uart8250::Card* card;  // never null
};

// IN and OUT of register Reg there: the same as PortIn(base + Reg) and
// PortOut(base + Reg, value). Masked: the caller runs with the interrupt
// flag clear (a handler, or between CLI and STI), so no interrupt can be
// taken after the access.
// A read raises no request but by a look at the modem, whose read serves it.
template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline uint8_t PortInAt(const DecodedCard& at) {
  return uart8250::CardIn<Masked>(*at.card, Reg);
}

template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline void PortOutAt(const DecodedCard& at, uint8_t value) {
  uart8250::CardOut(*at.card, Reg, value);
  if (!Masked) ServiceWaitingInterrupts();
}

template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline uint8_t PortInAt(const CardPorts& at) {
  if (!at.card) [[unlikely]]
    return PortInAny(static_cast<uint16_t>(at.base + Reg));
  return PortInAt<Reg, Masked>(DecodedCard{at.card});
}

template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline void PortOutAt(const CardPorts& at, uint8_t value) {
  if (!at.card) [[unlikely]]
    return PortOutAny(static_cast<uint16_t>(at.base + Reg), value);
  PortOutAt<Reg, Masked>(DecodedCard{at.card}, value);
}

// A handler's pass over one card with interrupts off, in which it makes no
// access to another device and writes only THR and IER: the card's
// interrupt output reaches its IRQ line at EndCardPass, as the 8259 would
// have seen it by then. A card whose DLAB is set gets no pass (card null):
// its accesses are made one by one.
struct CardPass {
  uart8250::Card* card;
};
[[gnu::always_inline]] inline CardPass StartCardPass(const CardPorts& at) {
  return {at.card && !(at.card->lcr & uart8250::LcrDlab) ? at.card : nullptr};
}
[[gnu::always_inline]] inline void EndCardPass(const CardPass& at) {
  uart8250::ReleaseOutput(*at.card);
}
template <uint8_t Reg, bool Masked>
[[gnu::always_inline]] inline uint8_t PortInAt(const CardPass& at) {
  static_assert(Masked, "a pass runs with interrupts off");
  return uart8250::CardIn<true, true>(*at.card, Reg);
}
template <uint8_t Reg, bool Masked>
[[gnu::always_inline]] inline void PortOutAt(const CardPass& at, uint8_t value) {
  static_assert(Masked && (Reg == uart8250::RegData || Reg == uart8250::RegIer),
                "a pass runs with interrupts off and writes only THR and IER");
  uart8250::CardOut<true>(*at.card, Reg, value);
}

// One such access.
template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline uint8_t PortInAt(uint16_t base) {
  return PortInAt<Reg, Masked>(CardPortsAt(base));
}

template <uint8_t Reg, bool Masked = false>
[[gnu::always_inline]] inline void PortOutAt(uint16_t base, uint8_t value) {
  PortOutAt<Reg, Masked>(CardPortsAt(base), value);
}

// PortOut for code that runs with the interrupt flag clear.
[[gnu::always_inline]] inline void PortOutMasked(uint16_t port, uint8_t value) {
  if (!UartCardOut(port, value)) PicOut(port, value);
}

// Time has passed (the idle wait): devices look at the host now.
void PortsPoll();
// Power-on state of the devices, their BIOS vectors and the resident FOSSIL.
void PortsReset();
