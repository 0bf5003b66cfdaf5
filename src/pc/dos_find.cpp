// Find first and next over host directories, with DOS wildcards.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/hostif.h"

namespace {

// The entries of one directory in the order they were made, as FAT keeps
// them. A directory is watched from its first search on, so an entry made
// later (an archiver writes the members in the archive's order) is placed as
// it arrives; entries already there when the watch began are placed by
// their birth time (else their change time), then inode number. All
// searches of a directory share its listing, so a search that starts again
// (the clean-up does for every file it deletes) costs what it returns, not
// the whole directory.
struct Listing {
  uint32_t id = 0;  // 0: unused
  dev_t dev = 0;
  ino_t ino = 0;
  int watch = -1;  // -1: not watched, so good for the search that read it only
  uint64_t nextPlace = 1;
  std::map<uint64_t, std::string> byPlace;
  std::unordered_map<std::string, uint64_t> placeOf;
  uint64_t lastUse = 0;
};
// A search of each directory the door uses at once, with room to spare.
constexpr size_t ListingCount = 16;
Listing gListings[ListingCount];
uint32_t gLastId = 0;
uint64_t gUseCount = 0;
int gNotify = -2;  // inotify descriptor; -2 not tried yet, -1 not available
constexpr uint64_t Ended = ~uint64_t{0};

void Forget(Listing& l) {
  if (l.watch >= 0) inotify_rm_watch(gNotify, l.watch);
  l = Listing();
}

Listing* ById(uint32_t id) {
  if (id == 0) return nullptr;
  for (auto& l : gListings)
    if (l.id == id) return &l;
  return nullptr;
}

void Add(Listing& l, const std::string& name) {
  auto old = l.placeOf.find(name);
  if (old != l.placeOf.end()) l.byPlace.erase(old->second);
  uint64_t place = l.nextPlace++;
  l.byPlace[place] = name;
  l.placeOf[name] = place;
}

void Remove(Listing& l, const std::string& name) {
  auto it = l.placeOf.find(name);
  if (it == l.placeOf.end()) return;
  l.byPlace.erase(it->second);
  l.placeOf.erase(it);
}

// Brings every watched listing up to date with what happened meanwhile.
void TakeEvents() {
  if (gNotify < 0) return;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(gNotify, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t off = 0; off < n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        // Events were lost: every listing is read again when next used.
        for (auto& l : gListings)
          if (l.watch >= 0) Forget(l);
        continue;
      }
      Listing* l = nullptr;
      for (auto& c : gListings)
        if (c.id && c.watch == ev->wd) l = &c;
      if (!l) continue;
      if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        Forget(*l);
      } else if (ev->len > 0) {
        std::string name(ev->name);
        if (ev->mask & (IN_CREATE | IN_MOVED_TO))
          Add(*l, name);
        else
          Remove(*l, name);
      }
    }
  }
}

char Up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool AllWild(std::string_view p) {
  for (char c : p)
    if (c != '*' && c != '?') return false;
  return true;
}

// * any run, ? one character (or none at the end of a name or extension), a
// "." in the pattern also matches the end of a name without a dot when only
// wildcards follow it ("*.*" and "FOO.???" match "FOO", "*." only names
// without a dot).
struct Matcher {
  std::string_view p, n;
  std::vector<int8_t> memo;
  bool At(size_t i, size_t j) {
    int8_t& m = memo[i * (n.size() + 1) + j];
    if (m < 0) m = Step(i, j) ? 1 : 0;
    return m;
  }
  bool Step(size_t i, size_t j) {
    if (i == p.size()) return j == n.size();
    char c = p[i];
    bool more = j < n.size();
    switch (c) {
      case '*':
        return At(i + 1, j) || (more && At(i, j + 1));
      case '?':
        if (more && At(i + 1, j + 1)) return true;
        return (!more || n[j] == '.') && At(i + 1, j);
      case '.':
        if (more && n[j] == '.' && At(i + 1, j + 1)) return true;
        return !more && n.find('.') == std::string_view::npos && AllWild(p.substr(i + 1));
      default:
        return more && Up(c) == Up(n[j]) && At(i + 1, j + 1);
    }
  }
};

bool WildMatch(std::string_view pattern, std::string_view name) {
  Matcher m{pattern, name, std::vector<int8_t>((pattern.size() + 1) * (name.size() + 1), -1)};
  return m.At(0, 0);
}

bool IsDriveRoot(const std::string& dir) {
  if (dir == "/") return true;
  std::string dos = TheFiles->DosForm(dir);
  return dos.size() == 3 && dos[1] == ':' && dos[2] == '\\';
}

// Reads dir into a fresh listing, watching it first so that nothing made
// during the read is missed.
Listing& Read(const std::string& dir, const struct stat& dirSt) {
  // The slot of an earlier read of the directory, else a free one, else
  // the one left alone longest (a search given up early).
  Listing* l = nullptr;
  for (auto& c : gListings)
    if (c.id && c.dev == dirSt.st_dev && c.ino == dirSt.st_ino) l = &c;
  for (auto& c : gListings)
    if (!l && !c.id) l = &c;
  if (!l) {
    l = &gListings[0];
    for (auto& c : gListings)
      if (c.lastUse < l->lastUse) l = &c;
  }
  Forget(*l);
  l->id = ++gLastId;
  l->dev = dirSt.st_dev;
  l->ino = dirSt.st_ino;
  l->lastUse = ++gUseCount;
  if (gNotify == -2) gNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (gNotify >= 0) {
    int wd = inotify_add_watch(gNotify, dir.c_str(),
                               IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) l->watch = wd;
  }
  if (!IsDriveRoot(dir)) {
    Add(*l, ".");
    Add(*l, "..");
  }
  struct Found {
    int64_t sec;
    uint32_t nsec;
    uint64_t ino;
    std::string name;
  };
  std::vector<Found> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      struct statx sx;
      if (statx(dirfd(d), e->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                STATX_BTIME | STATX_CTIME | STATX_INO, &sx) != 0)
        continue;  // gone meanwhile
      const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
      found.push_back({t.tv_sec, t.tv_nsec, sx.stx_ino, e->d_name});
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.sec, a.nsec, a.ino, a.name) < std::tie(b.sec, b.nsec, b.ino, b.name);
  });
  for (const auto& f : found) Add(*l, f.name);
  return *l;
}

// The listing of dir for a new search: the one kept, when it is watched and
// still the same directory, else read afresh.
Listing& ListingFor(const std::string& dir, const struct stat& dirSt) {
  for (auto& l : gListings)
    if (l.id && l.watch >= 0 && l.dev == dirSt.st_dev && l.ino == dirSt.st_ino) return l;
  return Read(dir, dirSt);
}

// The size a search shows: 0 for a directory, at most what DOS can hold.
int32_t EntrySize(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return 0;
  return st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(st.st_size);
}

// Fills rec with the first entry after place that matches; 18 when none.
uint16_t Scan(SearchRec& rec, Listing& l, uint64_t place) {
  l.lastUse = ++gUseCount;
  std::string base = rec.directory == "/" ? rec.directory : rec.directory + "/";
  uint8_t mask = rec.attrMask;
  // A mask of the volume label alone asks for the label, which no host
  // directory has.
  auto it = mask == AttrVolumeId ? l.byPlace.end() : l.byPlace.upper_bound(place);
  for (; it != l.byPlace.end(); ++it) {
    const std::string& name = it->second;
    if (name.size() > 255 || !WildMatch(rec.pattern.View(), name)) continue;
    struct stat st;
    if (lstat((base + name).c_str(), &st) != 0) continue;  // gone meanwhile
    // Links and special files are never shown.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    uint8_t attr = DosAttrOf(st);
    if ((attr & AttrDirectory) && !(mask & AttrDirectory)) continue;
    rec.attr = attr;
    DosStamp(st.st_mtime, rec.time, rec.date);
    rec.size = EntrySize(st);
    rec.name = PString(name);
    rec.listing = l.id;
    rec.place = it->first;
    return 0;
  }
  rec.place = Ended;
  return 18;
}

}  // namespace

uint16_t DosFindFirst(const PString& pattern, uint8_t attrMask, SearchRec& rec) {
  std::string_view p = pattern.View();
  size_t cut = p.find_last_of("\\/:");
  std::string_view dirPart =
      cut == std::string_view::npos ? std::string_view() : p.substr(0, cut + 1);
  std::string_view namePart = cut == std::string_view::npos ? p : p.substr(cut + 1);
  while (!namePart.empty() && namePart.back() == ' ') namePart.remove_suffix(1);
  // "C:\\" names the root, "C:" the drive's current directory, "X\\" and "/x/"
  // the directory itself.
  std::string dirDos(dirPart);
  if (dirDos.size() > 1 && (dirDos.back() == '\\' || dirDos.back() == '/') &&
      dirDos[dirDos.size() - 2] != ':')
    dirDos.pop_back();
  std::string dir;
  if (DosResolve(PString(dirDos), dir)) return 3;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;

  TakeEvents();
  Listing& l = ListingFor(dir, st);
  rec = SearchRec();
  rec.attrMask = attrMask;
  rec.pattern = PString(namePart);
  rec.directory = dir;
  return Scan(rec, l, 0);
}

uint16_t DosFindNext(SearchRec& rec) {
  if (rec.listing == 0 || rec.place == Ended) return 18;
  TakeEvents();
  if (Listing* l = ById(rec.listing)) return Scan(rec, *l, rec.place);
  // The listing went to later searches meanwhile: read the directory again
  // and go on after the entry given last.
  struct stat st;
  if (lstat(rec.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    rec.place = Ended;
    return 18;
  }
  Listing& l = ListingFor(rec.directory, st);
  auto it = l.placeOf.find(rec.name.Str());
  return Scan(rec, l, it == l.placeOf.end() ? 0 : it->second);
}

void DosWatchDirectory(const PString& path) {
  std::string dir;
  struct stat st;
  if (DosResolve(path, dir) || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  TakeEvents();
  ListingFor(dir, st).lastUse = ++gUseCount;
}

namespace {
// Whether path names an entry a search would show (a file or a directory,
// never a link or a special file), and its size. A name without wildcards
// is looked up at once instead of listing its directory: this runs for
// every line of a listing, and a file area may hold thousands of entries.
bool LookUp(const PString& path, int32_t& size) {
  std::string_view p = path.View();
  size_t cut = p.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (!name.empty() && name.find_first_of("*?") == std::string_view::npos && name.back() != '.') {
    std::string host;
    struct stat st;
    int fd;
    if (DosResolveOpen(path, O_PATH, host, fd) != 0) return false;
    // The check that found the names spelt as written holds the entry itself.
    bool found = fd >= 0 ? fstat(fd, &st) == 0 : lstat(host.c_str(), &st) == 0;
    if (fd >= 0) close(fd);
    if (!found) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    // A search refuses directories whose host path is longer than a DOS text.
    if (host.rfind('/') > 255) return false;
    size = EntrySize(st);
    return true;
  }
  SearchRec rec;
  uint16_t r = DosFindFirst(path, AttrAnyFile, rec);
  size = rec.size;
  return r == 0;
}
}  // namespace

bool DirEntryExists(const PString& path) {
  int32_t size;
  return LookUp(path, size);
}

int32_t DirEntrySize(const PString& path) {
  int32_t size;
  return LookUp(path, size) ? size : -1;
}

void DosFindReset() {
  for (auto& l : gListings) Forget(l);
  TakeEvents();  // the removed watches' last events
  gUseCount = 0;
}
