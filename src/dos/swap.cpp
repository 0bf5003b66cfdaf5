#include "dos/swap.h"

#include <algorithm>
#include <cstring>

#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"

bool SwapPreferEms = true;
int32_t SwapByteCount = 0;
uint8_t SwapInEms = 0;
bool SwapOnDisk = false;
const char* const SwapKindNames[2] = {"on disk", "in EMS"};

namespace {
uint16_t emsHandle = 0;
uint16_t emsFrame = 0;
uint16_t swapFileHandle = 0;
PString swapFileName;  // at most 79 characters
ExitHandler previousExit = nullptr;

constexpr int FileNameMax = 79;
constexpr uint16_t FileChunk = 32768;

// SwapWorkspace, byte offsets. It lies below SwapBoundary, so it stays in
// place while the image is out; between swap-out and swap-in the resident
// routine keeps everything it needs here.
enum WorkspaceAt : uint16_t {
  WsDevice = 0,      // "EMMXXXX0", 0
  WsKind = 9,        // 0 file, 1 EMS
  WsByteCount = 10,  // 32-bit
  WsEmsHandle = 14,
  WsEmsFrame = 16,
  WsFileHandle = 18,
  WsPsp = 20,
  WsResult = 22,
  WsCounter = 24,  // 32-bit
  // 28..39: the caller's stack and far pointers to its two texts, which
  // the host's own call keeps here.
  WsBlockParas = 40,
  WsTail = 42,   // 128: length, at most 126 characters, CR
  WsPath = 170,  // PathBytes: the program path, a host value, whole, and 0
  WsFcb1 = WsPath + 4096,
  WsFcb2 = WsFcb1 + 16,
  WsParamBlock = WsFcb2 + 16,   // environment, tail, FCB 1, FCB 2
  WsStack = WsParamBlock + 14,  // 128 bytes; its top starts the resident routine
  WsEnd = WsStack + 128,
};
// The longest path the host can start (its PATH_MAX, the 0 included).
constexpr uint16_t PathBytes = WsFcb1 - WsPath;
static_assert(WsEnd <= SwapWorkspaceBytes);
constexpr uint8_t KindFile = 0, KindEms = 1;

FarPtr WsPtr(uint16_t at) {
  return {SwapWorkspace.seg, static_cast<uint16_t>(SwapWorkspace.off + at)};
}
uint8_t* Ws(uint16_t at) { return MemAt(WsPtr(at)); }
uint16_t WsWord(uint16_t at) { return static_cast<uint16_t>(Ws(at)[0] | (Ws(at)[1] << 8)); }
void SetWsWord(uint16_t at, uint16_t v) {
  Ws(at)[0] = v & 0xFF;
  Ws(at)[1] = v >> 8;
}
uint32_t WsLong(uint16_t at) { return WsWord(at) | (static_cast<uint32_t>(WsWord(at + 2)) << 16); }
void SetWsLong(uint16_t at, uint32_t v) {
  SetWsWord(at, v & 0xFFFF);
  SetWsWord(static_cast<uint16_t>(at + 2), static_cast<uint16_t>(v >> 16));
}
void SetWsFar(uint16_t at, FarPtr p) {
  SetWsWord(at, p.off);
  SetWsWord(static_cast<uint16_t>(at + 2), p.seg);
}

bool EmsPresent() {
  std::memcpy(Ws(WsDevice), "EMMXXXX0", 9);
  uint16_t handle;
  if (DosOpen(PString(reinterpret_cast<const char*>(Ws(WsDevice))), 2, handle) != 0) return false;
  DosClose(handle);
  return true;
}

uint8_t Ems(uint16_t ax, uint16_t bx, uint16_t dx, Regs& r) {
  r = Regs();
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  Intr(0x67, r);
  return r.ah();
}

uint8_t Ems(uint16_t ax, uint16_t bx, uint16_t dx) {
  Regs r;
  return Ems(ax, bx, dx, r);
}

uint16_t Dos(Regs& r) {
  Intr(0x21, r);
  return r.carry() ? r.ax : 0;
}

uint16_t ResizeBlock(uint16_t paragraphs) {
  Regs r;
  r.setAh(0x4A);
  r.es = WsWord(WsPsp);
  r.bx = paragraphs;
  return Dos(r);
}

// The swap file is held by whoever holds its lock, so two nodes that share
// a directory never empty or remove each other's file: a file without a
// holder is left over from a node that ended and may be taken over.
bool TakeSwapFile(const PString& name) {
  uint16_t handle;
  uint16_t err = DosCreateNew(name, AttrHidden | AttrSystem, handle);
  if (err == 80) {
    err = DosOpen(name, 2, handle);
    if (err) return false;
  } else if (err) {
    return false;
  }
  uint32_t at;
  uint16_t written;
  if (DosLockFileWait(handle, 0) != 0 || DosSeek(handle, 0, 0, at) != 0 ||
      DosWrite(handle, nullptr, 0, written) != 0) {
    DosClose(handle);
    return false;
  }
  DosSetAttr(name, AttrHidden | AttrSystem);
  swapFileHandle = handle;
  return true;
}

// DOS function 29h with AL = 1: a file name from text into an FCB, leading
// separators skipped. Returns where parsing stopped.
int ParseFcb(const PString& text, int from, uint8_t* fcb) {
  std::memset(fcb, 0, 16);
  std::memset(fcb + 1, ' ', 11);
  int i = from;
  while (i < text.Length() && std::strchr(" \t;,=+", text[i])) i++;
  if (i + 1 < text.Length() && text[i + 1] == ':') {
    fcb[0] = static_cast<uint8_t>(UpCaseChar(text[i]) - 'A' + 1);
    i += 2;
  }
  auto field = [&](int at, int width) {
    int n = 0;
    while (i < text.Length() && !std::strchr(" \t;,=+./\\\"[]:|<>\r", text[i])) {
      char c = UpCaseChar(text[i++]);
      if (n >= width) continue;
      if (c == '*') {
        while (n < width) fcb[at + n++] = '?';
      } else {
        fcb[at + n++] = static_cast<uint8_t>(c);
      }
    }
  };
  field(1, 8);
  if (i < text.Length() && text[i] == '.') {
    i++;
    field(9, 3);
  }
  return i;
}

// The image between SwapBoundary and the end of the program block.
uint32_t ImageAt() { return Linear(SwapBoundary); }

// Writes the image out; false when it could not be.
bool SwapOut() {
  uint32_t left = WsLong(WsCounter);
  uint32_t from = ImageAt();
  if (Ws(WsKind)[0] == KindEms) {
    uint16_t handle = WsWord(WsEmsHandle);
    uint8_t* frame = MemAt(WsWord(WsEmsFrame), 0);
    Ems(0x4700, 0, handle);
    for (uint16_t page = 0; left > 0; page++) {
      if (Ems(0x4400, page, handle) != 0) {
        Ems(0x4800, 0, handle);
        return false;
      }
      uint32_t chunk = std::min<uint32_t>(16384, left);
      std::memcpy(frame, &Memory[from], chunk);
      from += 16384;
      left -= chunk;
    }
    Ems(0x4800, 0, handle);
    return true;
  }
  uint16_t handle = WsWord(WsFileHandle);
  uint32_t at;
  if (DosSeek(handle, 0, 0, at) != 0) return false;
  while (left > 0) {
    uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(FileChunk, left));
    uint16_t written;
    if (DosWrite(handle, &Memory[from], chunk, written) != 0 || written != chunk) return false;
    from += FileChunk;
    left -= chunk;
  }
  uint16_t copy;
  if (DosDup(handle, copy) == 0) DosClose(copy);
  return true;
}

// Reads the image back; a door that cannot be put back ends at once.
void SwapIn(uint32_t count) {
  uint32_t left = count;
  uint32_t to = ImageAt();
  if (Ws(WsKind)[0] == KindFile) {
    uint16_t handle = WsWord(WsFileHandle);
    uint32_t at;
    if (left > 0 && DosSeek(handle, 0, 0, at) != 0) HaltNow(254);
    while (left > 0) {
      uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(FileChunk, left));
      uint16_t got;
      if (DosRead(handle, &Memory[to], chunk, got) != 0 || got != chunk) HaltNow(254);
      to += FileChunk;
      left -= chunk;
    }
    return;
  }
  if (left == 0) return;
  uint16_t handle = WsWord(WsEmsHandle);
  const uint8_t* frame = MemAt(WsWord(WsEmsFrame), 0);
  Ems(0x4700, 0, handle);
  for (uint16_t page = 0; left > 0; page++) {
    if (Ems(0x4400, page, handle) != 0) HaltNow(253);
    uint32_t chunk = std::min<uint32_t>(16384, left);
    std::memcpy(&Memory[to], frame, chunk);
    to += 16384;
    left -= chunk;
  }
  Ems(0x4800, 0, handle);
}

void SwapExitHandler() {
  ExitProc = previousExit;
  SwapRelease();
}
}  // namespace

bool SwapPrepare(FarPtr lastToSave, const PString& fileName) {
  if (SwapInEms || SwapOnDisk) return false;
  SwapByteCount =
      static_cast<int32_t>(Linear(lastToSave)) - static_cast<int32_t>(Linear(SwapBoundary));
  if (SwapByteCount <= 0) return false;
  if (SwapPreferEms && EmsPresent()) {
    uint16_t pages = static_cast<uint16_t>((SwapByteCount + 16383) / 16384);
    Regs r;
    if (Ems(0x4300, pages, 0, r) == 0) {
      emsHandle = r.dx;
      SwapInEms = 1;
      emsFrame = Ems(0x4100, 0, 0, r) == 0 ? r.bx : 0;
      if (emsFrame != 0) return true;
      Ems(0x4500, 0, emsHandle);
      SwapInEms = 0;
    }
  }
  // A longer name does not fit the name field; it is refused, never cut.
  if (fileName.Empty() || fileName.Length() > FileNameMax) return false;
  swapFileName = fileName;
  uint8_t drive = DosGetDrive();
  if (fileName.Length() >= 2 && fileName[1] == ':')
    drive = static_cast<uint8_t>(UpCaseChar(fileName[0]) - 'A');
  int64_t free = DosDiskFree(static_cast<uint8_t>(drive + 1));
  SwapOnDisk = free > SwapByteCount && TakeSwapFile(swapFileName);
  return SwapOnDisk;
}

uint16_t SwapRun(std::string_view programPath, const PString& commandTail) {
  // A path longer than the host allows is refused, never cut into another
  // program's name.
  if (programPath.size() >= PathBytes) return 3;
  // What the resident part needs once the image is gone, kept below it.
  SetWsWord(WsResult, 1);
  SetWsLong(WsByteCount, static_cast<uint32_t>(SwapByteCount));
  SetWsWord(WsEmsHandle, emsHandle);
  SetWsWord(WsEmsFrame, emsFrame);
  SetWsWord(WsFileHandle, swapFileHandle);
  SetWsWord(WsPsp, PspSegment);
  SetWsLong(WsCounter, static_cast<uint32_t>(SwapByteCount));
  // The image goes out to EMS or the swap file.
  if (SwapInEms) {
    Ws(WsKind)[0] = KindEms;
  } else if (SwapOnDisk) {
    Ws(WsKind)[0] = KindFile;
  } else {
    return 1;
  }
  if (!SwapOut()) return 1;
  // Nothing of the door may run while its image is out: a lost console is
  // its caller's to handle once the image is back.
  void (*lostHandler)() = ConsoleLostHandler;
  ConsoleLostHandler = nullptr;
  // The block keeps only the resident part; when DOS refuses, nothing was
  // given up and nothing needs copying back.
  SetWsWord(WsBlockParas, DosBlockSize(WsWord(WsPsp)));
  uint16_t resident =
      static_cast<uint16_t>(SwapBoundary.seg + (SwapBoundary.off ? 1 : 0) - WsWord(WsPsp));
  uint32_t copyBack = 0;
  if (ResizeBlock(resident) == 0) {
    copyBack = WsLong(WsByteCount);
    // The load-and-execute request in the workspace: path, tail, the
    // environment of the door's PSP and the two FCBs from the tail.
    std::memcpy(Ws(WsPath), programPath.data(), programPath.size());
    Ws(WsPath)[programPath.size()] = 0;
    PString tail = Copy(commandTail, 1, DosCommandTailMax);
    Ws(WsTail)[0] = static_cast<uint8_t>(tail.Length());
    std::memcpy(Ws(WsTail) + 1, tail.CStr(), static_cast<size_t>(tail.Length()));
    Ws(WsTail)[1 + tail.Length()] = '\r';
    int next = ParseFcb(tail, 0, Ws(WsFcb1));
    ParseFcb(tail, next, Ws(WsFcb2));
    const uint8_t* psp = MemAt(WsWord(WsPsp), 0);
    SetWsWord(WsParamBlock, static_cast<uint16_t>(psp[0x2C] | (psp[0x2D] << 8)));
    SetWsFar(WsParamBlock + 2, WsPtr(WsTail));
    SetWsFar(WsParamBlock + 6, WsPtr(WsFcb1));
    SetWsFar(WsParamBlock + 10, WsPtr(WsFcb2));
    Regs r;
    r.ax = 0x4B00;
    FarPtr path = WsPtr(WsPath), block = WsPtr(WsParamBlock);
    r.ds = path.seg;
    r.dx = path.off;
    r.es = block.seg;
    r.bx = block.off;
    SetWsWord(WsResult, Dos(r));
    // A block that cannot grow back leaves no room for the image: the
    // program ends at once.
    if (ResizeBlock(WsWord(WsBlockParas)) != 0) HaltNow(255);
  }
  SwapIn(copyBack);
  ConsoleLostHandler = lostHandler;
  return WsWord(WsResult);
}

void SwapRelease() {
  if (SwapInEms) {
    Ems(0x4500, 0, emsHandle);
    SwapInEms = 0;
  } else if (SwapOnDisk) {
    // Removed while its lock is still held, so a node that takes the name
    // over in between cannot lose its own file.
    DosSetAttr(swapFileName, 0);
    DosDelete(swapFileName);
    DosClose(swapFileHandle);
    SwapOnDisk = false;
  }
}

void InstallSwapExitHandler() {
  previousExit = ExitProc;
  ExitProc = SwapExitHandler;
}

void ResetSwap() {
  SwapPreferEms = true;
  SwapByteCount = 0;
  SwapInEms = 0;
  SwapOnDisk = false;
  emsHandle = emsFrame = swapFileHandle = 0;
  swapFileName = PString();
  previousExit = nullptr;
}
