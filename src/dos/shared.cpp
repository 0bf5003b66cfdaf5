#include "dos/shared.h"

#include "pc/dos.h"

namespace {
constexpr char CtrlZ = 0x1A;
uint16_t Handle(const SharedTextFile& f) { return static_cast<uint16_t>(f.handle); }
}  // namespace

void AssignShared(SharedTextFile& f, const PString& name) {
  f.handle = 0xFFFF;
  f.mode = TextMode::Closed;
  f.bufSize = SharedBufferSize;
  f.openFunc = SharedOpen;
  f.name = name;
}

uint16_t SharedOpen(SharedTextFile& f) {
  // A longer name would not fit the name field; cutting it would open a
  // different file, so it is refused as a path that does not exist.
  if (f.name.Length() > SharedNameMax) return 3;
  uint16_t h = 0, r;
  for (;;) {
    // Creating opens read/write in compatibility mode whatever the mode says.
    r = f.mode == TextMode::Output ? DosCreate(f.name, 0, h) : DosOpen(f.name, FileOpenMode, h);
    if (r == 2 && f.mode == TextMode::Append) {
      f.mode = TextMode::Output;  // appending to a missing file creates it
      continue;
    }
    if (r) return r;
    break;
  }
  f.handle = h;
  f.closeFunc = SharedClose;
  if (f.mode == TextMode::Append) {
    if ((r = SharedAppendSetup(f)) != 0) {
      // The open failed, so the handle must not stay behind.
      DosClose(h);
      f.handle = 0xFFFF;
      return r;
    }
    f.mode = TextMode::Output;
  }
  f.bufPos = 0;
  f.bufEnd = 0;
  f.inOutFunc = f.mode == TextMode::Input ? SharedRead : SharedWrite;
  f.flushFunc = SharedFlush;
  return 0;
}

uint16_t SharedAppendSetup(SharedTextFile& f) {
  uint32_t size = 0, at = 0;
  uint16_t r = DosSeek(Handle(f), 0, 2, size);
  if (r) return r;
  f.appendBase = size < SharedBufferSize ? 0 : size - SharedBufferSize;
  if ((r = DosSeek(Handle(f), static_cast<int32_t>(f.appendBase), 0, at)) != 0) return r;
  if ((r = SharedRead(f)) != 0) return r;
  if (f.bufEnd == 0) return 0;
  for (int i = f.bufEnd - 1; i >= 0; i--) {
    if (f.buffer[i] != CtrlZ) continue;
    // Text appended from here on replaces the ^Z and whatever follows it.
    if ((r = DosSeek(Handle(f), static_cast<int32_t>(f.appendBase + i), 0, at)) != 0) return r;
    f.bufPos = 0;
    return SharedWrite(f);  // zero bytes: DOS cuts the file here
  }
  return 0;
}

uint16_t SharedRead(SharedTextFile& f) {
  uint16_t got = 0;
  uint16_t r = DosRead(Handle(f), f.buffer, SharedBufferSize, got);
  if (r) return r;
  f.bufPos = 0;
  f.bufEnd = got;
  return 0;
}

uint16_t SharedWrite(SharedTextFile& f) {
  uint16_t written = 0;
  uint16_t r = DosWrite(Handle(f), f.buffer, f.bufPos, written);
  if (r) return r;
  f.bufPos = 0;
  f.bufEnd = 0;
  return 0;
}

uint16_t SharedFlush(SharedTextFile&) { return 0; }

uint16_t SharedClose(SharedTextFile& f) {
  uint16_t r = DosClose(Handle(f));
  if (r) return r;
  f.bufPos = 0;
  f.bufEnd = 0;
  f.mode = TextMode::Closed;
  return 0;
}
