#include "pc/pic8259.h"

#include "pc/ports.h"
#include "pc/trace.h"

namespace {
constexpr uint8_t CascadeIrq = 2;
// The slave's input that the bus's IRQ 2 pin reaches on an AT.
constexpr uint8_t Irq2Pin = 9;

struct Pic {
  uint8_t irr = 0, isr = 0, imr = 0xFF;
  uint8_t lines = 0;  // input levels, for edge detection
  uint8_t vectorBase = 0;
  bool readIsr = false;  // OCW3: the command port reads ISR instead of IRR
  int initStep = 0;      // ICW2..ICW4 still to come after an ICW1
  bool needIcw4 = false;
  bool single = false;
};
Pic master, slave;
bool requesting = false;

// The highest-priority request that may interrupt what is in service,
// fully nested: unmasked and above every level in service; -1 for none.
int Candidate(const Pic& p) {
  unsigned above =
      p.isr ? (p.isr & -p.isr) - 1u : 0xFFu;  // the levels above the highest in service
  unsigned req = p.irr & ~p.imr & above;
  return req ? __builtin_ctz(req) : -1;
}

// The one function that recomputes the controllers' outputs: the slave's
// INT is the master's IRQ 2 input, the master's INT the processor's.
void SetInput(Pic& p, int line, bool level);
void Recompute() {
  SetInput(master, CascadeIrq, Candidate(slave) >= 0);
  requesting = Candidate(master) >= 0;
}

// A request whose line goes low before the processor takes it is gone, as
// on an 8259A: the edge latch holds only while the line stays high.
void SetInput(Pic& p, int line, bool level) {
  uint8_t bit = static_cast<uint8_t>(1u << line);
  if (((p.lines & bit) != 0) == level) return;
  p.irr = static_cast<uint8_t>(level ? p.irr | bit : p.irr & ~bit);
  p.lines = static_cast<uint8_t>(p.lines ^ bit);
}

// Ends the highest level in service (non-specific EOI).
void EndHighest(Pic& p) { p.isr = static_cast<uint8_t>(p.isr & (p.isr - 1)); }

void Command(Pic& p, uint8_t v) {
  if (v & 0x10) {  // ICW1: a new initialisation sequence
    p.irr = p.isr = p.imr = 0;
    p.readIsr = false;
    p.needIcw4 = v & 0x01;
    p.single = v & 0x02;
    p.initStep = 2;
    if (v & 0x08) PcNotice("8259: level-triggered mode is not modelled; edges are kept");
  } else if (v & 0x08) {  // OCW3
    if (v & 0x02) p.readIsr = v & 0x01;
    if (v & 0x04) PcNotice("8259: the poll command is not modelled");
    if ((v & 0x60) == 0x60) PcNotice("8259: special mask mode is not modelled");
  } else {  // OCW2
    switch (v & 0xE0) {
      case 0x20:  // non-specific EOI
        EndHighest(p);
        break;
      case 0x60:  // specific EOI
        p.isr = static_cast<uint8_t>(p.isr & ~(1u << (v & 7)));
        break;
      case 0x40:  // no operation
        break;
      default:
        PcNotice("8259: rotating priorities are not modelled; they stay fixed");
        if ((v & 0xE0) == 0xA0) EndHighest(p);  // rotate on non-specific EOI: the EOI still ends
        if ((v & 0xE0) == 0xE0) p.isr = static_cast<uint8_t>(p.isr & ~(1u << (v & 7)));
        break;
    }
  }
}

void Data(Pic& p, uint8_t v) {
  switch (p.initStep) {
    case 2:
      p.vectorBase = v & 0xF8;
      p.initStep = p.single ? (p.needIcw4 ? 4 : 0) : 3;
      break;
    case 3:
      p.initStep = p.needIcw4 ? 4 : 0;
      break;
    case 4:
      if (v & 0x02) PcNotice("8259: automatic EOI is not modelled; programs must end interrupts");
      p.initStep = 0;
      break;
    default:
      p.imr = v;  // OCW1
      break;
  }
}

Pic& At(uint16_t port) { return port < 0x80 ? master : slave; }

uint8_t In(void*, uint16_t port) {
  Pic& p = At(port);
  if (port & 1) return p.imr;
  return p.readIsr ? p.isr : p.irr;
}

void Out(void*, uint16_t port, uint8_t v) {
  Pic& p = At(port);
  if (port & 1)
    Data(p, v);
  else
    Command(p, v);
  Recompute();
}

const PortDevice device{In, Out, nullptr};
}  // namespace

void PicSetLine(uint8_t irq, bool level) {
  if (irq == CascadeIrq) irq = Irq2Pin;
  if (irq >= 16) return;
  if (Tracing(TraceIrq)) Trace(TraceIrq, "IRQ %u %s", irq, level ? "high" : "low");
  if (irq < 8)
    SetInput(master, irq, level);
  else
    SetInput(slave, irq - 8, level);
  Recompute();
}

bool PicRequesting() { return requesting; }

bool PicAcknowledge(uint8_t& vector) {
  int m = Candidate(master);
  if (m < 0) return false;
  master.irr = static_cast<uint8_t>(master.irr & ~(1u << m));
  master.isr = static_cast<uint8_t>(master.isr | (1u << m));
  vector = static_cast<uint8_t>(master.vectorBase + m);
  if (m == CascadeIrq) {
    int s = Candidate(slave);
    if (s < 0) {
      s = 7;  // the request went away: the slave answers with its lowest level
    } else {
      slave.irr = static_cast<uint8_t>(slave.irr & ~(1u << s));
      slave.isr = static_cast<uint8_t>(slave.isr | (1u << s));
    }
    vector = static_cast<uint8_t>(slave.vectorBase + s);
  }
  Recompute();
  if (Tracing(TraceIrq)) Trace(TraceIrq, "acknowledged: vector %02Xh", vector);
  return true;
}

void PicReset() {
  master = Pic();
  slave = Pic();
  master.vectorBase = 0x08;
  slave.vectorBase = 0x70;
  master.imr = static_cast<uint8_t>(~(1u << CascadeIrq));
  slave.imr = static_cast<uint8_t>(~(1u << (Irq2Pin - 8)));
  requesting = false;
  PortsMap(0x20, 2, &device);
  PortsMap(0xA0, 2, &device);
  Recompute();
}
