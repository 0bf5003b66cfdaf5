// Find first and next over host directories, with DOS wildcards.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/hostif.h"

namespace {

// A search lists the directory as one pass of readdir saw it, so entries
// deleted or added meanwhile do not shift its place (the clean-up deletes
// while it searches). The cookie holds the slot and the index in it.
struct Snapshot {
  std::string directory;
  std::string pattern;
  std::vector<std::string> names;
  bool used = false;
  uint64_t lastUse = 0;
};
constexpr uint32_t SlotCount = 64;
constexpr uint32_t IndexBits = 24;
constexpr uint32_t IndexMask = (1u << IndexBits) - 1;
Snapshot gSlots[SlotCount];
uint64_t gUseCount = 0;

// A free slot, else the one left alone longest (a search given up early).
uint32_t PickSlot() {
  uint32_t best = 0;
  for (uint32_t i = 0; i < SlotCount; i++) {
    if (!gSlots[i].used) return i;
    if (gSlots[i].lastUse < gSlots[best].lastUse) best = i;
  }
  return best;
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

void TakeSnapshot(Snapshot& s, const std::string& dir, const std::string& pattern) {
  s.directory = dir;
  s.pattern = pattern;
  s.names.clear();
  s.used = true;
  s.lastUse = ++gUseCount;
  if (!IsDriveRoot(dir)) {
    s.names.emplace_back(".");
    s.names.emplace_back("..");
  }
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      s.names.emplace_back(e->d_name);
    }
    closedir(d);
  }
}

// The size a search shows: 0 for a directory, at most what DOS can hold.
int32_t EntrySize(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return 0;
  return st.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(st.st_size);
}

// Fills rec with the first entry from index on that matches; 18 when none.
uint16_t Scan(SearchRec& rec, uint32_t slot, uint32_t index) {
  Snapshot& s = gSlots[slot];
  std::string base = s.directory == "/" ? s.directory : s.directory + "/";
  uint8_t mask = rec.attrMask;
  // A mask of the volume label alone asks for the label, which no host
  // directory has.
  if (mask == AttrVolumeId) index = static_cast<uint32_t>(s.names.size());
  for (; index < s.names.size(); index++) {
    const std::string& name = s.names[index];
    if (name.size() > 255 || !WildMatch(s.pattern, name)) continue;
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
    rec.cookie = (slot << IndexBits) | (index + 1);
    return 0;
  }
  s = Snapshot();
  rec.cookie = (slot << IndexBits) | IndexMask;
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
  // "C:\" names the root, "C:" the drive's current directory, "X\" and "/x/"
  // the directory itself.
  std::string dirDos(dirPart);
  if (dirDos.size() > 1 && (dirDos.back() == '\\' || dirDos.back() == '/') &&
      dirDos[dirDos.size() - 2] != ':')
    dirDos.pop_back();
  std::string dir;
  if (DosResolve(PString(dirDos), dir)) return 3;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;

  uint32_t slot = PickSlot();
  TakeSnapshot(gSlots[slot], dir, std::string(namePart));
  rec = SearchRec();
  rec.attrMask = attrMask;
  rec.pattern = PString(namePart);
  rec.directory = dir;
  return Scan(rec, slot, 0);
}

uint16_t DosFindNext(SearchRec& rec) {
  uint32_t slot = rec.cookie >> IndexBits, index = rec.cookie & IndexMask;
  if (slot >= SlotCount || index == IndexMask) return 18;
  Snapshot& s = gSlots[slot];
  // The slot went to a later search meanwhile: list the directory again and
  // go on from the same place.
  if (!s.used || s.directory != rec.directory || s.pattern != rec.pattern.Str())
    TakeSnapshot(s, rec.directory, rec.pattern.Str());
  s.lastUse = ++gUseCount;
  return Scan(rec, slot, index);
}

namespace {
// Whether path names an entry a search would show (a file or a directory,
// never a link or a special file), and its size. A name without wildcards
// is looked up at once instead of listing its directory: this runs for
// every line of a listing, and a file area may hold thousands of entries.
// A wildcard search gives its slot back at once, so it never displaces a
// search in progress.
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
  uint32_t slot = rec.cookie >> IndexBits;
  if (r == 0 && slot < SlotCount) gSlots[slot] = Snapshot();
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
  for (auto& s : gSlots) s = Snapshot();
  gUseCount = 0;
}
