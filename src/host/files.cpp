// The PC's files on Linux: the drive map and path resolution of dospath,
// files by host path, the listings of host/listings and the trace's file.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "host/clock.h"
#include "host/dospath.h"
#include "host/listings.h"

namespace {

// Folds errno into the few errors the PC side knows. ELOOP is what O_NOFOLLOW gives for a link and
// ENXIO what a FIFO without a reader or a socket gives, so both read as missing, just as
// TakeRegular reports special files that did open. Anything unlisted counts as Denied, which also
// makes OpenAgainToWrite try once more.
HostError ErrorOf(int e) {
  switch (e) {
    case ENOENT:
    case ELOOP:
    case ENXIO:
      return HostError::Missing;
    case ENOTDIR:
    case ENAMETOOLONG:
      return HostError::BadPath;
    case EMFILE:
    case ENFILE:
      return HostError::TooMany;
    case EEXIST:
      return HostError::Exists;
    case EISDIR:
      return HostError::IsDirectory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return HostError::Full;
    default:
      return HostError::Denied;
  }
}

// Callers pass lstat or fstat results, so a link is never followed and comes out as Other.
void EntryOf(const struct stat& st, HostEntry& e) {
  e.kind = S_ISREG(st.st_mode)   ? HostEntry::Kind::File
           : S_ISDIR(st.st_mode) ? HostEntry::Kind::Directory
                                 : HostEntry::Kind::Other;
  // Any one write bit counts, whoever it belongs to; SetWritable therefore has to clear all three
  // to make a file read-only.
  e.writable = st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH);
  e.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  HostLocalTime(st.st_mtime, e.modified);
}

// Opens a regular file only: links and special files read as missing. The
// open never waits (a FIFO would block it); the flag is dropped afterwards.
constexpr int OpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Write access asks for reading too; OpenAgainToWrite falls back to O_WRONLY when that is denied.
int FlagsFor(HostAccess access) { return access == HostAccess::Read ? O_RDONLY : O_RDWR; }

// Keeps fd (just opened with OpenFlags) only when it is a regular file.
HostError TakeRegular(int& fd, HostEntry& entry) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A directory opens without error for reading alone, so it must be caught here; opened for
    // writing, open itself fails with EISDIR and ErrorOf gives the same answer.
    bool dir = S_ISDIR(st.st_mode);
    close(fd);
    fd = -1;
    return dir ? HostError::IsDirectory : HostError::Missing;
  }
  // F_SETFL ignores the access mode, so setting 0 leaves a read/write descriptor read/write.
  fcntl(fd, F_SETFL, 0);  // O_NONBLOCK was for the open alone
  EntryOf(st, entry);
  return HostError::None;
}

HostError OpenRegular(const std::string& path, int flags, int& fd, HostEntry& entry) {
  fd = open(path.c_str(), flags | OpenFlags);
  if (fd < 0) return ErrorOf(errno);
  return TakeRegular(fd, entry);
}

// A write-only open that may not read opens for writing alone.
HostError OpenAgainToWrite(HostError e, HostAccess access, const std::string& path, int& fd,
                           HostEntry& entry) {
  // A file with mode 0222 takes this path: O_RDWR fails with EACCES, then O_WRONLY succeeds. Read
  // access is never retried, and a second failure is reported as it stands.
  if (e == HostError::Denied && access == HostAccess::Write)
    return OpenRegular(path, O_WRONLY, fd, entry);
  return e;
}

// The rest of the struct stays zero because open file description locks demand l_pid 0. A length
// of 0 means up to the end of the file, however far it grows.
struct flock LockOf(short type, uint64_t start, uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  return fl;
}

// These locks belong to the open file description, not the process: two opens of one file conflict
// even inside this program, while copies from Duplicate share their locks. On false, errno is
// still set for LockError.
bool OfdLock(int fd, short type, uint64_t start, uint64_t length, bool wait) {
  struct flock fl = LockOf(type, start, length);
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    // A signal may interrupt the waiting form; the request is then simply made again.
    if (errno != EINTR) return false;
  }
}

HostError LockError(int e) {
  // Both codes mean that someone else holds the range, and Held is the one error Lock keeps
  // polling on.
  if (e == EAGAIN || e == EACCES) return HostError::Held;
  if (e == EINVAL || e == EBADF || e == ENOLCK || e == EOPNOTSUPP) return HostError::NoLocks;
  return ErrorOf(e);
}

// Writes count bytes unless an error stops it first; done says how many.
HostError WriteAll(int fd, const void* bytes, size_t count, size_t& done) {
  done = 0;
  auto* p = static_cast<const char*>(bytes);
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing and sets no error would loop forever, so it is reported as a full
    // disk.
    if (n <= 0) return n < 0 ? ErrorOf(errno) : HostError::Full;
    done += static_cast<size_t>(n);
  }
  return HostError::None;
}

// The trace goes to ZIPGLASS_TRACE_FILE; without one to standard error,
// unless that is the sysop's terminal, where it would mix with the screen.
struct TraceFile {
  int fd = -1;
  std::string name;  // the name fd was opened for ("" for standard error)
  void Write(std::string_view line) {
    const char* set = std::getenv("ZIPGLASS_TRACE_FILE");
    std::string want = set ? set : "";
    // The variable is read again for each line, so a changed name switches files at the next one.
    // The name is stored before the open, so a failed open stays on standard error and is not
    // retried until the name changes.
    if (fd < 0 || want != name) {
      // Standard error may be the current target and must stay open for the rest of the program.
      if (fd > 2) close(fd);
      name = want;
      if (want.empty() && isatty(2)) want = "zipglass.trace";
      fd = want.empty() ? -1 : open(want.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd < 0) fd = 2;
    }
    std::string text(line);
    // The newline joins the text first so that line and ending normally go out in one write; with
    // O_APPEND, lines of several processes then do not split each other.
    text += '\n';
    size_t done;
    WriteAll(fd, text.data(), text.size(), done);
  }
};

// Joins the drive map, the listings and plain descriptors behind one interface. Files are bare
// Linux descriptors that the caller gives back through Close; the trace is the only state kept in
// the object itself.
struct LinuxFiles : HostFiles {
  TraceFile trace;

  // The leading :: reaches the free function; without it the method would call itself.
  std::string DriveRoot(char letter) override { return ::DriveRoot(letter); }
  char CurrentDrive() override { return DosCurrentDrive(); }
  int SetDrive(char letter) override { return DosSetDrive(letter); }
  int CurrentDir(char drive, std::string& dir) override { return DosCurrentDir(drive, dir); }
  int ChangeDir(std::string_view dosPath) override { return DosChangeDir(dosPath); }
  std::string DosForm(const std::string& hostPath) override { return HostToDos(hostPath); }
  int Resolve(std::string_view dosPath, std::string& hostPath) override {
    return ResolveDosPath(dosPath, hostPath);
  }
  void Forget() override {
    DosPathReset();
    // Listings go together with the drive map, so neither outlives the other.
    ListingsReset();
  }

  HostError Stat(const std::string& hostPath, HostEntry& entry) override {
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0) return ErrorOf(errno);
    EntryOf(st, entry);
    return HostError::None;
  }
  HostError Open(const std::string& hostPath, HostAccess access, int& file,
                 HostEntry& entry) override {
    HostError e = OpenRegular(hostPath, FlagsFor(access), file, entry);
    return OpenAgainToWrite(e, access, hostPath, file, entry);
  }
  HostError ResolveOpen(std::string_view dosPath, HostAccess access, int& file,
                        HostEntry& entry) override {
    std::string host;
    int flags = FlagsFor(access);
    // Every resolve failure, a missing directory as well as an invalid drive, comes back as
    // BadPath.
    if (ResolveDosPathOpen(dosPath, flags | OpenFlags, host, file) != 0) return HostError::BadPath;
    // A descriptor already opened by the lookup still needs the regular-file check and its
    // O_NONBLOCK cleared; with -1 the resolved path is opened here instead.
    HostError e = file >= 0 ? TakeRegular(file, entry) : OpenRegular(host, flags, file, entry);
    return OpenAgainToWrite(e, access, host, file, entry);
  }
  HostError Create(const std::string& hostPath, bool readOnly, int& file) override {
    // O_EXCL makes an existing name fail with Exists instead of being reused. The mode governs
    // later opens only, so a file created read-only can still be written through this descriptor.
    file = open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                readOnly ? 0444 : 0666);
    return file < 0 ? ErrorOf(errno) : HostError::None;
  }
  void Close(int file) override { close(file); }
  HostError Read(int file, void* bytes, size_t count, size_t& done) override {
    done = 0;
    auto* p = static_cast<char*>(bytes);
    while (done < count) {
      ssize_t n = read(file, p + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ErrorOf(errno);
      // End of file is no error: asking for 100 bytes with 30 left gives None and done = 30.
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return HostError::None;
  }
  HostError Write(int file, const void* bytes, size_t count, size_t& done) override {
    return WriteAll(file, bytes, count, done);
  }
  HostError Seek(int file, int64_t offset, uint8_t origin, uint64_t& position) override {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Guards the table index below; position is left alone on any failure.
    if (origin > 2) return HostError::Denied;
    off_t at = lseek(file, offset, whence[origin]);
    if (at < 0) return ErrorOf(errno);
    position = static_cast<uint64_t>(at);
    return HostError::None;
  }
  HostError Truncate(int file) override {
    // The current position becomes the new size, so the caller seeks first; a position past the
    // end lengthens the file with zeros.
    off_t at = lseek(file, 0, SEEK_CUR);
    return at < 0 || ftruncate(file, at) != 0 ? ErrorOf(errno) : HostError::None;
  }
  HostError FileStat(int file, HostEntry& entry) override {
    struct stat st;
    if (fstat(file, &st) != 0) return ErrorOf(errno);
    EntryOf(st, entry);
    return HostError::None;
  }
  HostError Duplicate(int file, int& copy) override {
    // The copy shares the file position with the original, so a seek through one moves both.
    copy = fcntl(file, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? ErrorOf(errno) : HostError::None;
  }
  HostError Lock(int file, HostLock how, uint64_t start, uint64_t length,
                 uint32_t waitMs) override {
    short type = how == HostLock::Unlock ? F_UNLCK : how == HostLock::Shared ? F_RDLCK : F_WRLCK;
    if (waitMs == HostWaitForever)
      return OfdLock(file, type, start, length, true) ? HostError::None : LockError(errno);
    // The holder is another open, mostly of another process: the wait is a
    // poll in host time.
    uint64_t began = HostMonotonicMillis();
    // The lock is tried before the clock is looked at, so waitMs 0 means exactly one attempt. With
    // 10, it tries about every 2 ms and returns Held once 10 ms have passed.
    for (;;) {
      if (OfdLock(file, type, start, length, false)) return HostError::None;
      HostError e = LockError(errno);
      if (e != HostError::Held || HostMonotonicMillis() - began >= waitMs) return e;
      struct timespec step = {0, 2 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
  bool LockedByOther(int file, uint64_t start, uint64_t length) override {
    // Asking about a write lock finds shared and exclusive holders alike, and nothing is actually
    // locked. Locks held through this same open do not count.
    struct flock fl = LockOf(F_WRLCK, start, length);
    if (fcntl(file, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
  }
  HostError Remove(const std::string& hostPath) override {
    return unlink(hostPath.c_str()) != 0 ? ErrorOf(errno) : HostError::None;
  }
  HostError MakeDir(const std::string& hostPath) override {
    return mkdir(hostPath.c_str(), 0777) != 0 ? ErrorOf(errno) : HostError::None;
  }
  HostError SetWritable(const std::string& hostPath, bool writable) override {
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0) return ErrorOf(errno);
    // Keeps the permission and set-id bits and drops the file type. Clearing turns 0664 into 0444;
    // setting again gives 0644, since only the owner's bit returns.
    mode_t m = st.st_mode & 07777;
    if (writable)
      m |= S_IWUSR;
    else
      m &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    return chmod(hostPath.c_str(), m) != 0 ? ErrorOf(errno) : HostError::None;
  }
  int64_t FreeBytes(const std::string& hostPath) override {
    struct statvfs vs;
    if (statvfs(hostPath.c_str(), &vs) != 0) return -1;
    // Counts blocks open to ordinary users, in f_frsize units: 1000 blocks of 4096 give 4096000
    // bytes.
    return static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
  }

  uint32_t OpenListing(const std::string& dirPath) override { return ListingOpen(dirPath); }
  bool ListingKept(uint32_t id) override { return ::ListingKept(id); }
  bool NextListed(uint32_t id, uint64_t after, std::string& name, uint64_t& place) override {
    return ListingNext(id, after, name, place);
  }
  uint64_t PlaceOf(uint32_t id, const std::string& name) override {
    return ListingPlaceOf(id, name);
  }

  void TraceLine(std::string_view line) override { trace.Write(line); }
};
LinuxFiles linuxFiles;

}  // namespace

// The object is static, so callers must not delete it.
HostFiles* HostRealFiles() { return &linuxFiles; }
