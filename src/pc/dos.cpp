// DOS file, directory, drive and clock services over the host's files.
#include "pc/dos.h"

#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/devicenames.h"
#include "pc/dos_internal.h"
#include "pc/hostif.h"

bool DosCallPaid = false;

namespace {

enum class HandleKind : uint8_t { Free, Con, Aux, Prn, Nul, Ems, File };

struct DosHandle {
  HandleKind kind = HandleKind::Free;
  int file = -1;
  bool canRead = false, canWrite = false;
};

// As FILES=255: handles 0-4 are the standard devices.
constexpr size_t MaxHandles = 255;
std::vector<DosHandle> gHandles;

// The one turn of a host error into a DOS code; missing is what a missing
// entry reads as (2 file or 3 path not found).
uint16_t DosCode(HostError e, uint16_t missing = 2) {
  switch (e) {
    case HostError::None:
      return 0;
    case HostError::Missing:
      return missing;
    case HostError::BadPath:
      return 3;
    case HostError::TooMany:
      return 4;
    default:
      return 5;
  }
}

// Sharing is kept as shared locks on single bytes far beyond any real data,
// one byte per fact about an open: which access it has and what it denies.
// An open first takes its own bytes, then looks for other opens whose bytes
// conflict; a conflict gives everything back and refuses the open. Two opens
// racing each other may then both be refused, never both let in.
//
// Conflicts (new open against each open already there, and the reverse):
//   read access    vs  deny read  (30h) or deny all (10h)
//   write access   vs  deny write (20h) or deny all (10h)
//   compatibility (00h) vs any deny mode (10h, 20h, 30h)
// Deny none (40h) and compatibility mode admit each other and themselves.
constexpr uint64_t ShareBase = 0x7FFFFF00;
enum ShareByte : uint8_t {
  HasRead,
  HasWrite,
  DeniesRead,
  DeniesWrite,
  IsCompat,
  IsDenyMode,
  ShareBytes
};
// The whole-file lock of DosLockFile, clear of the sharing bytes.
constexpr uint64_t WholeFileLock = 0x7FFFFFF0;

bool HeldByOther(int file, uint64_t start, uint64_t length = 1) {
  return TheFiles->LockedByOther(file, start, length);
}

// 0, or 32 when another open's sharing refuses this one.
uint16_t TakeSharing(int file, uint8_t mode) {
  uint8_t access = mode & 7, share = mode & 0x70;
  bool rd = access != 1, wr = access != 0;
  bool denyRd = share == 0x10 || share == 0x30, denyWr = share == 0x10 || share == 0x20;
  bool compat = share == 0, denyMode = share >= 0x10 && share <= 0x30;
  bool mine[ShareBytes] = {rd, wr, denyRd, denyWr, compat, denyMode};
  for (int b = 0, run = 0; b < ShareBytes; b += run ? run : 1) {
    // Neighbouring bytes are taken as one range (the kernel joins them anyway).
    for (run = 0; b + run < ShareBytes && mine[b + run];) run++;
    // A file system without these locks (or a write-only host open) keeps
    // no sharing: the open goes ahead as without SHARE.
    if (run && TheFiles->Lock(file, HostLock::Shared, ShareBase + b, static_cast<uint64_t>(run),
                              0) == HostError::NoLocks)
      return 0;
  }
  // Mostly no other open holds any sharing byte: one look says so.
  if (!HeldByOther(file, ShareBase, ShareBytes)) return 0;
  bool clash = (rd && HeldByOther(file, ShareBase + DeniesRead)) ||
               (wr && HeldByOther(file, ShareBase + DeniesWrite)) ||
               (denyRd && HeldByOther(file, ShareBase + HasRead)) ||
               (denyWr && HeldByOther(file, ShareBase + HasWrite)) ||
               (compat && HeldByOther(file, ShareBase + IsDenyMode)) ||
               (denyMode && HeldByOther(file, ShareBase + IsCompat));
  return clash ? 32 : 0;
}

// DOS device names win over files in every directory, with any extension.
HandleKind DeviceFor(const PString& path) {
  std::string_view p = path.View();
  size_t cut = p.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  PString up = UpCase(PString(name));
  std::string_view base = up.View();
  if (!IsDosDeviceName(base)) return HandleKind::Free;
  if (up == "CON") return HandleKind::Con;
  if (up == "AUX" || base.starts_with("COM")) return HandleKind::Aux;
  if (up == "PRN" || base.starts_with("LPT")) return HandleKind::Prn;
  // The expanded-memory manager's device is there while its driver is.
  if (up == "EMMXXXX0") return HandlerAt(GetIntVec(0x67)) ? HandleKind::Ems : HandleKind::Free;
  return HandleKind::Nul;  // NUL, and CLOCK$, whose time records nothing here reads
}

uint16_t NewHandle(const DosHandle& h, uint16_t& handle) {
  for (size_t i = 0; i < gHandles.size(); i++) {
    if (gHandles[i].kind == HandleKind::Free) {
      gHandles[i] = h;
      handle = static_cast<uint16_t>(i);
      return 0;
    }
  }
  if (gHandles.size() >= MaxHandles) return 4;
  gHandles.push_back(h);
  handle = static_cast<uint16_t>(gHandles.size() - 1);
  return 0;
}

DosHandle* Lookup(uint16_t handle) {
  if (handle >= gHandles.size() || gHandles[handle].kind == HandleKind::Free) return nullptr;
  return &gHandles[handle];
}

}  // namespace

void DosCallSpend() {
  if (DosCallPaid)
    DosCallPaid = false;
  else
    ClockSpend(CallNs);
}

uint16_t DosResolve(const PString& path, std::string& host) {
  return TheFiles->Resolve(path.View(), host) == 0 ? 0 : 3;
}

uint8_t DosAttrOf(const HostEntry& entry) {
  if (entry.kind == HostEntry::Kind::Directory) return AttrDirectory;
  return entry.writable ? AttrArchive : AttrReadOnly;
}

void DosStamp(const DateTime& t, uint16_t& time, uint16_t& date) {
  if (t.year < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (t.year > 2107) {
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

uint16_t DosOpen(const PString& path, uint8_t mode, uint16_t& handle) {
  DosCallSpend();
  uint8_t access = mode & 7, share = mode & 0x70;
  if (access > 2 || share > 0x40) return 12;  // invalid access code
  DosHandle h;
  h.canRead = access != 1;
  h.canWrite = access != 0;
  HandleKind dev = DeviceFor(path);
  if (dev != HandleKind::Free) {
    h.kind = dev;
    return NewHandle(h, handle);
  }
  const HostAccess how[] = {HostAccess::Read, HostAccess::Write, HostAccess::ReadWrite};
  int file;
  HostEntry entry;
  if (uint16_t r = DosCode(TheFiles->ResolveOpen(path.View(), how[access], file, entry))) return r;
  // Read-only files refuse writers even when the host would let them in.
  if (h.canWrite && !entry.writable) {
    TheFiles->Close(file);
    return 5;
  }
  h.kind = HandleKind::File;
  h.file = file;
  uint16_t r;
  if ((r = TakeSharing(file, mode)) != 0 || (r = NewHandle(h, handle)) != 0) TheFiles->Close(file);
  return r;
}

uint16_t DosCreate(const PString& path, uint8_t attr, uint16_t& handle) {
  DosCallSpend();
  DosHandle h;
  h.canRead = h.canWrite = true;
  HandleKind dev = DeviceFor(path);
  if (dev != HandleKind::Free) {
    h.kind = dev;
    return NewHandle(h, handle);
  }
  if (attr & (AttrVolumeId | AttrDirectory)) return 5;
  std::string host;
  if (DosResolve(path, host)) return 3;
  int file;
  HostError e = TheFiles->Create(host, attr & AttrReadOnly, file);
  if (e == HostError::Exists) {
    HostEntry entry;
    uint16_t r = DosCode(TheFiles->Open(host, HostAccess::ReadWrite, file, entry));
    if (r) return r == 2 ? 5 : r;  // a link or device in the way
    // Emptied only once the sharing of other opens allows this one.
    if (!entry.writable || TakeSharing(file, 0x02) || TheFiles->Truncate(file) != HostError::None) {
      TheFiles->Close(file);
      return 5;
    }
  } else if (e != HostError::None) {
    return DosCode(e, 3);
  } else if (TakeSharing(file, 0x02)) {
    TheFiles->Close(file);
    return 5;
  }
  h.kind = HandleKind::File;
  h.file = file;
  uint16_t r = NewHandle(h, handle);
  if (r) TheFiles->Close(file);
  return r;
}

uint16_t DosCreateNew(const PString& path, uint8_t attr, uint16_t& handle) {
  DosCallSpend();
  if (DeviceFor(path) != HandleKind::Free) return 80;  // a device always exists
  if (attr & (AttrVolumeId | AttrDirectory)) return 5;
  std::string host;
  if (DosResolve(path, host)) return 3;
  int file;
  HostError e = TheFiles->Create(host, attr & AttrReadOnly, file);
  if (e != HostError::None) return e == HostError::Exists ? 80 : DosCode(e, 3);
  DosHandle h;
  h.canRead = h.canWrite = true;
  h.kind = HandleKind::File;
  h.file = file;
  uint16_t r = TakeSharing(file, 0x02);
  if (r || (r = NewHandle(h, handle)) != 0) TheFiles->Close(file);
  return r ? (r == 32 ? 5 : r) : 0;
}

uint16_t DosClose(uint16_t handle) {
  DosCallSpend();
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind == HandleKind::File) TheFiles->Close(h->file);
  *h = DosHandle();
  return 0;
}

uint16_t DosRead(uint16_t handle, void* buf, uint16_t count, uint16_t& got) {
  DosCallSpend();
  got = 0;
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (!h->canRead) return 5;
  if (h->kind != HandleKind::File) return 0;  // devices have nothing to give
  size_t done;
  HostError e = TheFiles->Read(h->file, buf, count, done);
  got = static_cast<uint16_t>(done);
  return e != HostError::None && done == 0 ? 5 : 0;
}

uint16_t DosWrite(uint16_t handle, const void* buf, uint16_t count, uint16_t& written) {
  DosCallSpend();
  written = 0;
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (!h->canWrite) return 5;
  auto* p = static_cast<const uint8_t*>(buf);
  switch (h->kind) {
    case HandleKind::Con:
      for (uint16_t i = 0; i < count; i++) ConsoleWriteChar(p[i]);
      written = count;
      return 0;
    case HandleKind::File:
      break;
    default:
      written = count;
      return 0;
  }
  // Writing nothing cuts the file at the file pointer.
  if (count == 0) return TheFiles->Truncate(h->file) == HostError::None ? 0 : 5;
  size_t done;
  HostError e = TheFiles->Write(h->file, buf, count, done);
  written = static_cast<uint16_t>(done);
  // A full disk shows only as a short count.
  return e == HostError::None || e == HostError::Full || done ? 0 : 5;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) {
  DosCallSpend();
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (origin > 2) return 1;
  if (h->kind != HandleKind::File) {
    position = 0;
    return 0;
  }
  uint64_t at;
  if (TheFiles->Seek(h->file, offset, origin, at) != HostError::None) return 1;
  position = static_cast<uint32_t>(at);
  return 0;
}

uint16_t DosFileSize(uint16_t handle, uint32_t& size) {
  DosCallSpend();
  size = 0;
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind != HandleKind::File) return 0;
  HostEntry entry;
  if (TheFiles->FileStat(h->file, entry) != HostError::None) return 5;
  size = entry.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.size);
  return 0;
}

uint16_t DosGetFileTime(uint16_t handle, uint16_t& time, uint16_t& date) {
  DosCallSpend();
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  HostEntry entry;
  if (h->kind != HandleKind::File || TheFiles->FileStat(h->file, entry) != HostError::None)
    TheClock->Now(entry.modified);  // a device is always new
  DosStamp(entry.modified, time, date);
  return 0;
}

uint16_t DosLockFile(uint16_t handle, bool lock) {
  DosCallSpend();
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind != HandleKind::File) return 1;
  // A handle without write access takes a shared lock: it still waits for a
  // writer's lock and keeps writers out.
  HostLock how = !lock ? HostLock::Unlock : (h->canWrite ? HostLock::Exclusive : HostLock::Shared);
  HostError e = TheFiles->Lock(h->file, how, WholeFileLock, 1, lock ? HostWaitForever : 0);
  return e == HostError::None ? 0 : 33;  // lock violation
}

uint16_t DosLockFileWait(uint16_t handle, uint32_t ms) {
  DosCallSpend();
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind != HandleKind::File) return 1;
  // The holder is another process, so the wait is in host time whatever
  // clock the PC runs on.
  HostLock how = h->canWrite ? HostLock::Exclusive : HostLock::Shared;
  switch (TheFiles->Lock(h->file, how, WholeFileLock, 1, ms)) {
    case HostError::None:
      return 0;
    case HostError::Held:
      return 33;
    default:
      return 1;
  }
}

namespace {
uint16_t DeleteAt(std::string_view path) {
  std::string host;
  if (TheFiles->Resolve(path, host) != 0) return 3;
  HostEntry entry;
  if (uint16_t r = DosCode(TheFiles->Stat(host, entry))) return r;
  if (entry.kind == HostEntry::Kind::Directory) return 5;
  if (entry.kind == HostEntry::Kind::File && !entry.writable) return 5;
  // A link goes, never what it points at.
  return DosCode(TheFiles->Remove(host));
}
}  // namespace

uint16_t DosDelete(const PString& path) {
  DosCallSpend();
  return DeleteAt(path.View());
}

uint16_t DosDeleteIn(const PString& directory, const PString& name) {
  DosCallSpend();
  return DeleteAt(directory.Str() + "\\" + name.Str());
}

uint16_t DosGetAttr(const PString& path, uint8_t& attr) {
  DosCallSpend();
  attr = 0;
  std::string host;
  if (DosResolve(path, host)) return 3;
  HostEntry entry;
  if (uint16_t r = DosCode(TheFiles->Stat(host, entry))) return r;
  if (entry.kind == HostEntry::Kind::Other) return 2;
  attr = DosAttrOf(entry);
  return 0;
}

uint16_t DosSetAttr(const PString& path, uint8_t attr) {
  DosCallSpend();
  std::string host;
  if (DosResolve(path, host)) return 3;
  HostEntry entry;
  if (uint16_t r = DosCode(TheFiles->Stat(host, entry))) return r;
  if (entry.kind == HostEntry::Kind::Other) return 2;
  if (attr & (AttrVolumeId | AttrDirectory)) return 5;
  if (entry.kind == HostEntry::Kind::Directory) return 0;  // hidden and system mean nothing here
  bool writable = !(attr & AttrReadOnly);
  if (writable != entry.writable && TheFiles->SetWritable(host, writable) != HostError::None)
    return 5;
  return 0;
}

uint16_t DosDup(uint16_t handle, uint16_t& copy) {
  DosCallSpend();
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  DosHandle d = *h;
  if (d.kind == HandleKind::File && TheFiles->Duplicate(h->file, d.file) != HostError::None)
    return 4;
  uint16_t r = NewHandle(d, copy);
  if (r && d.kind == HandleKind::File) TheFiles->Close(d.file);
  return r;
}

uint8_t DosGetDrive() {
  DosCallSpend();
  return static_cast<uint8_t>(TheFiles->CurrentDrive() - 'A');
}

uint16_t DosSetDrive(uint8_t drive) {
  DosCallSpend();
  if (drive >= 26) return 15;
  return static_cast<uint16_t>(TheFiles->SetDrive(static_cast<char>('A' + drive)));
}

uint16_t DosGetCurDir(uint8_t drive, PString& dir) {
  DosCallSpend();
  char letter = drive == 0 ? TheFiles->CurrentDrive() : static_cast<char>('A' + drive - 1);
  std::string host;
  // A directory that has no DOS form, or one too long for the text, is not
  // reported at all rather than as another directory.
  if (drive > 26 || TheFiles->CurrentDir(letter, host) != 0 || host.size() > 255) return 15;
  dir = PString(host);
  return 0;
}

uint16_t DosChDir(const PString& path) {
  DosCallSpend();
  return TheFiles->ChangeDir(path.View()) == 0 ? 0 : 3;
}

uint16_t DosMkDir(const PString& path) {
  DosCallSpend();
  std::string host;
  if (DosResolve(path, host)) return 3;
  return DosCode(TheFiles->MakeDir(host), 3);  // one that exists already: 5
}

int64_t DosDiskFree(uint8_t drive) {
  DosCallSpend();
  char letter = drive == 0 ? TheFiles->CurrentDrive() : static_cast<char>('A' + drive - 1);
  if (drive > 26 || TheFiles->DriveRoot(letter).empty()) return -1;
  // The drive's current directory: its file system is where files go.
  std::string host;
  if (TheFiles->Resolve(std::string(1, letter) + ":", host) != 0)
    host = TheFiles->DriveRoot(letter);
  int64_t free = TheFiles->FreeBytes(host);
  return free >= 0 ? free : TheFiles->FreeBytes(TheFiles->DriveRoot(letter));
}

void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek) {
  DosCallSpend();
  DateTime t;
  TheClock->Now(t);
  year = t.year;
  month = t.month;
  day = t.day;
  dayOfWeek = t.dayOfWeek;
}

void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  DosCallSpend();
  DateTime t;
  TheClock->Now(t);
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

uint16_t DosVersion() {
  DosCallSpend();
  return 7 | (10 << 8);
}

void DosReset() {
  for (auto& h : gHandles)
    if (h.kind == HandleKind::File) TheFiles->Close(h.file);
  gHandles.assign(5, DosHandle());
  const HandleKind std[5] = {HandleKind::Con, HandleKind::Con, HandleKind::Con, HandleKind::Aux,
                             HandleKind::Prn};
  for (int i = 0; i < 5; i++) {
    gHandles[i].kind = std[i];
    gHandles[i].canRead = gHandles[i].canWrite = true;
  }
  TheFiles->Forget();
  DosEnvReset();
}
