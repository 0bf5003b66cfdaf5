#include "pc/fossil.h"

#include "pc/clock.h"
#include "pc/comline.h"
#include "pc/cpu.h"
#include "pc/hostif.h"
#include "pc/trace.h"

namespace {
constexpr uint16_t Signature = 0x1954;
constexpr uint8_t Revision = 5, MaxFunction = 0x08;
// Status bits: AH receive data ready, room in the transmit buffer,
// transmit buffer empty; AL bit 3 is always set, bit 7 is carrier detect.
constexpr uint8_t StatusRda = 0x01, StatusThre = 0x20, StatusTsre = 0x40;
constexpr uint8_t StatusAlways = 0x08, StatusDcd = 0x80;
// How often the driver looks at a line that has nothing new; a line that
// had a byte is looked at again at once.
constexpr PcTime LookEvery = 1 * PcMs;

struct FossilPort {
  HostLine* line = nullptr;
  bool tried = false;
  bool dcd = false, cts = false, waiting = false;
  PcTime nextLook = 0;
  uint16_t lastStatus = 0;  // the last status request's answer
  bool statusSeen = false;  // nothing but status requests since then
  uint64_t waitsSeen = 0;   // ClockWaits at the last request
};
FossilPort ports[4];

// Carrier, clear-to-send (after a hang-up CTS stays as it was) and whether
// a byte waits, looked at on the PC's clock.
void Look(FossilPort& p, bool now) {
  if (!p.line || (!now && ClockNow() < p.nextLook)) return;
  p.line->Look();
  bool dcd = p.line->Carrier();
  bool cts = dcd ? p.line->ClearToSend() : p.cts;
  bool waiting = p.line->Readable();
  if (dcd != p.dcd || cts != p.cts || waiting != p.waiting) {
    ClockProgress();
    if (Tracing(TraceLine)) Trace(TraceLine, "FOSSIL: DCD %d CTS %d byte %d", dcd, cts, waiting);
  }
  p.dcd = dcd;
  p.cts = cts;
  p.waiting = waiting;
  p.nextLook = ClockNow() + (waiting ? 0 : LookEvery);
}

uint16_t Status(const FossilPort& p) {
  uint8_t ah = 0;
  if (p.waiting) ah |= StatusRda;
  if (!p.dcd || p.cts) ah |= StatusThre | StatusTsre;  // without carrier, bytes go nowhere
  uint8_t al = StatusAlways | (p.dcd ? StatusDcd : 0);
  return static_cast<uint16_t>((ah << 8) | al);
}

void SetSpeed(FossilPort& p, uint8_t al) {
  static const long rates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  if (p.line) p.line->SetSpeed(rates[al >> 5]);
}

// Waits until the line can take the byte; a line without carrier takes
// everything and sends it nowhere.
void Send(FossilPort& p, uint8_t b) {
  Look(p, false);
  while (p.dcd && !p.cts) {
    ClockNothingNew();
    Look(p, false);
  }
  if (p.dcd) p.line->WriteByte(b);
  if (Tracing(TraceLine)) Trace(TraceLine, "FOSSIL sends %02X", b);
  ClockProgress();
}

// Waits for a byte; 80h in AH (time-out) when the carrier goes first.
uint16_t Receive(FossilPort& p) {
  Look(p, false);
  while (!p.waiting) {
    if (!p.dcd) return 0x8000;
    ClockNothingNew();
    Look(p, false);
  }
  int b = p.line->ReadByte();
  Look(p, true);
  ClockProgress();
  if (Tracing(TraceLine)) Trace(TraceLine, "FOSSIL receives %02X", b & 0xFF);
  return static_cast<uint8_t>(b);
}

void Int14(Regs& r) {
  if (r.dx > 3) return;  // no such port: nothing answers
  FossilPort& p = ports[r.dx];
  uint8_t ah = r.ah();
  // The first use of a port: a board that initialised the FOSSIL before
  // starting the door has its caller on the line already. Releasing a port
  // that was never used brings nothing up.
  if (!p.tried && ah != 0x05) {
    p.tried = true;
    p.line = ComLineUp(r.dx + 1);
    Look(p, true);
  }
  bool statusSeen = p.statusSeen && p.waitsSeen == ClockWaits();
  p.statusSeen = false;
  p.waitsSeen = ClockWaits();
  switch (ah) {
    case 0x00:
      SetSpeed(p, r.al());
      Look(p, true);
      r.ax = Status(p);
      break;
    case 0x01:
      Send(p, r.al());
      r.ax = Status(p);
      break;
    case 0x02:
      r.ax = Receive(p);
      break;
    case 0x03: {
      // A status request that finds what the last one found polls: it
      // sees the line as it is now.
      Look(p, false);
      uint16_t status = Status(p);
      if (statusSeen && status == p.lastStatus) {
        ClockNothingNew();
        Look(p, true);
        status = Status(p);
      }
      r.ax = p.lastStatus = status;
      p.statusSeen = true;
      break;
    }
    case 0x04:
      r.ax = Signature;
      r.setBl(MaxFunction);
      r.setBh(Revision);
      break;
    case 0x05:
      break;  // the port is released; DTR stays as it is
    case 0x08:
      if (p.line) p.line->Flush();
      break;
    default:
      break;
  }
}
}  // namespace

void FossilDriverReset(bool installed) {
  for (auto& p : ports) p = FossilPort();
  if (installed) SetIntVec(0x14, PlaceHandler(Int14));
}
