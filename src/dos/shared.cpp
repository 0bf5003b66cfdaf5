#include "dos/shared.h"

#include "pc/dos.h"

namespace {
constexpr char CtrlZ = 0x1A;
constexpr int AppendTries = 3;
// The text layer's I/O result for a write that did not all reach the disk.
constexpr uint16_t DiskWriteError = 101;
uint16_t Handle(const SharedTextFile& f) { return static_cast<uint16_t>(f.handle); }
}  // namespace

uint32_t SharedHoldWaitMs = 5000;

void AssignShared(SharedTextFile& f, const PString& name) {
  f.handle = 0xFFFF;
  f.mode = TextMode::Closed;
  f.bufSize = SharedBufferSize;
  f.openFunc = SharedOpen;
  f.name = name;
}

uint16_t SharedOpen(SharedTextFile& f) {
  uint16_t h = 0, r = 0;
  if (f.mode == TextMode::Output) {
    // Creating opens read/write in compatibility mode whatever the mode says.
    r = DosCreate(f.name, 0, h);
  } else {
    for (int tries = 1;; tries++) {
      r = DosOpen(f.name, FileOpenMode, h);
      if (r != 2 || f.mode != TextMode::Append) break;
      // Appending to a missing file creates it, but never empties one that
      // another node has made since the open failed: that one is opened as
      // it is. A name that neither opens nor can be made (a link or a device
      // in the way) is refused after a few turns.
      r = DosCreateNew(f.name, 0, h);
      if (r != 80) break;
      if (tries == AppendTries) {
        r = 5;
        break;
      }
    }
  }
  if (r) return r;
  f.handle = h;
  f.closeFunc = SharedClose;
  if (f.mode == TextMode::Append) {
    // Several nodes append to one file: each holds it from here to its close,
    // so the end found below stays the end and no other node's text lands in
    // the middle of this one's. Readers are not held up. A node that keeps
    // the hold far longer than an append takes (stopped or hung) costs this
    // append instead of hanging this node too; where the file system keeps
    // no locks the append goes ahead unlocked.
    if (DosLockFileWait(h, SharedHoldWaitMs) == 33) {
      DosClose(h);
      f.handle = 0xFFFF;
      return 33;
    }
    if ((r = SharedAppendSetup(f)) != 0) {
      // The open failed, so the handle and the hold must not stay behind.
      DosLockFile(h, false);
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
  uint16_t wanted = f.bufPos;
  f.bufPos = 0;
  f.bufEnd = 0;
  // A full disk takes only part of the block: that is a failed write, not a
  // done one.
  return written < wanted ? DiskWriteError : 0;
}

uint16_t SharedFlush(SharedTextFile&) { return 0; }

uint16_t SharedClose(SharedTextFile& f) {
  // An append's hold ends with it, even where a copy of the handle lives on
  // in another process; for any other file there is nothing to give back.
  DosLockFile(Handle(f), false);
  uint16_t r = DosClose(Handle(f));
  if (r) return r;
  f.bufPos = 0;
  f.bufEnd = 0;
  f.mode = TextMode::Closed;
  return 0;
}
