#include "pc/fossil.h"

#include "pc/comline.h"
#include "pc/cpu.h"
#include "pc/hostif.h"

namespace {
constexpr uint16_t Signature = 0x1954;
constexpr uint8_t Revision = 5, MaxFunction = 0x08;
// Status bits: AH receive data ready, THR has room, transmitter empty; AL
// bit 3 is always set, bit 7 is carrier detect.
constexpr uint8_t StatusRda = 0x01, StatusThre = 0x20, StatusTsre = 0x40;
constexpr uint8_t StatusAlways = 0x08, StatusDcd = 0x80;
// Calls between two looks at a line that has nothing waiting: a few
// microseconds of a sending door, and each look reads the host's clock.
constexpr int SampleEvery = 256;

struct FossilPort {
  bool watched = false;  // the last request was a status request
  HostLine* line = nullptr;
  bool tried = false;
  bool dcd = false, cts = false;
  int countdown = 0;  // calls until carrier and CTS are looked at again
  int quiet = 0;      // calls until a line that had nothing is asked again
};
FossilPort ports[4];

// The port whose next requests need no look at the line, and how many: it
// was up, clear to send and had nothing waiting at the last look, and no
// look is due yet. One port at a time, so that a request finds out with a
// single test.
constexpr uint16_t NoPort = 0xFFFF;
uint16_t calmPort = NoPort;
FossilPort* calmRecord = nullptr;  // ports[calmPort], at hand
int calmLeft = 0;

// Carrier and clear-to-send, looked at every so often; after a hang-up CTS
// stays as it was.
// The looks themselves stay out of line: the requests of a sending door,
// two for every byte, mostly only count down.
[[gnu::noinline]] void Look(FossilPort& p) {
  p.countdown = SampleEvery;
  p.dcd = p.line->Carrier();
  if (p.dcd) p.cts = p.line->ClearToSend();
}

[[gnu::always_inline]] inline void Sample(FossilPort& p, bool now) {
  if (!p.line || (!now && --p.countdown > 0)) return;
  Look(p);
}

[[gnu::noinline]] bool LookForByte(FossilPort& p) {
  if (p.line->Readable()) return true;
  p.quiet = SampleEvery;
  return false;
}

[[gnu::always_inline]] inline bool ByteWaiting(FossilPort& p) {
  if (!p.line) return false;
  Sample(p, false);
  if (p.quiet > 0) {
    p.quiet--;
    return false;
  }
  return LookForByte(p);
}

// What a calm line answers: room to send, carrier, nothing waiting.
constexpr uint16_t CalmStatus = ((StatusThre | StatusTsre) << 8) | StatusAlways | StatusDcd;

// After a request that looked: how many of the next ones can go without.
// Another port's calm ends early, and its line is looked at sooner.
void Settle(FossilPort& p, uint16_t port) {
  if (calmPort == port) calmPort = NoPort;
  if (!p.line || !p.dcd || !p.cts || p.quiet <= 0 || p.countdown <= 1) return;
  calmLeft = p.quiet < p.countdown - 1 ? p.quiet : p.countdown - 1;
  calmPort = port;
  calmRecord = &p;
  p.quiet -= calmLeft;
  p.countdown -= calmLeft;
}

uint16_t Status(FossilPort& p, bool waiting) {
  uint8_t ah = StatusThre | StatusTsre;
  if (waiting) ah |= StatusRda;
  uint8_t al = StatusAlways | (p.dcd ? StatusDcd : 0);
  return static_cast<uint16_t>((ah << 8) | al);
}

void SetSpeed(FossilPort& p, uint8_t al) {
  static const long rates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  if (p.line) p.line->SetSpeed(rates[al >> 5]);
}

// Waits until the line can take the byte; a line without carrier takes
// everything and sends it nowhere.
[[gnu::noinline]] void WaitForClearToSend(FossilPort& p) {
  while (p.dcd && !p.cts) {
    HostIdle(1);
    Sample(p, true);
  }
}

[[gnu::always_inline]] inline void Send(FossilPort& p, uint8_t b) {
  Sample(p, false);
  if (p.dcd && !p.cts) [[unlikely]]
    WaitForClearToSend(p);
  if (p.dcd) p.line->Write(b);
  HostNoteActivity();
}

// Waits for a byte; 80h in AH (time-out) when the carrier goes first.
uint16_t Receive(FossilPort& p) {
  while (!ByteWaiting(p)) {
    if (!p.dcd) return 0x8000;
    HostIdle(50);
  }
  HostNoteActivity();
  return static_cast<uint8_t>(p.line->ReadByte());
}

// The first use of a port: a board that initialised the FOSSIL before
// starting the door has its caller on the line already.
[[gnu::noinline]] void FirstUse(FossilPort& p, int port) {
  p.tried = true;
  p.line = ComLineUp(port + 1);
  Sample(p, true);
}

// Every request but sending and status.
[[gnu::noinline]] void OtherRequest(FossilPort& p, Regs& r) {
  switch (r.ah()) {
    case 0x00:
      SetSpeed(p, r.al());
      r.ax = Status(p, ByteWaiting(p));
      break;
    case 0x02:
      r.ax = Receive(p);
      break;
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

// A request that may look at the line.
[[gnu::noinline]] void Request(uint16_t port, Regs& r) {
  FossilPort& p = ports[port];
  uint8_t ah = r.ah();
  bool watched = p.watched;
  p.watched = ah == 0x03;
  // Releasing a port that was never used brings nothing up.
  if (!p.tried && ah != 0x05) [[unlikely]]
    FirstUse(p, port);
  if (ah == 0x01) {  // the request of every byte sent, ahead of the others
    Send(p, r.al());
    r.ax = Status(p, ByteWaiting(p));
  } else if (ah == 0x03) {
    // Status requests and nothing else in between watch the line,
    // however rarely: they see it as it is now.
    if (watched) p.countdown = p.quiet = 0;
    bool waiting = ByteWaiting(p);
    if (!waiting) HostNoteEmptyPoll();
    r.ax = Status(p, waiting);
  } else {
    OtherRequest(p, r);
  }
  Settle(p, port);
}

void Int14(Regs& r) {
  // A sending door between two looks: every byte is one send and one status.
  if (r.dx == calmPort) [[likely]] {
    FossilPort& p = *calmRecord;
    uint8_t ah = r.ah(), al = r.al();
    if (ah == 0x01 || (ah == 0x03 && !p.watched)) {
      r.ax = CalmStatus;
      if (--calmLeft == 0) calmPort = NoPort;
      p.watched = ah == 0x03;
      if (p.watched) return HostNoteEmptyPoll();
      HostNoteActivity();
      return p.line->Write(al);
    }
  }
  if (r.dx > 3) return;  // no such port: nothing answers
  Request(r.dx, r);
}
}  // namespace

void FossilDriverReset(bool installed) {
  for (auto& p : ports) p = FossilPort();
  calmPort = NoPort;
  if (installed) SetIntVec(0x14, PlaceHandler(Int14));
}

void FossilDriverPoll() {
  for (auto& p : ports) p.countdown = p.quiet = 0;
  calmPort = NoPort;
}
