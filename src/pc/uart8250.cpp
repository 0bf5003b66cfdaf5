#include "pc/uart8250.h"

#include "pc/comline.h"
#include "pc/pic8259.h"

namespace uart8250 {
Card cards[5];
uint8_t portMap[0x10000];
Card* cardAtBase[0x10000];
uint8_t irqDrivers[16];
}  // namespace uart8250

using namespace uart8250;

namespace {
constexpr uint8_t McrDtr = 0x01;
constexpr uint8_t MsrDcts = 0x01, MsrDdsr = 0x02, MsrDdcd = 0x08, MsrDsr = 0x20;
constexpr uint32_t ClockRate = 115200;  // 1.8432 MHz / 16

// Status reads between two looks at the modem: its state is host calls
// away, and a driver that sends reads the status a few times per byte.
constexpr unsigned SampleEvery = 256;
// Foreground reads of MSR that find CTS low before each one waits a moment.
constexpr int CtsSpins = 64;

void MapCards() {
  for (auto& at : portMap) at = 0;
  for (int i = 4; i >= 1; i--)  // where two cards overlap, the lower COM answers
    if (cards[i].base)
      for (uint8_t reg = 0; reg < 8; reg++)
        portMap[static_cast<uint16_t>(cards[i].base + reg)] = static_cast<uint8_t>(i * 8 + reg);
  // Only the bases entered last time are cleared: the table is large.
  static uint16_t entered[5];
  for (uint16_t& base : entered) cardAtBase[base] = nullptr;
  for (uint8_t i = 1; i <= 4; i++) {
    entered[i] = cards[i].base;
    if (!cards[i].base) continue;
    bool whole = true;
    for (uint8_t reg = 0; reg < 8; reg++)
      whole = whole && portMap[static_cast<uint16_t>(cards[i].base + reg)] == i * 8 + reg;
    if (whole) cardAtBase[cards[i].base] = &cards[i];
  }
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
  SetPending(c, IerModem, c.msr & MsrDeltas);
}
}  // namespace

namespace uart8250 {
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
        SetPending(c, IerRx, true);
        c.rxSoon = true;
      }
    }
  }
  UpdateLine(c);
}

// A foreground MSR read found CTS low: after a few in a row, let time pass.
uint8_t AfterCtsLow(Card& c, uint8_t value) {
  if (++c.ctsSpins >= CtsSpins) {
    HostIdle(1);
    Sample(c);
  }
  ServiceWaitingInterrupts();
  return value;
}

uint8_t LookThenRead(Card& c, uint8_t reg) {
  Sample(c);
  uint8_t value = Read<false>(c, reg, true);
  if (reg == RegMsr) {
    c.msrWatched = true;
    if (!(value & MsrCts) && (value & MsrDcd)) return AfterCtsLow(c, value);
    c.ctsSpins = 0;
  }
  ServiceWaitingInterrupts();
  return value;
}

void WriteRare(Card& c, uint8_t reg, uint8_t v) {
  switch (reg) {
    case RegData:  // with DLAB
      c.divisor = static_cast<uint16_t>((c.divisor & 0xFF00) | v);
      break;
    case RegIer:  // with DLAB
      c.divisor = static_cast<uint16_t>((c.divisor & 0x00FF) | (v << 8));
      break;
    case RegLcr:
      c.lcr = v;
      if (!(v & LcrDlab)) ApplySpeed(c);  // the divisor takes effect
      break;
    case RegMcr:
      c.mcr = v & 0x1F;
      if ((v & McrDtr) && !c.modemTried) {
        // The modem answers: the caller's line comes up.
        c.modemTried = true;
        c.line = ComLineUp(c.com);
        ApplySpeed(c);
        Sample(c);
      }
      break;
    case RegScratch:
      c.scratch = v;
      break;
    default:
      break;  // an 8250 has no FIFO control register; LSR and MSR are read-only here
  }
}
}  // namespace uart8250

void UartCardPlace(int com, uint16_t base, uint8_t irq) {
  if (com < 1 || com > 4) return;
  Card& c = cards[com];
  if (c.base == base && c.irq == (irq & 15)) return;
  if (c.level) {  // the card leaves its old line
    c.level = false;
    irqDrivers[c.irq] = static_cast<uint8_t>(irqDrivers[c.irq] & ~c.comBit);
    PicSetLine(c.irq, irqDrivers[c.irq] != 0);
  }
  c.base = base;
  c.irq = irq & 15;
  c.irqBit = static_cast<uint8_t>(1u << (c.irq & 7));
  MapCards();
  UpdateLine(c);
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
      ServiceWaitingInterrupts();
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
    cards[i].com = static_cast<uint8_t>(i);
    cards[i].comBit = static_cast<uint8_t>(1u << i);
    cards[i].base = base[i];
    cards[i].irq = irq[i];
    cards[i].irqBit = static_cast<uint8_t>(1u << (irq[i] & 7));
  }
  for (auto& d : irqDrivers) d = 0;
  MapCards();
}
