#include "host/listings.h"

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

#include "host/dospath.h"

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

bool IsDriveRoot(const std::string& dir) {
  if (dir == "/") return true;
  std::string dos = HostToDos(dir);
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

}  // namespace

uint32_t ListingOpen(const std::string& dirPath) {
  struct stat st;
  if (lstat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  TakeEvents();
  Listing& l = ListingFor(dirPath, st);
  l.lastUse = ++gUseCount;
  return l.id;
}

bool ListingKept(uint32_t id) {
  TakeEvents();
  return ById(id) != nullptr;
}

bool ListingNext(uint32_t id, uint64_t after, std::string& name, uint64_t& place) {
  Listing* l = ById(id);
  if (!l) return false;
  l->lastUse = ++gUseCount;
  auto it = l->byPlace.upper_bound(after);
  if (it == l->byPlace.end()) return false;
  place = it->first;
  name = it->second;
  return true;
}

uint64_t ListingPlaceOf(uint32_t id, const std::string& name) {
  Listing* l = ById(id);
  if (!l) return 0;
  auto it = l->placeOf.find(name);
  return it == l->placeOf.end() ? 0 : it->second;
}

void ListingsReset() {
  for (auto& l : gListings) Forget(l);
  TakeEvents();  // the removed watches' last events
  gUseCount = 0;
}
