#include "pc/uart8250.h"

#include "pc/comline.h"
#include "pc/cpu.h"
#include "pc/hostif.h"
#include "pc/pic8259.h"

namespace {
// Register offsets and bits of the 8250.
enum : uint8_t { RegData, RegIer, RegIir, RegLcr, RegMcr, RegLsr, RegMsr, RegScratch };
constexpr uint8_t LsrDataReady = 0x01, LsrErrors = 0x1E, LsrThrEmpty = 0x20, LsrTxEmpty = 0x40;
constexpr uint8_t IerRx = 0x01, IerThr = 0x02, IerLine = 0x04, IerModem = 0x08;
constexpr uint8_t McrDtr = 0x01, McrOut2 = 0x08;
constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t MsrDeltas = 0x0F, MsrDcts = 0x01, MsrDdsr = 0x02, MsrDdcd = 0x08;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrDcd = 0x80;
constexpr uint32_t ClockRate = 115200;  // 1.8432 MHz / 16

// Accesses between two looks at the modem: its state is host calls away,
// and a driver that sends touches the card several times per byte.
constexpr int SampleEvery = 256;
// Foreground reads of MSR that find CTS low before each one waits a moment.
constexpr int CtsSpins = 64;

struct Card {
  uint16_t base = 0;
  uint8_t irq = 0;
  uint8_t rbr = 0, ier = 0, lcr = 0, mcr = 0, lsr = LsrThrEmpty | LsrTxEmpty, msr = 0, scratch = 0;
  uint16_t divisor = 0;
  bool thrPending = false;  // THR-empty interrupt latched
  bool level = false;       // the card's interrupt output (with OUT2)
  bool modemTried = false;
  HostLine* line = nullptr;
  uint16_t speedSet = 0;  // divisor last given to the host line
  int countdown = 1;
  bool rxSoon = false;  // a byte was there: look for the next one at once
  int ctsSpins = 0;
  bool msrWatched = false;  // the last access was a foreground MSR read
};
Card cards[5];

// The card answering at each group of eight ports (0: none), so a port
// access finds its card at once.
uint8_t cardAt[0x10000 / 8];

void MapCards() {
  for (auto& c : cardAt) c = 0;
  for (int i = 4; i >= 1; i--)  // where two cards overlap, the lower COM answers
    if (cards[i].base) {
      cardAt[cards[i].base >> 3] = static_cast<uint8_t>(i);
      cardAt[((cards[i].base + 7) & 0xFFFF) >> 3] = static_cast<uint8_t>(i);
    }
}

Card* CardAt(uint16_t port, uint8_t& reg) {
  uint8_t i = cardAt[port >> 3];
  if (!i || static_cast<uint16_t>(port - cards[i].base) >= 8) return nullptr;
  reg = static_cast<uint8_t>(port - cards[i].base);
  return &cards[i];
}

// The 8250's priority order: line status, received data, THR empty, modem status.
uint8_t Identify(const Card& c) {
  if ((c.ier & IerLine) && (c.lsr & LsrErrors)) return 0x06;
  if ((c.ier & IerRx) && (c.lsr & LsrDataReady)) return 0x04;
  if ((c.ier & IerThr) && c.thrPending) return 0x02;
  if ((c.ier & IerModem) && (c.msr & MsrDeltas)) return 0x00;
  return 0x01;
}

// OUT2 connects the card's interrupt output to its IRQ line; cards that
// share a line drive it together.
void DriveIrq(uint8_t irq) {
  bool any = false;
  for (int i = 1; i <= 4; i++) any = any || (cards[i].irq == irq && cards[i].level);
  PicSetLine(irq, any);
}

void UpdateLine(Card& c) {
  bool level = Identify(c) != 0x01 && (c.mcr & McrOut2);
  if (level == c.level) return;
  c.level = level;
  DriveIrq(c.irq);
}

void ApplySpeed(Card& c) {
  if (!c.line || c.divisor == 0 || c.divisor == c.speedSet) return;
  c.speedSet = c.divisor;
  c.line->SetSpeed(static_cast<long>(ClockRate / c.divisor));
}

void SetModem(Card& c, bool dcd, bool cts, bool dsr) {
  uint8_t now = static_cast<uint8_t>((dcd ? MsrDcd : 0) | (cts ? MsrCts : 0) | (dsr ? MsrDsr : 0));
  uint8_t changed = static_cast<uint8_t>((c.msr ^ now) & 0xF0);
  c.msr =
      static_cast<uint8_t>(now | (c.msr & MsrDeltas) | ((changed & MsrCts) ? MsrDcts : 0) |
                           ((changed & MsrDsr) ? MsrDdsr : 0) | ((changed & MsrDcd) ? MsrDdcd : 0));
}

// Looks at the modem: carrier, clear-to-send, and the next byte for RBR
// when the program has read the last one (only between instructions of the
// program, not inside its interrupt handler, so a byte arrives per turn).
void Sample(Card& c) {
  c.countdown = SampleEvery;
  if (!c.line) return;
  bool dcd = c.line->Carrier();
  // After a hang-up CTS stays as it was.
  bool cts = dcd ? c.line->ClearToSend() : (c.msr & MsrCts) != 0;
  SetModem(c, dcd, cts, true);
  if (!(c.lsr & LsrDataReady) && InterruptsEnabled()) {
    c.rxSoon = false;
    if (c.line->Readable()) {
      int b = c.line->ReadByte();
      if (b >= 0) {
        c.rbr = static_cast<uint8_t>(b);
        c.lsr |= LsrDataReady;
        c.rxSoon = true;
      }
    }
  }
  UpdateLine(c);
}

void Touch(Card& c) {
  if (--c.countdown <= 0 || (c.rxSoon && !(c.lsr & LsrDataReady) && InterruptsEnabled())) Sample(c);
}

void Transmit(Card& c, uint8_t b) {
  c.thrPending = false;
  // Bytes sent while the carrier is down go nowhere.
  if (c.line && (c.msr & MsrDcd)) c.line->WriteByte(b);
  HostNoteActivity();
  // The byte left THR at once.
  if (c.ier & IerThr) c.thrPending = true;
}

// A program polling the line status with nothing arriving: the idle
// detection's business (the interrupt handler's reads are not polling).
void NoteStatusRead(const Card& c) {
  if (!(c.lsr & LsrDataReady) && InterruptsEnabled()) HostNoteEmptyPoll();
}

uint8_t Read(Card& c, uint8_t reg) {
  bool dlab = c.lcr & LcrDlab;
  switch (reg) {
    case RegData:
      if (dlab) return static_cast<uint8_t>(c.divisor & 0xFF);
      if (c.lsr & LsrDataReady) HostNoteActivity();
      c.lsr = static_cast<uint8_t>(c.lsr & ~LsrDataReady);
      return c.rbr;
    case RegIer:
      return dlab ? static_cast<uint8_t>(c.divisor >> 8) : c.ier;
    case RegIir: {
      uint8_t id = Identify(c);
      if (id == 0x02) c.thrPending = false;
      return id;
    }
    case RegLcr:
      return c.lcr;
    case RegMcr:
      return c.mcr;
    case RegLsr: {
      uint8_t v = c.lsr;
      c.lsr = static_cast<uint8_t>(c.lsr & ~LsrErrors);
      NoteStatusRead(c);
      return v;
    }
    case RegMsr: {
      uint8_t v = c.msr;
      c.msr = static_cast<uint8_t>(c.msr & ~MsrDeltas);
      NoteStatusRead(c);
      return v;
    }
    default:
      return c.scratch;
  }
}

void Write(Card& c, uint8_t reg, uint8_t v) {
  bool dlab = c.lcr & LcrDlab;
  switch (reg) {
    case RegData:
      if (dlab)
        c.divisor = static_cast<uint16_t>((c.divisor & 0xFF00) | v);
      else
        Transmit(c, v);
      break;
    case RegIer:
      if (dlab) {
        c.divisor = static_cast<uint16_t>((c.divisor & 0x00FF) | (v << 8));
      } else {
        // Enabling the THR-empty interrupt while THR is empty raises it at once.
        if ((v & IerThr) && !(c.ier & IerThr)) c.thrPending = true;
        if (!(v & IerThr)) c.thrPending = false;
        c.ier = v & 0x0F;
      }
      break;
    case RegIir:
      break;  // an 8250 has no FIFO control register
    case RegLcr:
      c.lcr = v;
      if (!(v & LcrDlab)) ApplySpeed(c);  // the divisor takes effect
      break;
    case RegMcr:
      c.mcr = v & 0x1F;
      if ((v & McrDtr) && !c.modemTried) {
        // The modem answers: the caller's line comes up.
        c.modemTried = true;
        c.line = ComLineUp(static_cast<int>(&c - cards));
        ApplySpeed(c);
        Sample(c);
      }
      break;
    case RegLsr:
    case RegMsr:
      break;  // read-only here
    default:
      c.scratch = v;
      break;
  }
}
}  // namespace

void UartCardPlace(int com, uint16_t base, uint8_t irq) {
  if (com < 1 || com > 4) return;
  Card& c = cards[com];
  if (c.base == base && c.irq == (irq & 15)) return;
  if (c.level) {  // the card leaves its old line
    c.level = false;
    DriveIrq(c.irq);
  }
  c.base = base;
  c.irq = irq & 15;
  MapCards();
  UpdateLine(c);
}

bool UartCardIn(uint16_t port, uint8_t& value) {
  uint8_t reg;
  Card* c = CardAt(port, reg);
  if (!c) return false;
  bool foreground = InterruptsEnabled();
  // A program that reads MSR and nothing else in between watches the
  // carrier, however rarely: it sees the modem as it is now.
  if (reg == RegMsr && foreground && c->msrWatched)
    Sample(*c);
  else
    Touch(*c);
  value = Read(*c, reg);
  c->msrWatched = reg == RegMsr && foreground;
  if (reg == RegMsr && !(value & MsrCts) && (value & MsrDcd) && foreground) {
    // A program spinning until CTS comes back: let time pass.
    if (++c->ctsSpins >= CtsSpins) {
      HostIdle(1);
      Sample(*c);
    }
  } else if (reg == RegMsr) {
    c->ctsSpins = 0;
  }
  // Reading IER, LCR, MCR or the scratch register changes nothing.
  if (reg != RegIer && reg != RegLcr && reg != RegMcr && reg != RegScratch) UpdateLine(*c);
  return true;
}

bool UartCardOut(uint16_t port, uint8_t value) {
  uint8_t reg;
  Card* c = CardAt(port, reg);
  if (!c) return false;
  Touch(*c);
  c->msrWatched = false;
  Write(*c, reg, value);
  UpdateLine(*c);
  return true;
}

void UartCardsPoll() {
  // What arrived while time passed, as far as the program takes it in.
  constexpr int MaxBytes = 64;
  for (int i = 1; i <= 4; i++) {
    Card& c = cards[i];
    if (!c.line) continue;
    for (int n = 0; n < MaxBytes && InterruptsEnabled(); n++) {
      Sample(c);
      if (!c.rxSoon) break;
      if (PicRequesting) ServiceInterrupts();
      if (c.lsr & LsrDataReady) break;  // nobody took it
    }
    if (!InterruptsEnabled()) Sample(c);
  }
}

void UartCardsReset() {
  static const uint16_t base[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static const uint8_t irq[5] = {0, 4, 3, 4, 3};
  for (int i = 1; i <= 4; i++) {
    cards[i] = Card();
    cards[i].base = base[i];
    cards[i].irq = irq[i];
  }
  MapCards();
}
