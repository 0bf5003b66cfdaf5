#include "landlock.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#if __has_include(<linux/landlock.h>)
#include <linux/landlock.h>
#endif

#if defined(LANDLOCK_CREATE_RULESET_VERSION) && defined(SYS_landlock_create_ruleset)
namespace {

// What the extractor may read and run outside its directory: the loader,
// the libraries, the programs a script calls, their data below /usr, the
// files that say the local time and language, GNUstep's settings (unar's),
// and the user database (world-readable; unar will not start without its
// user's entry).
const char* const kSystemReads[] = {"/usr",
                                    "/bin",
                                    "/sbin",
                                    "/lib",
                                    "/lib32",
                                    "/lib64",
                                    "/libx32",
                                    "/etc/ld.so.cache",
                                    "/etc/localtime",
                                    "/etc/timezone",
                                    "/etc/locale.alias",
                                    "/etc/GNUstep",
                                    "/etc/nsswitch.conf",
                                    "/etc/passwd",
                                    "/dev/zero",
                                    "/dev/urandom"};

constexpr uint64_t kRead =
    LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE;

// Only these rights can be given on a file that is not a directory.
uint64_t FileRights(uint64_t handled) {
  uint64_t file =
      LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_EXECUTE;
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  file |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  return handled & file;
}

// Allows access below fd (or on the file fd is); false when the kernel
// refused the rule.
bool Allow(int rs, int fd, uint64_t access) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  landlock_path_beneath_attr beneath = {};
  beneath.allowed_access = S_ISDIR(st.st_mode) ? access : FileRights(access);
  beneath.parent_fd = fd;
  return syscall(SYS_landlock_add_rule, rs, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

bool AllowPath(int rs, const char* path, uint64_t access) {
  int fd = open(path, O_PATH | O_CLOEXEC);
  bool ok = Allow(rs, fd, access);
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace
#endif

int Confinement(const std::string& dir, const std::string& archive, int archiveFd,
                const std::string& program) {
#if defined(LANDLOCK_CREATE_RULESET_VERSION) && defined(SYS_landlock_create_ruleset)
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return -1;
  uint64_t access = kRead | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                    LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                    LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                    LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
  if (abi >= 2) access |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) access |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  landlock_ruleset_attr attr = {};
  attr.handled_access_fs = access;
  int rs = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (rs < 0) return -1;
  // Without its directory or its archive the extractor could do nothing;
  // a system path this host lacks is simply not there to read.
  if (!AllowPath(rs, dir.c_str(), access) || !Allow(rs, archiveFd, LANDLOCK_ACCESS_FS_READ_FILE)) {
    close(rs);
    return -1;
  }
  // arj finds the archive by listing its directory: the names there, not
  // what the files hold.
  size_t slash = archive.rfind('/');
  std::string archiveDir = slash == std::string::npos ? "." : archive.substr(0, slash + 1);
  AllowPath(rs, archiveDir.c_str(), LANDLOCK_ACCESS_FS_READ_DIR);
  AllowPath(rs, program.c_str(), kRead);
  for (const char* path : kSystemReads) AllowPath(rs, path, kRead);
  AllowPath(rs, "/dev/null", kRead | LANDLOCK_ACCESS_FS_WRITE_FILE);
  return rs;
#else
  (void)dir;
  (void)archive;
  (void)archiveFd;
  (void)program;
  return -1;
#endif
}

__attribute__((no_sanitize_address)) void RestrictSelf(int confinement) {
#ifdef SYS_landlock_restrict_self
  if (confinement < 0) return;
#if defined(LANDLOCK_CREATE_RULESET_VERSION) && defined(SYS_landlock_create_ruleset)
  // The process's own entries below /proc (unar reads its command line
  // there) can only be named from the process itself.
  int self = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, "/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (self >= 0) {
    landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
    beneath.parent_fd = self;
    syscall(SYS_landlock_add_rule, confinement, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    syscall(SYS_close, self);
  }
#endif
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
    syscall(SYS_landlock_restrict_self, confinement, 0);
#else
  (void)confinement;
#endif
}
