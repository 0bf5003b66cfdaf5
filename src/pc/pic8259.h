// The two 8259 interrupt controllers of an AT: master at 20h/21h (IRQ 0-7,
// vectors 08h-0Fh), slave at A0h/A1h (IRQ 8-15, vectors 70h-77h) cascaded on
// the master's IRQ 2. Edge-triggered, fully nested, as the BIOS sets them up.
#pragma once
#include <cstdint>

// A device drives IRQ line irq (0..15); a rising edge latches a request.
inline void PicSetLine(uint8_t irq, bool level);
// The controllers' ports; false when port is not one of them.
bool PicIn(uint16_t port, uint8_t& value);
inline bool PicOut(uint16_t port, uint8_t value);
// An unmasked request waits for the processor.
extern bool PicRequesting;
// The processor takes the waiting request: its vector (false when none).
inline bool PicAcknowledge(uint8_t& vector);
// Power-on state: only the cascade line is open, nothing requested.
void PicReset();

// The controllers' state, here so that a device's IRQ line and the
// processor's acknowledge cost no calls: a serial card moves its line
// several times per byte.
namespace pic8259 {
struct Pic {
  uint8_t irr = 0, isr = 0, imr = 0xFF;
  uint8_t lines = 0;  // input levels, for edge detection
  uint8_t vectorBase = 0;
  bool readIsr = false;  // OCW3: the command port reads ISR instead of IRR
  int initStep = 0;      // ICW2..ICW4 still to come after an ICW1
  bool needIcw4 = false;
  bool single = false;
  // The levels that may interrupt now: unmasked and, fully nested, above
  // every level in service. Follows IMR and ISR (Reopen).
  uint8_t open = 0;
};
extern Pic master, slave;
constexpr uint8_t CascadeIrq = 2;

// A non-specific EOI: the highest level in service ends.
inline void EndHighestInService(Pic& p) { p.isr = static_cast<uint8_t>(p.isr & (p.isr - 1)); }

inline void Reopen(Pic& p) {
  uint8_t above = p.isr ? static_cast<uint8_t>((p.isr & (0u - p.isr)) - 1) : 0xFF;
  p.open = static_cast<uint8_t>(~p.imr & above);
}

// The requests that may interrupt what is in service.
inline uint8_t Allowed(const Pic& p) { return static_cast<uint8_t>(p.irr & p.open); }

// The highest-priority request that may interrupt what is in service; -1 for none.
inline int Candidate(const Pic& p) {
  uint8_t req = Allowed(p);
  return req ? __builtin_ctz(req) : -1;
}

// False when the input kept its level. A request whose line goes low
// before the processor takes it is gone, as on an 8259A: the edge latch
// holds only while the line stays high.
inline bool SetInput(Pic& p, int line, bool level) {
  uint8_t bit = static_cast<uint8_t>(1u << line);
  if (((p.lines & bit) != 0) == level) return false;
  p.irr = static_cast<uint8_t>(level ? p.irr | bit : p.irr & ~bit);
  p.lines = static_cast<uint8_t>(p.lines ^ bit);
  return true;
}

inline void UpdateMaster() { PicRequesting = Allowed(master) != 0; }
// The slave's INT output is the master's IRQ 2 input.
inline void Update() {
  SetInput(master, CascadeIrq, Candidate(slave) >= 0);
  UpdateMaster();
}
}  // namespace pic8259

namespace pic8259 {
[[gnu::cold]] void SetSlaveLine(uint8_t irq, bool level);
}

[[gnu::always_inline]] inline void PicSetLine(uint8_t irq, bool level) {
  using namespace pic8259;
  if (irq >= 8) return SetSlaveLine(irq, level);
  if (SetInput(master, irq, level)) UpdateMaster();
}

// PicSetLine(irq, true) and (irq, false), for a device that knows its line
// went up or down (the cards keep who drives each line): a rise can only
// add a request, a fall only take one away. bit: 1 << (irq & 7), which the
// device keeps.
[[gnu::always_inline]] inline void PicRaiseLine(uint8_t irq, uint8_t bit) {
  using namespace pic8259;
  if (irq >= 8) [[unlikely]]
    return SetSlaveLine(irq, true);
  master.lines = static_cast<uint8_t>(master.lines | bit);
  master.irr = static_cast<uint8_t>(master.irr | bit);
  if (master.open & bit) PicRequesting = true;
}

[[gnu::always_inline]] inline void PicLowerLine(uint8_t irq, uint8_t bit) {
  using namespace pic8259;
  if (irq >= 8) [[unlikely]]
    return SetSlaveLine(irq, false);
  master.lines = static_cast<uint8_t>(master.lines & ~bit);
  master.irr = static_cast<uint8_t>(master.irr & ~bit);
  if (PicRequesting) UpdateMaster();
}

[[gnu::always_inline]] inline bool PicAcknowledge(uint8_t& vector) {
  using namespace pic8259;
  const uint8_t req = Allowed(master);
  if (!req) return false;
  const int m = __builtin_ctz(req);
  const uint8_t bit = static_cast<uint8_t>(req & (0u - req));
  const uint8_t irr = static_cast<uint8_t>(master.irr & ~bit);
  master.irr = irr;
  master.isr = static_cast<uint8_t>(master.isr | bit);
  // What Reopen finds: the level taken was above every one in service.
  const uint8_t open = static_cast<uint8_t>(~master.imr & (bit - 1));
  master.open = open;
  vector = static_cast<uint8_t>(master.vectorBase + m);
  if (m != CascadeIrq) {
    PicRequesting = (irr & open) != 0;
    return true;
  }
  int s = Candidate(slave);
  if (s < 0)
    s = 7;  // the request went away: the slave answers with its lowest level
  else {
    slave.irr = static_cast<uint8_t>(slave.irr & ~(1u << s));
    slave.isr = static_cast<uint8_t>(slave.isr | (1u << s));
    Reopen(slave);
  }
  vector = static_cast<uint8_t>(slave.vectorBase + s);
  Update();
  return true;
}

namespace pic8259 {
bool OutAny(uint16_t port, uint8_t value);
}

// A handler's end of interrupt to the master, the one command it gives for
// every interrupt, costs no call.
inline bool PicOut(uint16_t port, uint8_t value) {
  using namespace pic8259;
  if (port != 0x20 || value != 0x20) return OutAny(port, value);
  EndHighestInService(master);
  Reopen(master);
  UpdateMaster();
  return true;
}
