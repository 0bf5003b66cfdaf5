// DOS's register-level entry points that the door calls directly, and the
// resident multitasker interfaces.
#include "pc/interrupts.h"

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/ems.h"
#include "pc/hostif.h"
#include "pc/ports.h"
#include "pc/switches.h"

namespace {
// How long a released time slice lasts at most; input ends it at once.
constexpr uint32_t TimeSliceMs = 100;

// DOS's fast console output: the console device writes every character here.
void Int29(Regs& r) { ConsoleWriteChar(r.al()); }

void Int21(Regs& r) {
  DosCallPaid = true;
  switch (r.ah()) {
    case 0x02:
      ConsoleWriteChar(r.dl());
      break;
    case 0x19:
      r.setAl(DosGetDrive());
      break;
    case 0x25:
      SetIntVec(r.al(), {r.ds, r.dx});
      break;
    case 0x2A: {
      uint16_t y;
      uint8_t m, d, w;
      DosGetDate(y, m, d, w);
      r.cx = y;
      r.setDh(m);
      r.setDl(d);
      r.setAl(w);
      break;
    }
    case 0x2B:
      r.setAl(0xFF);
      break;  // setting the date is refused; no DESQview answers
    case 0x2C: {
      uint8_t h, m, s, c;
      DosGetTime(h, m, s, c);
      r.setCh(h);
      r.setCl(m);
      r.setDh(s);
      r.setDl(c);
      break;
    }
    case 0x30:
      r.ax = DosVersion();
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x35: {
      FarPtr v = GetIntVec(r.al());
      r.es = v.seg;
      r.bx = v.off;
      break;
    }
    case 0x4B:
      DosLoadAndExecute(r, GetIntVec(0x29) != PlaceHandler(Int29));
      break;
    case 0x4A: {
      uint16_t maxAvail = 0;
      uint16_t err = DosResizeBlock(r.es, r.bx, &maxAvail);
      r.setCarry(err != 0);
      if (err) {
        r.ax = err;
        r.bx = maxAvail;
      }
      break;
    }
    default:
      r.setCarry(true);
      r.ax = 1;
      break;  // invalid function
  }
  DosCallPaid = false;
}

void Int2F(Regs& r) {
  if (r.ax == 0x1600) {
    r.setAl(0);  // no Windows enhanced mode
  } else if (r.ax == 0x1680) {
    HostIdle(TimeSliceMs);
    r.setAl(0);
  }
}

void Int15(Regs& r) {
  if (r.ax == 0x1000) HostIdle(TimeSliceMs);  // DESQview pause, were it present
}
}  // namespace

void InstallDosInterrupts() {
  SetIntVec(0x21, PlaceHandler(Int21));
  SetIntVec(0x29, PlaceHandler(Int29));
  SetIntVec(0x2F, PlaceHandler(Int2F));
  SetIntVec(0x15, PlaceHandler(Int15));
}

void PcReset() {
  MemoryReset();
  EnableInterrupts();
  ExitProc = nullptr;
  ExitCode = 0;
  const Adapter adapters[] = {Adapter::EgaColor, Adapter::EgaColor, Adapter::Mda,
                              Adapter::Cga,      Adapter::EgaMono,  Adapter::EgaMono};
  BiosSetAdapter(adapters[SwitchSetting("ZIPGLASS_ADAPTER",
                                        {"vga", "ega", "mda", "cga", "vgamono", "egamono"}, 0)]);
  BiosReset();
  CrtReset();
  DosReset();
  InstallDosInterrupts();
  EmsReset();
  PortsReset();
}
