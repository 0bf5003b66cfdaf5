// DOS file, directory, drive and clock services over Linux.
#include "pc/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/devicenames.h"
#include "pc/dos_internal.h"
#include "pc/hostif.h"

namespace {

enum class HandleKind : uint8_t { Free, Con, Aux, Prn, Nul, Ems, File };

struct DosHandle {
  HandleKind kind = HandleKind::Free;
  int fd = -1;
  bool canRead = false, canWrite = false;
};

// As FILES=255: handles 0-4 are the standard devices.
constexpr size_t MaxHandles = 255;
std::vector<DosHandle> gHandles;

// Sharing is kept as read locks on single bytes far beyond any real data,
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
constexpr off_t ShareBase = 0x7FFFFF00;
enum ShareByte : off_t {
  HasRead,
  HasWrite,
  DeniesRead,
  DeniesWrite,
  IsCompat,
  IsDenyMode,
  ShareBytes
};
// The whole-file lock of DosLockFile, clear of the sharing bytes.
constexpr off_t WholeFileLock = 0x7FFFFFF0;

bool OfdLock(int fd, short type, off_t start, bool wait, off_t len = 1) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool HeldByOther(int fd, off_t start, off_t len = 1) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// 0, or 32 when another open's sharing refuses this one.
uint16_t TakeSharing(int fd, uint8_t mode) {
  uint8_t access = mode & 7, share = mode & 0x70;
  bool rd = access != 1, wr = access != 0;
  bool denyRd = share == 0x10 || share == 0x30, denyWr = share == 0x10 || share == 0x20;
  bool compat = share == 0, denyMode = share >= 0x10 && share <= 0x30;
  bool mine[ShareBytes] = {rd, wr, denyRd, denyWr, compat, denyMode};
  for (int b = 0, run = 0; b < ShareBytes; b += run ? run : 1) {
    // Neighbouring bytes are taken as one range (the kernel joins them anyway).
    for (run = 0; b + run < ShareBytes && mine[b + run];) run++;
    if (run && !OfdLock(fd, F_RDLCK, ShareBase + b, false, run)) {
      // A file system without these locks (or a write-only host open) keeps
      // no sharing: the open goes ahead as without SHARE.
      if (errno == EINVAL || errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    }
  }
  // Mostly no other open holds any sharing byte: one look says so.
  if (!HeldByOther(fd, ShareBase, ShareBytes)) return 0;
  bool clash = (rd && HeldByOther(fd, ShareBase + DeniesRead)) ||
               (wr && HeldByOther(fd, ShareBase + DeniesWrite)) ||
               (denyRd && HeldByOther(fd, ShareBase + HasRead)) ||
               (denyWr && HeldByOther(fd, ShareBase + HasWrite)) ||
               (compat && HeldByOther(fd, ShareBase + IsDenyMode)) ||
               (denyMode && HeldByOther(fd, ShareBase + IsCompat));
  return clash ? 32 : 0;
}

uint16_t ErrnoToDos(int e, uint16_t missing = 2) {
  switch (e) {
    case ENOENT:
    case ELOOP:
    case ENXIO:
      return missing;
    case ENOTDIR:
    case ENAMETOOLONG:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    default:
      return 5;
  }
}

bool WritableMode(const struct stat& st) { return st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH); }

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

// Opens a regular file only: links and special files read as missing. The
// open never waits (a FIFO would block it); the flag is dropped afterwards.
constexpr int OpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Keeps fd (just opened with flags | OpenFlags) only when it is a regular file.
uint16_t TakeRegular(int& fd, int flags, struct stat& st) {
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool dir = S_ISDIR(st.st_mode);
    close(fd);
    fd = -1;
    return dir ? 5 : 2;
  }
  fcntl(fd, F_SETFL, flags & O_APPEND);  // O_NONBLOCK was for the open alone
  return 0;
}

uint16_t OpenRegular(const std::string& host, int flags, int& fd, struct stat& st) {
  fd = open(host.c_str(), flags | OpenFlags, 0666);
  if (fd < 0) return ErrnoToDos(errno == EISDIR ? EACCES : errno);
  return TakeRegular(fd, flags, st);
}

}  // namespace

uint16_t DosResolve(const PString& path, std::string& host) {
  return TheFiles->Resolve(path.View(), host) == 0 ? 0 : 3;
}

uint16_t DosResolveOpen(const PString& path, int flags, std::string& host, int& fd) {
  return TheFiles->ResolveOpen(path.View(), flags, host, fd) == 0 ? 0 : 3;
}

uint8_t DosAttrOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return AttrDirectory;
  return WritableMode(st) ? AttrArchive : AttrReadOnly;
}

void DosStamp(time_t t, uint16_t& time, uint16_t& date) {
  struct tm tm = {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (year > 2107) {
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

uint16_t DosOpen(const PString& path, uint8_t mode, uint16_t& handle) {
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
  // A write-only open still reads on the host side where it may, so that it
  // can hold its sharing bytes.
  int flags = access == 0 ? O_RDONLY : O_RDWR;
  std::string host;
  int fd;
  if (DosResolveOpen(path, flags | OpenFlags, host, fd)) return 3;
  struct stat st;
  uint16_t r = fd >= 0 ? TakeRegular(fd, flags, st) : OpenRegular(host, flags, fd, st);
  if (r == 5 && access == 1) r = OpenRegular(host, O_WRONLY, fd, st);
  if (r) return r;
  // Read-only files refuse writers even when the host would let them in.
  if (h.canWrite && !WritableMode(st)) {
    close(fd);
    return 5;
  }
  h.kind = HandleKind::File;
  h.fd = fd;
  if ((r = TakeSharing(fd, mode)) != 0 || (r = NewHandle(h, handle)) != 0) close(fd);
  return r;
}

uint16_t DosCreate(const PString& path, uint8_t attr, uint16_t& handle) {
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
  mode_t perm = (attr & AttrReadOnly) ? 0444 : 0666;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, perm);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    uint16_t r = OpenRegular(host, O_RDWR, fd, st);
    if (r) return r == 2 ? 5 : r;  // a link or device in the way
    if (!WritableMode(st)) {
      close(fd);
      return 5;
    }
    // Emptied only once the sharing of other opens allows this one.
    if (TakeSharing(fd, 0x02) || ftruncate(fd, 0) != 0) {
      close(fd);
      return 5;
    }
  } else if (fd < 0) {
    return ErrnoToDos(errno, 3);
  } else if (TakeSharing(fd, 0x02)) {
    close(fd);
    return 5;
  }
  h.kind = HandleKind::File;
  h.fd = fd;
  uint16_t r = NewHandle(h, handle);
  if (r) close(fd);
  return r;
}

uint16_t DosCreateNew(const PString& path, uint8_t attr, uint16_t& handle) {
  if (DeviceFor(path) != HandleKind::Free) return 80;  // a device always exists
  if (attr & (AttrVolumeId | AttrDirectory)) return 5;
  std::string host;
  if (DosResolve(path, host)) return 3;
  mode_t perm = (attr & AttrReadOnly) ? 0444 : 0666;
  int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, perm);
  if (fd < 0) return errno == EEXIST ? 80 : ErrnoToDos(errno, 3);
  DosHandle h;
  h.canRead = h.canWrite = true;
  h.kind = HandleKind::File;
  h.fd = fd;
  uint16_t r = TakeSharing(fd, 0x02);
  if (r || (r = NewHandle(h, handle)) != 0) close(fd);
  return r ? (r == 32 ? 5 : r) : 0;
}

uint16_t DosClose(uint16_t handle) {
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind == HandleKind::File) close(h->fd);
  *h = DosHandle();
  return 0;
}

uint16_t DosRead(uint16_t handle, void* buf, uint16_t count, uint16_t& got) {
  got = 0;
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (!h->canRead) return 5;
  if (h->kind != HandleKind::File) return 0;  // devices have nothing to give
  auto* p = static_cast<uint8_t*>(buf);
  while (got < count) {
    ssize_t n = read(h->fd, p + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got ? 0 : 5;
    if (n == 0) break;
    got = static_cast<uint16_t>(got + n);
  }
  return 0;
}

uint16_t DosWrite(uint16_t handle, const void* buf, uint16_t count, uint16_t& written) {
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
  if (count == 0) {
    // Writing nothing cuts the file at the file pointer.
    off_t at = lseek(h->fd, 0, SEEK_CUR);
    return (at < 0 || ftruncate(h->fd, at) != 0) ? 5 : 0;
  }
  while (written < count) {
    ssize_t n = write(h->fd, p + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A full disk shows only as a short count.
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || written) return 0;
      return 5;
    }
    written = static_cast<uint16_t>(written + n);
  }
  return 0;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position) {
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (origin > 2) return 1;
  if (h->kind != HandleKind::File) {
    position = 0;
    return 0;
  }
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t at = lseek(h->fd, offset, whence[origin]);
  if (at < 0) return 1;
  position = static_cast<uint32_t>(at);
  return 0;
}

uint16_t DosFileSize(uint16_t handle, uint32_t& size) {
  size = 0;
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind != HandleKind::File) return 0;
  struct stat st;
  if (fstat(h->fd, &st) != 0) return 5;
  size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return 0;
}

uint16_t DosGetFileTime(uint16_t handle, uint16_t& time, uint16_t& date) {
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  struct stat st;
  if (h->kind != HandleKind::File || fstat(h->fd, &st) != 0) {
    DosStamp(std::time(nullptr), time, date);
    return 0;
  }
  DosStamp(st.st_mtime, time, date);
  return 0;
}

uint16_t DosLockFile(uint16_t handle, bool lock) {
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind != HandleKind::File) return 1;
  // A handle without write access takes a shared lock: it still waits for a
  // writer's lock and keeps writers out.
  short type = !lock ? F_UNLCK : (h->canWrite ? F_WRLCK : F_RDLCK);
  return OfdLock(h->fd, type, WholeFileLock, lock) ? 0 : 33;  // lock violation
}

uint16_t DosLockFileWait(uint16_t handle, uint32_t ms) {
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  if (h->kind != HandleKind::File) return 1;
  short type = h->canWrite ? F_WRLCK : F_RDLCK;
  // The holder is another process, so the wait is in host time whatever
  // clock the PC runs on.
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (OfdLock(h->fd, type, WholeFileLock, false)) return 0;
    if (errno != EAGAIN && errno != EACCES) return 1;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= ms) return 33;
    struct timespec step = {0, 2 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
}

namespace {
uint16_t DeleteAt(std::string_view path) {
  std::string host;
  if (TheFiles->Resolve(path, host) != 0) return 3;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (S_ISDIR(st.st_mode)) return 5;
  if (S_ISREG(st.st_mode) && !WritableMode(st)) return 5;
  // A link goes, never what it points at.
  if (unlink(host.c_str()) != 0) return ErrnoToDos(errno);
  return 0;
}
}  // namespace

uint16_t DosDelete(const PString& path) { return DeleteAt(path.View()); }

uint16_t DosDeleteIn(const PString& directory, const PString& name) {
  return DeleteAt(directory.Str() + "\\" + name.Str());
}

uint16_t DosGetAttr(const PString& path, uint8_t& attr) {
  attr = 0;
  std::string host;
  if (DosResolve(path, host)) return 3;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 2;
  attr = DosAttrOf(st);
  return 0;
}

uint16_t DosSetAttr(const PString& path, uint8_t attr) {
  std::string host;
  if (DosResolve(path, host)) return 3;
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return ErrnoToDos(errno);
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return 2;
  if (attr & (AttrVolumeId | AttrDirectory)) return 5;
  if (S_ISDIR(st.st_mode)) return 0;  // hidden and system have no meaning here
  mode_t m = st.st_mode & 07777;
  if (attr & AttrReadOnly) {
    m &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if (!WritableMode(st)) {
    m |= S_IWUSR;
  }
  if (m != (st.st_mode & 07777) && chmod(host.c_str(), m) != 0) return 5;
  return 0;
}

uint16_t DosDup(uint16_t handle, uint16_t& copy) {
  DosHandle* h = Lookup(handle);
  if (!h) return 6;
  DosHandle d = *h;
  if (d.kind == HandleKind::File) {
    d.fd = fcntl(h->fd, F_DUPFD_CLOEXEC, 0);
    if (d.fd < 0) return 4;
  }
  uint16_t r = NewHandle(d, copy);
  if (r && d.kind == HandleKind::File) close(d.fd);
  return r;
}

uint8_t DosGetDrive() { return static_cast<uint8_t>(TheFiles->CurrentDrive() - 'A'); }

uint16_t DosSetDrive(uint8_t drive) {
  if (drive >= 26) return 15;
  return static_cast<uint16_t>(TheFiles->SetDrive(static_cast<char>('A' + drive)));
}

uint16_t DosGetCurDir(uint8_t drive, PString& dir) {
  char letter = drive == 0 ? TheFiles->CurrentDrive() : static_cast<char>('A' + drive - 1);
  std::string host;
  // A directory that has no DOS form, or one too long for the text, is not
  // reported at all rather than as another directory.
  if (drive > 26 || TheFiles->CurrentDir(letter, host) != 0 || host.size() > 255) return 15;
  dir = PString(host);
  return 0;
}

uint16_t DosChDir(const PString& path) { return TheFiles->ChangeDir(path.View()) == 0 ? 0 : 3; }

uint16_t DosMkDir(const PString& path) {
  std::string host;
  if (DosResolve(path, host)) return 3;
  if (mkdir(host.c_str(), 0777) == 0) return 0;
  return errno == EEXIST ? 5 : ErrnoToDos(errno, 3);
}

int64_t DosDiskFree(uint8_t drive) {
  char letter = drive == 0 ? TheFiles->CurrentDrive() : static_cast<char>('A' + drive - 1);
  if (drive > 26 || TheFiles->DriveRoot(letter).empty()) return -1;
  // The drive's current directory: its file system is where files go.
  std::string host;
  if (TheFiles->Resolve(std::string(1, letter) + ":", host) != 0)
    host = TheFiles->DriveRoot(letter);
  struct statvfs vs;
  if (statvfs(host.c_str(), &vs) != 0 && statvfs(TheFiles->DriveRoot(letter).c_str(), &vs) != 0)
    return -1;
  return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
}

void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek) {
  DateTime t;
  TheClock->Now(t);
  year = t.year;
  month = t.month;
  day = t.day;
  dayOfWeek = t.dayOfWeek;
}

void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  DateTime t;
  TheClock->Now(t);
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

uint16_t DosVersion() { return 7 | (10 << 8); }

void DosReset() {
  for (auto& h : gHandles)
    if (h.kind == HandleKind::File) close(h.fd);
  gHandles.assign(5, DosHandle());
  const HandleKind std[5] = {HandleKind::Con, HandleKind::Con, HandleKind::Con, HandleKind::Aux,
                             HandleKind::Prn};
  for (int i = 0; i < 5; i++) {
    gHandles[i].kind = std[i];
    gHandles[i].canRead = gHandles[i].canWrite = true;
  }
  TheFiles->Forget();
  DosFindReset();
  DosEnvReset();
}
