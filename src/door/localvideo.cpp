#include "door/localvideo.h"

#include <cstring>

#include "door/output.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/memory.h"

FarPtr ScreenSaveBuffer;

namespace {
uint8_t savedColumn = 1, savedRow = 1;

bool BufferTaken() { return ScreenSaveBuffer.seg != 0 || ScreenSaveBuffer.off != 0; }

void SetCursorShape(uint16_t shape) {
  Regs r;
  r.ax = 0x0100;
  r.cx = shape;
  Intr(0x10, r);
}
}  // namespace

uint8_t AdapterType() {
  Regs r;
  r.ax = 0x1200;
  r.bx = 0x0010;
  Intr(0x10, r);
  // Only an EGA or better changes BX; BH is then 0 for a colour display.
  if (r.bx != 0x0010) {
    r = Regs();
    r.ax = 0x1200;
    r.bx = 0x0010;
    Intr(0x10, r);
    return r.bh() == 0 ? 3 : 2;
  }
  r = Regs();
  Intr(0x11, r);
  // Bits 4 and 5 of the equipment word are both set for a monochrome adapter.
  return ((r.ax >> 4) & 3) == 3 ? 0 : 1;
}

uint16_t ScreenSegment() {
  uint8_t type = AdapterType();
  return (type == 0 || type == 2) ? 0xB000 : 0xB800;
}

uint8_t CharHeight() {
  uint8_t type = AdapterType();
  if (type == 1) return 8;
  if (type == 0) return 14;
  Regs r;
  r.ax = 0x1130;
  r.bx = 0x0000;
  Intr(0x10, r);
  return static_cast<uint8_t>(r.cx);
}

// Bit 5 of the start line hides the cursor.
void CursorOff() { SetCursorShape(0x2000); }

void CursorOn() {
  uint8_t h = CharHeight();
  // The cursor takes the two lowest scan lines of a cell: height 16 gives 0x0E0F.
  SetCursorShape(static_cast<uint16_t>(((h - 2) << 8) | (h - 1)));
}

void SaveScreen() {
  // Normally taken at program start; a save before that takes it now.
  if (!BufferTaken()) ScreenSaveBuffer = HeapAlloc(ScreenSaveBytes);
  if (!BufferTaken()) return;
  std::memcpy(MemAt(ScreenSaveBuffer), MemAt(ScreenSegment(), 0), ScreenSaveBytes);
  savedColumn = static_cast<uint8_t>(WhereX());
  savedRow = static_cast<uint8_t>(WhereY());
}

void RestoreScreen() {
  if (!BufferTaken()) return;
  std::memcpy(MemAt(ScreenSegment(), 0), MemAt(ScreenSaveBuffer), ScreenSaveBytes);
  GotoXY(savedColumn, savedRow);
}

void LocalVideoStartup() {
  ScreenSaveBuffer = HeapAlloc(ScreenSaveBytes);
  DetectMultitasker();
}

void ResetLocalVideo() {
  ScreenSaveBuffer = FarPtr();
  savedColumn = savedRow = 1;
}
