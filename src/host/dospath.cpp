/*
 * Turns DOS paths into host paths and back, and keeps a current directory for each drive on top of
 * the process's single working directory. The current drive's directory is that working directory
 * itself; those of other drives are remembered as text and entered by chdir only when the drive is
 * selected. Resolution picks a base directory, splits the rest into names, tries them as spelt in
 * one lookup, then searches name by name without regard to case. The state is process-wide and has
 * no lock.
 */
#include "host/dospath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace {

using Names = std::vector<std::string>;

char gCurrentDrive = 0;      // 0 until first asked
// Indexed by upper-case letter minus 'A'. The current drive's own entry may be stale and is not
// read, since DriveDirNames asks the host instead.
std::string gDriveDirs[26];  // other drives' directories, "/"-joined host names

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsLetter(char c) {
  c = Upper(c);
  return c >= 'A' && c <= 'Z';
}
bool IsSep(char c) { return c == '\\' || c == '/'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string HostCwd() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return "/";
  return buf;
}

// Lexical split of a host path; "." dropped, ".." climbs but not above "/".
Names SplitHost(const std::string& path) {
  Names out;
  size_t i = 0;
  // Runs once more at the end of the text so the last name is taken; empty parts fall out.
  // "/a/../b//" gives just "b".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    i = j + 1;
  }
  return out;
}

// The separator is added only where missing, so "/" with a and b gives "/a/b", not "//a/b".
std::string JoinHost(const std::string& base, const Names& names) {
  std::string out = base;
  for (const auto& n : names) {
    if (out.empty() || out.back() != '/') out += '/';
    out += n;
  }
  return out.empty() ? "/" : out;
}

std::string Join(const Names& names, char sep) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += sep;
    out += names[i];
  }
  return out;
}

// Works on the text alone: a link is not resolved, and ".." after one removes the link's own name.
std::string Normalise(const std::string& hostPath) {
  std::string abs = hostPath;
  if (abs.empty() || abs[0] != '/') abs = HostCwd() + "/" + abs;
  return JoinHost("/", SplitHost(abs));
}

// Names of path below root, when root holds it (also through root's real
// path, since getcwd reports the real one).
bool RelativeUnder(const std::string& root, const std::string& path, Names& rel) {
  Names p = SplitHost(path);
  auto tryRoot = [&](const std::string& r) {
    Names rn = SplitHost(r);
    // Compares whole names, so a root "/srv/do" does not hold "/srv/door". The root "/" has no
    // names and holds every path.
    if (rn.size() > p.size() || !std::equal(rn.begin(), rn.end(), p.begin())) return false;
    rel.assign(p.begin() + static_cast<long>(rn.size()), p.end());
    return true;
  };
  if (tryRoot(root)) return true;
  char real[PATH_MAX];
  if (realpath(root.c_str(), real) && root != real) return tryRoot(real);
  return false;
}

char CurrentDrive() {
  if (!gCurrentDrive) {
    // HostToDos must not ask for the current drive, or this would recurse. The letter is worked
    // out once; a later chdir elsewhere does not change it.
    std::string dos = HostToDos(HostCwd());
    gCurrentDrive = dos.empty() ? 'C' : dos[0];
  }
  return gCurrentDrive;
}

// Directory names below the drive root that make up the drive's current
// directory; false when the host's working directory is outside the current
// drive (then it has no such names, and the root is not one).
bool DriveDirNames(char drive, Names& rel) {
  // The drive must be an upper-case letter, as it becomes an array index. Cleared first because
  // RelativeUnder leaves rel alone when it fails.
  rel.clear();
  if (drive == CurrentDrive()) return RelativeUnder(DriveRoot(drive), HostCwd(), rel);
  rel = SplitHost(gDriveDirs[drive - 'A']);
  return true;
}

// Finds name in dir: an exact match, else the first case-insensitive match
// in byte order.
bool FindName(const std::string& dir, const std::string& name, std::string& real, struct stat& st) {
  std::string base = dir == "/" ? dir : dir + "/";
  // lstat describes a link as itself, so the walk in ResolveDosPathOpen refuses a linked directory
  // in the middle of a path.
  if (lstat((base + name).c_str(), &st) == 0) {
    real = name;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  Names matches;
  while (dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (SameIgnoringCase(n, name)) matches.emplace_back(n);
  }
  closedir(d);
  if (matches.empty()) return false;
  // readdir gives no fixed order; sorting makes the choice repeatable, "README" before "Readme".
  std::sort(matches.begin(), matches.end());
  for (const auto& m : matches) {
    // A name that vanished since the listing is passed over for the next match.
    if (lstat((base + m).c_str(), &st) == 0) {
      real = m;
      return true;
    }
  }
  return false;
}

// Whether every name of path exists spelt as written and none on the way is
// a link (with O_PATH a last name that is one counts): then the names
// resolve to themselves, found by one lookup instead of one per name. The
// file opened with flags, or -1.
int ExactPath(const std::string& path, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  // Zeroed because the kernel rejects a stray mode or unknown bits. A kernel without this call
  // also returns -1, and the caller falls back to the walk.
  open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
#else
  (void)path;
  (void)flags;
  return -1;
#endif
}

}  // namespace

std::string DriveRoot(char letter) {
  letter = Upper(letter);
  if (!IsLetter(letter)) return "";
  std::string var = std::string("ZIPGLASS_DRIVE_") + letter;
  const char* v = std::getenv(var.c_str());
  std::string root = v ? v : "";
  // A variable set to nothing counts as unmapped. The environment is read at each call, so a
  // changed map takes effect at once.
  if (!root.empty()) return Normalise(root);
  if (letter == 'C') return "/";
  // With C: elsewhere the host root is still reachable, as Z:.
  if (letter == 'Z' && DriveRoot('C') != "/") return "/";
  return "";
}

char DosCurrentDrive() { return CurrentDrive(); }

int DosSetDrive(char letter) {
  letter = Upper(letter);
  std::string root = DriveRoot(letter);
  if (root.empty()) return 15;
  char cur = CurrentDrive();
  // Must return before the chdir: the current drive's remembered entry may be old and would move
  // the process.
  if (letter == cur) return 0;
  Names curDir;
  // Read before the chdir, after which the working directory belongs to the new drive. Nothing is
  // stored until the chdir has succeeded.
  bool curKnown = DriveDirNames(cur, curDir);
  std::string target = JoinHost(root, SplitHost(gDriveDirs[letter - 'A']));
  if (chdir(target.c_str()) != 0) return 15;
  gDriveDirs[cur - 'A'] = curKnown ? Join(curDir, '/') : std::string();
  gCurrentDrive = letter;
  return 0;
}

int DosCurrentDir(char drive, std::string& dir) {
  drive = drive ? Upper(drive) : CurrentDrive();
  Names names;
  // The letter test comes first, since DriveDirNames indexes by it.
  if (!IsLetter(drive) || DriveRoot(drive).empty() || !DriveDirNames(drive, names)) return 15;
  dir = Join(names, '\\');
  return 0;
}

int DosChangeDir(std::string_view dosPath) {
  char cur = CurrentDrive();
  std::string host;
  if (ResolveDosPath(dosPath, host) != 0) return 3;
  struct stat st;
  // A link to a directory is refused too, as lstat does not follow it.
  if (lstat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;

  char drive = cur;
  if (dosPath.size() >= 2 && IsLetter(dosPath[0]) && dosPath[1] == ':') {
    drive = Upper(dosPath[0]);
  } else if (!dosPath.empty() && dosPath[0] == '/') {
    // A host path: it stays on the current drive when that drive holds it.
    Names rel;
    if (!RelativeUnder(DriveRoot(cur), host, rel)) {
      std::string dos = HostToDos(host);
      if (dos.empty()) return 3;
      drive = dos[0];
    }
  }
  if (drive == cur) return chdir(host.c_str()) == 0 ? 0 : 3;
  Names rel;
  if (!RelativeUnder(DriveRoot(drive), host, rel)) return 3;
  // Only remembered, the process stays put: "D:\GAMES" while on C: stores "GAMES" in entry 3,
  // which DosSetDrive('D') later enters.
  gDriveDirs[drive - 'A'] = Join(rel, '/');
  return 0;
}

std::string HostToDos(const std::string& hostPath) {
  std::string abs = Normalise(hostPath);
  char best = 0;
  size_t bestDepth = 0;
  Names bestRel;
  for (char l = 'A'; l <= 'Z'; ++l) {
    std::string root = DriveRoot(l);
    if (root.empty()) continue;
    Names rel;
    if (!RelativeUnder(root, abs, rel)) continue;
    // Depth is the number of names in the matching root. With C: at "/" (0) and D: at "/srv/doors"
    // (2), "/srv/doors/x" becomes "D:\x". On a tie the earlier letter stays.
    size_t depth = SplitHost(abs).size() - rel.size();
    if (!best || depth > bestDepth) {
      best = l;
      bestDepth = depth;
      bestRel = rel;
    }
  }
  if (!best) return "";
  return std::string(1, best) + ":\\" + Join(bestRel, '\\');
}

int ResolveDosPath(std::string_view dosPath, std::string& hostPath) {
  int fd;
  // O_PATH gives a bare reference without opening the file for reading or writing; it is closed
  // again at once.
  int r = ResolveDosPathOpen(dosPath, O_PATH, hostPath, fd);
  if (fd >= 0) close(fd);
  return r;
}

int ResolveDosPathOpen(std::string_view dosPath, int flags, std::string& hostPath, int& fd) {
  fd = -1;
  std::string base;
  Names names;  // existing names below base, with their host spelling
  std::string_view rest = dosPath;

  if (rest.size() >= 2 && IsLetter(rest[0]) && rest[1] == ':') {
    char drive = Upper(rest[0]);
    base = DriveRoot(drive);
    if (base.empty()) return 15;
    rest.remove_prefix(2);
    // "C:X" starts from the drive's current directory, "C:\X" from its root, leaving names empty.
    if ((rest.empty() || !IsSep(rest[0])) && !DriveDirNames(drive, names)) return 3;
  } else if (!rest.empty() && rest[0] == '/') {
    base = "/";
  } else if (!rest.empty() && rest[0] == '\\') {
    base = DriveRoot(CurrentDrive());
    if (base.empty()) return 15;
  } else {
    base = DriveRoot(CurrentDrive());
    // Outside the current drive a relative path still works, counted from the host's working
    // directory.
    if (base.empty() || !RelativeUnder(base, HostCwd(), names)) {
      base = "/";
      names = SplitHost(HostCwd());
    }
  }

  Names parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSep(rest[j])) ++j;
    std::string part(rest.substr(i, j - i));
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (!part.empty()) parts.push_back(part);
    i = j + 1;
  }

  // A NUL would cut the path short in the system call and match another file. Dots are left to the
  // walk, so hostPath comes out without them.
  bool plain = std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
    return part == "." || part == ".." || part.find('\0') != std::string::npos;
  });
  if (plain && !parts.empty()) {
    Names all = names;
    all.insert(all.end(), parts.begin(), parts.end());
    std::string path = JoinHost(base, all);
    // Failure here is not an error yet: the name may differ in case, be a link or not exist, and
    // the walk decides which.
    fd = ExactPath(path, flags);
    if (fd >= 0) {
      hostPath = path;
      return 0;
    }
  }

  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    bool last = k + 1 == parts.size();
    if (part.find('\0') != std::string::npos) return 3;
    if (part == ".") continue;
    if (part == "..") {
      // At the base ".." stays put, so a path cannot climb out of its drive root. A missing
      // directory before ".." has already returned 3.
      if (!names.empty()) names.pop_back();
      continue;
    }
    std::string real;
    struct stat st;
    if (FindName(JoinHost(base, names), part, real, st)) {
      if (!last && !S_ISDIR(st.st_mode)) return 3;
      names.push_back(real);
    } else {
      if (!last) return 3;
      names.push_back(part);
    }
  }
  hostPath = JoinHost(base, names);
  return 0;
}

// The working directory is left alone; the next question derives the drive from it again.
void DosPathReset() {
  gCurrentDrive = 0;
  for (auto& d : gDriveDirs) d.clear();
}
