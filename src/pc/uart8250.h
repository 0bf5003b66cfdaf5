// The PC's serial cards: up to four 8250/16450 UARTs (no FIFO), COM1..COM4,
// each wired to the modem behind its COM port (pc/comline.h). The modem
// answers when DTR is raised; its DCD is the host line's carrier, its CTS
// says the host line can take more bytes now. Bytes written to THR go to the
// host line at once (none while the carrier is down); bytes from the host
// line enter RBR one at a time as the program reads them.
#pragma once
#include <cstdint>

#include "pc/cpu.h"
#include "pc/hostif.h"

// Where COM com's card answers and which IRQ line it drives (jumpers).
void UartCardPlace(int com, uint16_t base, uint8_t irq);
// The cards' registers; false when no card answers at port.
inline bool UartCardIn(uint16_t port, uint8_t& value);
inline bool UartCardOut(uint16_t port, uint8_t value);
// Looks at every modem now (the idle wait; time has passed).
void UartCardsPoll();
// Power-on: COM1..COM4 at 3F8h/4, 2F8h/3, 3E8h/4, 2E8h/3, registers cleared.
void UartCardsReset();

// The cards' state and their register accesses, here so that a driver's
// many accesses per byte compile into its own code; what is rare (looking
// at the modem, the divisor, LCR and MCR) stays out of line.
namespace uart8250 {
enum : uint8_t { RegData, RegIer, RegIir, RegLcr, RegMcr, RegLsr, RegMsr, RegScratch };
constexpr uint8_t LsrDataReady = 0x01, LsrErrors = 0x1E, LsrThrEmpty = 0x20, LsrTxEmpty = 0x40;
constexpr uint8_t IerRx = 0x01, IerThr = 0x02, IerLine = 0x04, IerModem = 0x08;
constexpr uint8_t McrOut2 = 0x08;
constexpr uint8_t LcrDlab = 0x80;
constexpr uint8_t MsrDeltas = 0x0F, MsrCts = 0x10, MsrDcd = 0x80;

struct alignas(64) Card {
  uint16_t base = 0;
  uint8_t com = 0;     // 1..4
  uint8_t comBit = 0;  // 1 << com: this card's bit among the drivers of its line
  uint8_t irq = 0;
  uint8_t irqBit = 1;  // 1 << (irq & 7), its bit at its 8259
  uint8_t rbr = 0, ier = 0, lcr = 0, mcr = 0, lsr = LsrThrEmpty | LsrTxEmpty, msr = 0, scratch = 0;
  uint16_t divisor = 0;
  // Sources that want an interrupt, as IER's bits (THR empty latched
  // included), so IIR and the interrupt output cost a look-up.
  uint8_t pend = 0;
  bool level = false;  // the card's interrupt output (with OUT2)
  bool modemTried = false;
  HostLine* line = nullptr;
  uint16_t speedSet = 0;   // divisor last given to the host line
  unsigned countdown = 1;  // never 0 between reads
  bool rxSoon = false;     // a byte was there: look for the next one at once
  int ctsSpins = 0;
  bool msrWatched = false;   // a foreground MSR read, and nothing sent since
  bool outputMoved = false;  // in a handler's pass: the line is behind
};
extern Card cards[5];
// For each port: the card answering there times eight plus the register
// (0: none), so an access finds its register in one look.
extern uint8_t portMap[0x10000];
// For each port: the card whose eight registers all answer from there on
// (null: none).
extern Card* cardAtBase[0x10000];

// Which cards drive each IRQ line high, one bit per card.
extern uint8_t irqDrivers[16];

// Out of line and rare while a program sends.
[[gnu::cold]] void Sample(Card& c);
[[gnu::cold]] void WriteRare(Card& c, uint8_t reg, uint8_t v);

// IIR by the enabled sources that want an interrupt, in the 8250's
// priority order: line status, received data, THR empty, modem status.
constexpr uint8_t IirFor[16] = {0x01, 0x04, 0x02, 0x04, 0x06, 0x06, 0x06, 0x06,
                                0x00, 0x04, 0x02, 0x04, 0x06, 0x06, 0x06, 0x06};
static_assert([] {
  for (uint8_t id : IirFor)
    if (id > 0x06) return false;
  return true;
}());
[[gnu::always_inline]] inline uint8_t Identify(const Card& c) { return IirFor[c.pend & c.ier]; }

[[gnu::always_inline]] inline void SetPending(Card& c, uint8_t source, bool on) {
  c.pend = static_cast<uint8_t>(on ? c.pend | source : c.pend & ~source);
}

// OUT2 connects the card's interrupt output to its IRQ line; cards that
// share a line drive it together. The output follows the registers at the
// end of every access, so an access that changes no register leaves it.
// The line moves when the first card starts driving it or the last stops.
//
// While a handler makes a pass over one card with interrupts off and
// touches no other device (Pass: a CardPass in ports.h), that card's output
// moves only in the card: nothing can look at its line until the pass
// ends, and the others on the line keep theirs. ReleaseOutput then moves
// the line once, to the request the 8259 would have latched by then: a
// final high after any move is a rise, a final low a fall. Such a pass
// writes only THR and IER, and DLAB is clear at its start, so it stays so.
// Moves the card's IRQ line to the card's output: the 8259 sees an edge
// only where no other card holds the line high.
[[gnu::always_inline]] inline void LineTakesOutput(Card& c) {
  uint8_t& drivers = irqDrivers[c.irq];
  if (c.level) {
    drivers = static_cast<uint8_t>(drivers | c.comBit);
    if (!(drivers & ~c.comBit)) PicRaiseLine(c.irq, c.irqBit);
  } else {
    drivers = static_cast<uint8_t>(drivers & ~c.comBit);
    if (!drivers) PicLowerLine(c.irq, c.irqBit);
  }
}
template <bool Pass>
[[gnu::always_inline]] inline void OutputMoves(Card& c, bool level) {
  c.level = level;
  if constexpr (Pass)
    c.outputMoved = true;
  else
    LineTakesOutput(c);
}
inline void ReleaseOutput(Card& c) {
  if (!c.outputMoved) return;
  c.outputMoved = false;
  LineTakesOutput(c);
}
template <bool Pass = false>
[[gnu::always_inline]] inline void UpdateLine(Card& c) {
  bool level = (c.pend & c.ier) && (c.mcr & McrOut2);
  if (level == c.level) return;
  // Each direction with its level known, as the compiler then keeps it.
  if (level)
    OutputMoves<Pass>(c, true);
  else
    OutputMoves<Pass>(c, false);
}
// UpdateLine after an access that can only have added an enabled source.
template <bool Pass>
[[gnu::always_inline]] inline void UpdateLineUp(Card& c) {
  if (!c.level && (c.mcr & McrOut2)) OutputMoves<Pass>(c, true);
}
// And after one that can only have taken a source away.
template <bool Pass>
[[gnu::always_inline]] inline void UpdateLineDown(Card& c) {
  if (c.level && !(c.pend & c.ier)) OutputMoves<Pass>(c, false);
}

// The interrupt flag as an access finds it: clear in a Masked one (the
// caller runs with it clear, a handler or between CLI and STI).
template <bool Masked>
[[gnu::always_inline]] inline bool FlagSet() {
  return !Masked && InterruptsEnabled();
}

// An access's steps take the interrupt flag as FlagSet found it at the
// start (flag): nothing in an access changes it.
//
// A program's status reads with interrupts allowed count down to the next
// look at the modem (a handler's are not the program watching the line).
// A program that has just taken a byte of a run gets the next one at its
// next such read. A read itself never raises a request; a look may, and
// the read that made it serves it (LookThenRead), so the program's other
// reads need not ask.
[[gnu::cold]] uint8_t LookThenRead(Card& c, uint8_t reg);
[[gnu::cold]] uint8_t AfterCtsLow(Card& c, uint8_t value);

// A program polling the line status with nothing arriving: the idle
// detection's business (the interrupt handler's reads are not polling).
[[gnu::always_inline]] inline void NoteStatusRead(const Card& c, bool flag) {
  if (flag && !(c.lsr & LsrDataReady)) HostNoteEmptyPoll();
}

// LSR and MSR: reading one clears its changed bits, the source of its
// interrupt.
template <bool Pass>
[[gnu::always_inline]] inline uint8_t ReadStatus(Card& c, uint8_t& status, uint8_t changed,
                                                 uint8_t source, bool flag) {
  uint8_t v = status;
  if (v & changed) [[unlikely]] {
    status = static_cast<uint8_t>(v & ~changed);
    SetPending(c, source, false);
    UpdateLineDown<Pass>(c);
  }
  NoteStatusRead(c, flag);
  return v;
}

template <bool Pass>
[[gnu::always_inline]] inline uint8_t Read(Card& c, uint8_t reg, bool flag) {
  bool dlab = !Pass && (c.lcr & LcrDlab);
  switch (reg) {
    case RegData: {
      if (dlab) [[unlikely]]
        return static_cast<uint8_t>(c.divisor & 0xFF);
      if (c.lsr & LsrDataReady) {
        HostNoteActivity();
        c.lsr = static_cast<uint8_t>(c.lsr & ~LsrDataReady);
        SetPending(c, IerRx, false);
        if (c.rxSoon) c.countdown = 1;
        UpdateLineDown<Pass>(c);
      }
      return c.rbr;
    }
    case RegIer:
      return dlab ? static_cast<uint8_t>(c.divisor >> 8) : c.ier;
    case RegIir: {
      uint8_t id = Identify(c);
      if (id > 0x06) __builtin_unreachable();  // so a driver's tests of it fold
      if (id == 0x02) {
        SetPending(c, IerThr, false);
        UpdateLineDown<Pass>(c);
      }
      return id;
    }
    case RegLcr:
      return c.lcr;
    case RegMcr:
      return c.mcr;
    case RegLsr:
      return ReadStatus<Pass>(c, c.lsr, LsrErrors, IerLine, flag);
    case RegMsr:
      return ReadStatus<Pass>(c, c.msr, MsrDeltas, IerModem, flag);
    default:
      return c.scratch;
  }
}

template <bool Pass>
[[gnu::always_inline]] inline void Write(Card& c, uint8_t reg, uint8_t v) {
  bool dlab = !Pass && (c.lcr & LcrDlab);
  if (reg == RegData && !dlab) [[likely]] {
    // Bytes sent while the carrier is down go nowhere.
    if (c.line && (c.msr & MsrDcd)) c.line->Write(v);
    HostNoteActivity();
    // The byte left THR at once: the interrupt is latched again.
    if (c.ier & IerThr) {
      SetPending(c, IerThr, true);
      UpdateLineUp<Pass>(c);
    } else {
      SetPending(c, IerThr, false);  // not enabled: the output stays
    }
    return;
  } else if (reg == RegIer && !dlab) {
    // Enabling the THR-empty interrupt while THR is empty raises it at once.
    if (!(v & IerThr))
      SetPending(c, IerThr, false);
    else if (!(c.ier & IerThr))
      SetPending(c, IerThr, true);
    c.ier = v & 0x0F;
  } else {
    WriteRare(c, reg, v);
  }
  UpdateLine<Pass>(c);
}

// One access of register reg of card c.
// Only the status reads look at the modem: they are where a program learns
// of the outside, and an idle wait looks on its own.
template <bool Masked = false, bool Pass = false>
[[gnu::always_inline]] inline uint8_t CardIn(Card& c, uint8_t reg) {
  const bool flag = FlagSet<Masked>();
  if (reg == RegLsr && flag) {
    if (--c.countdown == 0) [[unlikely]]
      return LookThenRead(c, reg);
    return Read<false>(c, reg, true);
  }
  // A handler's MSR read, or one with interrupts off, is not the program's
  // watch of the carrier: that stays as it was.
  if (reg != RegMsr || !flag) return Read<Pass>(c, reg, flag);
  // A program that reads MSR again without sending in between watches the
  // carrier, however rarely: it sees the modem as it is now.
  if (c.msrWatched || --c.countdown == 0) [[unlikely]]
    return LookThenRead(c, reg);
  uint8_t value = Read<false>(c, reg, true);
  c.msrWatched = true;
  if (!(value & MsrCts) && (value & MsrDcd)) [[unlikely]]
    return AfterCtsLow(c, value);  // a program spinning until CTS comes back
  c.ctsSpins = 0;
  return value;
}

template <bool Pass = false>
[[gnu::always_inline]] inline void CardOut(Card& c, uint8_t reg, uint8_t value) {
  if (reg == RegData) c.msrWatched = false;
  Write<Pass>(c, reg, value);
}
}  // namespace uart8250

// The card answering at a portMap entry.
[[gnu::always_inline]] inline uart8250::Card& CardAt(uint8_t at) {
  return HeldInRegister(uart8250::cards[at >> 3]);
}

[[gnu::always_inline]] inline bool UartCardIn(uint16_t port, uint8_t& value) {
  using namespace uart8250;
  uint8_t at = portMap[port];
  if (!at) return false;
  value = CardIn(CardAt(at), at & 7);
  return true;
}

[[gnu::always_inline]] inline bool UartCardOut(uint16_t port, uint8_t value) {
  using namespace uart8250;
  uint8_t at = portMap[port];
  if (!at) return false;
  CardOut(CardAt(at), at & 7, value);
  return true;
}

// The card that answers at all eight ports from base on, or nullptr (no
// card there, or another card answers at one of them): a driver's accesses
// at its card's base are decoded once for all of them.
[[gnu::always_inline]] inline uart8250::Card* UartCardAtBase(uint16_t base) {
  using namespace uart8250;
  return cardAtBase[base];
}
