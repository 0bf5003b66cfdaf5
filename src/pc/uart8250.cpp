#include "pc/uart8250.h"

#include <algorithm>

#include "pc/clock.h"
#include "pc/comline.h"
#include "pc/hostif.h"
#include "pc/pic8259.h"
#include "pc/ports.h"
#include "pc/trace.h"

namespace {
enum : uint8_t { RegData, RegIer, RegIir, RegLcr, RegMcr, RegLsr, RegMsr, RegScratch };
constexpr uint8_t LsrDataReady = 0x01, LsrThrEmpty = 0x20, LsrTxEmpty = 0x40;
constexpr uint8_t IerRx = 0x01, IerThr = 0x02, IerModem = 0x08;
constexpr uint8_t McrDtr = 0x01, McrOut2 = 0x08, McrLoop = 0x10;
constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t MsrDcts = 0x01, MsrDdsr = 0x02, MsrDdcd = 0x08, MsrDeltas = 0x0F;
constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrDcd = 0x80;
constexpr uint32_t ClockRate = 115200;  // 1.8432 MHz / 16
// The modem and the line are looked at every millisecond or every few
// characters, whichever is longer, while nothing arrives; while bytes
// arrive, one each character time.
constexpr PcTime LookAtLeast = 1 * PcMs;
constexpr unsigned LookChars = 8;

struct Card {
  int com = 0;
  uint16_t base = 0;
  uint8_t irq = 0;
  uint8_t rbr = 0, thr = 0, ier = 0, lcr = 0, mcr = 0, msr = 0, scratch = 0;
  // The BIOS's set-up leaves the cards at 115200 bit/s.
  uint16_t divisor = 1;
  bool dataReady = false;
  bool thrFull = false;       // a byte waits in THR
  bool shifting = false;      // the transmitter sends a byte
  bool thrInterrupt = false;  // THR emptied, and nobody has asked IIR since
  bool output = false;        // the interrupt output, through OUT2
  // Status registers read since anything on the card changed or the
  // program waited (ClockWaits at the last read): a second read of one of
  // them finds nothing new.
  uint8_t readSince = 0;
  uint64_t waitsSeen = 0;
  HostLine* line = nullptr;
  bool modemTried = false;
  uint16_t speedSet = 0;  // divisor last given to the host line
  ClockEvent sent, look;
  PortDevice device;
};
Card cards[5];

PcTime CharTime(const Card& c) {
  uint32_t bits = 1 + 5 + (c.lcr & 3) + ((c.lcr & 0x08) ? 1 : 0) + ((c.lcr & 0x04) ? 2 : 1);
  uint64_t divisor = c.divisor ? c.divisor : 0x10000;
  return bits * divisor * 1000000000ull / ClockRate;
}

uint8_t Lsr(const Card& c) {
  uint8_t v = c.dataReady ? LsrDataReady : 0;
  if (!c.thrFull) v |= LsrThrEmpty;
  if (!c.thrFull && !c.shifting) v |= LsrTxEmpty;
  return v;
}

// IIR from the enabled sources that want an interrupt, in the 8250's
// priority order: (line status, never raised here) received data, THR
// empty, modem status; 01h for none.
uint8_t Iir(const Card& c) {
  if (c.dataReady && (c.ier & IerRx)) return 0x04;
  if (c.thrInterrupt && (c.ier & IerThr)) return 0x02;
  if ((c.msr & MsrDeltas) && (c.ier & IerModem)) return 0x00;
  return 0x01;
}

// The one function that recomputes the card's interrupt output, called
// after everything that can change it. Cards that share a line drive it
// together.
void DriveLine(uint8_t irq) {
  bool any = false;
  for (int i = 1; i <= 4; i++) any = any || (cards[i].output && cards[i].irq == irq);
  PicSetLine(irq, any);
}

void Recompute(Card& c) {
  bool level = Iir(c) != 0x01 && (c.mcr & McrOut2);
  if (level == c.output) return;
  c.output = level;
  DriveLine(c.irq);
}

void Changed(Card& c) {
  c.readSince = 0;
  Recompute(c);
}

void ApplySpeed(Card& c) {
  if (!c.line || c.divisor == 0 || c.divisor == c.speedSet) return;
  c.speedSet = c.divisor;
  c.line->SetSpeed(static_cast<long>(ClockRate / c.divisor));
}

// THR's byte moves to the transmitter, which is busy with it for a
// character time.
void StartSending(Card& c) {
  c.thrFull = false;
  c.shifting = true;
  c.thrInterrupt = true;
  ClockAt(c.sent, ClockNow() + CharTime(c));
}

void Sent(ClockEvent& e) {
  Card& c = *static_cast<Card*>(e.owner);
  if (c.thrFull)
    StartSending(c);
  else
    c.shifting = false;
  Changed(c);
}

void SetModem(Card& c, bool dcd, bool cts) {
  uint8_t now = static_cast<uint8_t>((dcd ? MsrDcd : 0) | (cts ? MsrCts : 0) | MsrDsr);
  uint8_t changed = static_cast<uint8_t>((c.msr ^ now) & 0xF0);
  if (!changed) return;
  c.msr =
      static_cast<uint8_t>(now | (c.msr & MsrDeltas) | ((changed & MsrCts) ? MsrDcts : 0) |
                           ((changed & MsrDsr) ? MsrDdsr : 0) | ((changed & MsrDcd) ? MsrDdcd : 0));
  if (Tracing(TraceLine)) Trace(TraceLine, "COM%d modem: MSR %02X", c.com, c.msr);
  ClockProgress();
}

// Looks at the modem: carrier, clear-to-send (after a hang-up CTS stays as
// it was), and the next byte for RBR once the program has read the last.
void Look(ClockEvent& e) {
  Card& c = *static_cast<Card*>(e.owner);
  uint8_t before = c.msr;
  c.line->Look();
  bool dcd = c.line->Carrier();
  SetModem(c, dcd, dcd ? c.line->ClearToSend() : (c.msr & MsrCts) != 0);
  PcTime next = std::max(LookAtLeast, LookChars * CharTime(c));
  bool took = false;
  if (!c.dataReady && c.line->Readable()) {
    int b = c.line->ReadByte();
    if (b >= 0) {
      c.rbr = static_cast<uint8_t>(b);
      c.dataReady = took = true;
      next = CharTime(c);
      if (Tracing(TraceLine)) Trace(TraceLine, "COM%d receives %02X", c.com, c.rbr);
      ClockProgress();
    }
  }
  ClockAt(c.look, ClockNow() + next);
  if (took || c.msr != before) Changed(c);
}

// The modem answers: the caller's line comes up and is looked at from now on.
void ModemAnswers(Card& c) {
  c.modemTried = true;
  c.line = ComLineUp(c.com);
  if (!c.line) return;
  ApplySpeed(c);
  Look(c.look);
}

uint8_t Read(Card& c, uint8_t reg) {
  bool dlab = c.lcr & LcrDlab;
  switch (reg) {
    case RegData:
      if (dlab) return static_cast<uint8_t>(c.divisor & 0xFF);
      if (c.dataReady && c.line && c.look.at > ClockNow() + CharTime(c))
        ClockAt(c.look, ClockNow() + CharTime(c));  // the next byte of a run comes soon
      c.dataReady = false;
      return c.rbr;
    case RegIer:
      return dlab ? static_cast<uint8_t>(c.divisor >> 8) : c.ier;
    case RegIir: {
      uint8_t id = Iir(c);
      if (id == 0x02) c.thrInterrupt = false;  // asked: the interrupt is served
      return id;
    }
    case RegLcr:
      return c.lcr;
    case RegMcr:
      return c.mcr;
    case RegLsr:
      return Lsr(c);
    case RegMsr: {
      uint8_t v = c.msr;
      c.msr = static_cast<uint8_t>(v & ~MsrDeltas);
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
      if (dlab) {
        c.divisor = static_cast<uint16_t>((c.divisor & 0xFF00) | v);
        break;
      }
      // The byte is on its way to the caller's line as it is written
      // (nowhere while the carrier is down), so none is lost when the
      // program ends; its time on the wire is the transmitter's.
      if (c.line && (c.msr & MsrDcd)) c.line->WriteByte(v);
      if (Tracing(TraceLine)) Trace(TraceLine, "COM%d sends %02X", c.com, v);
      c.thr = v;
      c.thrFull = true;
      c.thrInterrupt = false;
      ClockProgress();
      if (!c.shifting) StartSending(c);
      break;
    case RegIer:
      if (dlab) {
        c.divisor = static_cast<uint16_t>((c.divisor & 0x00FF) | (v << 8));
        break;
      }
      // Enabling the THR-empty interrupt while THR is empty raises it at once.
      if ((v & IerThr) && !(c.ier & IerThr) && !c.thrFull) c.thrInterrupt = true;
      c.ier = v & 0x0F;
      break;
    case RegIir:  // a 16550's FIFO control register; an 8250 has none
      if (v & 0x01) PcNotice("8250: a program asked for FIFOs, which this UART has not");
      break;
    case RegLcr:
      c.lcr = v;
      if (!(v & LcrDlab)) ApplySpeed(c);  // the divisor takes effect
      break;
    case RegMcr:
      c.mcr = v & 0x1F;
      if (v & McrLoop) PcNotice("8250: loopback mode is not modelled");
      if ((v & McrDtr) && !c.modemTried) ModemAnswers(c);
      break;
    case RegScratch:
      c.scratch = v;
      break;
    default:
      break;  // LSR and MSR are read-only here
  }
}

// A second read of a status register with nothing changed in between is a
// program polling: the clock moves on to the next event, and after a
// while of nothing new the poll waits in the host.
uint8_t CardIn(void* device, uint16_t port) {
  Card& c = *static_cast<Card*>(device);
  uint8_t reg = static_cast<uint8_t>(port - c.base);
  uint8_t bit = static_cast<uint8_t>(1u << reg);
  constexpr uint8_t Polled = (1u << RegIir) | (1u << RegLsr) | (1u << RegMsr);
  if (c.waitsSeen != ClockWaits()) {
    c.waitsSeen = ClockWaits();
    c.readSince = 0;
  }
  if ((bit & Polled) && (c.readSince & bit)) ClockNothingNew();
  bool ready = c.dataReady, thrInterrupt = c.thrInterrupt;
  uint8_t msr = c.msr;
  uint8_t v = Read(c, reg);
  // Reading RBR, IIR or MSR can take a source away.
  if (c.dataReady != ready || c.thrInterrupt != thrInterrupt || c.msr != msr) Changed(c);
  c.readSince |= bit;
  return v;
}

void CardOut(void* device, uint16_t port, uint8_t value) {
  Card& c = *static_cast<Card*>(device);
  Write(c, static_cast<uint8_t>(port - c.base), value);
  Changed(c);
}

// Where two cards overlap, the lower COM answers.
void MapCards() {
  for (int i = 4; i >= 1; i--)
    if (cards[i].base) PortsMap(cards[i].base, 8, &cards[i].device);
}
}  // namespace

void UartCardPlace(int com, uint16_t base, uint8_t irq) {
  if (com < 1 || com > 4) return;
  Card& c = cards[com];
  if (c.base == base && c.irq == (irq & 15)) return;
  if (c.base) PortsMap(c.base, 8, nullptr);
  if (c.output) {  // the card leaves its old line
    c.output = false;
    DriveLine(c.irq);
  }
  c.base = base;
  c.irq = irq & 15;
  MapCards();
  Changed(c);
}

void UartCardsReset() {
  static const uint16_t base[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static const uint8_t irq[5] = {0, 4, 3, 4, 3};
  for (int i = 1; i <= 4; i++) {
    Card& c = cards[i];
    c = Card();
    c.com = i;
    c.base = base[i];
    c.irq = irq[i];
    c.device = {CardIn, CardOut, &c};
    c.sent = {Sent, &c, false};
    c.look = {Look, &c, true};
  }
  MapCards();
}
