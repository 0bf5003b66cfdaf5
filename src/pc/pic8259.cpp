#include "pc/pic8259.h"

bool PicRequesting = false;

namespace {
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
constexpr uint8_t CascadeIrq = 2;

// The highest-priority request that may interrupt what is in service; -1 for none.
int Candidate(const Pic& p) {
  unsigned req = static_cast<uint8_t>(p.irr & ~p.imr);
  if (!req) return -1;
  int level = __builtin_ctz(req);
  // Fully nested: nothing at or below an in-service level.
  if (p.isr && __builtin_ctz(p.isr) <= level) return -1;
  return level;
}

// False when the input kept its level.
bool SetInput(Pic& p, int line, bool level) {
  uint8_t bit = static_cast<uint8_t>(1u << line);
  if (((p.lines & bit) != 0) == level) return false;
  if (level) p.irr |= bit;
  p.lines = static_cast<uint8_t>(p.lines ^ bit);
  return true;
}

// The slave's INT output is the master's IRQ 2 input.
void Update() {
  SetInput(master, CascadeIrq, Candidate(slave) >= 0);
  PicRequesting = Candidate(master) >= 0;
}

void Eoi(Pic& p, int level) {
  if (level < 0) {
    for (int i = 0; i < 8; i++)
      if (p.isr & (1u << i)) {
        level = i;
        break;
      }
  }
  if (level >= 0) p.isr = static_cast<uint8_t>(p.isr & ~(1u << level));
}

void Command(Pic& p, uint8_t v) {
  if (v & 0x10) {  // ICW1: a new initialisation sequence
    p.irr = p.isr = p.imr = 0;
    p.readIsr = false;
    p.needIcw4 = v & 0x01;
    p.single = v & 0x02;
    p.initStep = 2;
  } else if (v & 0x08) {  // OCW3
    if (v & 0x02) p.readIsr = v & 0x01;
  } else {  // OCW2: only the EOI commands matter to this PC
    switch (v & 0xE0) {
      case 0x20:
        Eoi(p, -1);
        break;  // non-specific
      case 0x60:
        Eoi(p, v & 7);
        break;  // specific
      default:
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
      p.initStep = 0;
      break;
    default:
      p.imr = v;
      break;  // OCW1
  }
}
}  // namespace

void PicSetLine(uint8_t irq, bool level) {
  if (irq > 15) return;
  if (irq < 8 ? SetInput(master, irq, level) : SetInput(slave, irq - 8, level)) Update();
}

bool PicIn(uint16_t port, uint8_t& value) {
  Pic* p = port == 0x20 || port == 0x21 ? &master : port == 0xA0 || port == 0xA1 ? &slave : nullptr;
  if (!p) return false;
  if (port & 1)
    value = p->imr;
  else
    value = p->readIsr ? p->isr : p->irr;
  return true;
}

bool PicOut(uint16_t port, uint8_t value) {
  Pic* p = port == 0x20 || port == 0x21 ? &master : port == 0xA0 || port == 0xA1 ? &slave : nullptr;
  if (!p) return false;
  if (port & 1)
    Data(*p, value);
  else
    Command(*p, value);
  Update();
  return true;
}

bool PicAcknowledge(uint8_t& vector) {
  int m = Candidate(master);
  if (m < 0) return false;
  master.irr = static_cast<uint8_t>(master.irr & ~(1u << m));
  master.isr = static_cast<uint8_t>(master.isr | (1u << m));
  vector = static_cast<uint8_t>(master.vectorBase + m);
  if (m == CascadeIrq) {
    int s = Candidate(slave);
    if (s < 0)
      s = 7;  // the request went away: the slave answers with its lowest level
    else {
      slave.irr = static_cast<uint8_t>(slave.irr & ~(1u << s));
      slave.isr = static_cast<uint8_t>(slave.isr | (1u << s));
    }
    vector = static_cast<uint8_t>(slave.vectorBase + s);
  }
  Update();
  return true;
}

void PicReset() {
  master = Pic();
  slave = Pic();
  master.vectorBase = 0x08;
  slave.vectorBase = 0x70;
  master.imr = static_cast<uint8_t>(~(1u << CascadeIrq));
  slave.imr = 0xFF;
  Update();
}
