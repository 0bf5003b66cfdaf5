// Find first and next over the host's directory listings, with DOS
// wildcards and attribute masks.
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/hostif.h"

namespace {

constexpr uint64_t Ended = ~uint64_t{0};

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
        return more && UpCaseChar(c) == UpCaseChar(n[j]) && At(i + 1, j + 1);
    }
  }
};

bool WildMatch(std::string_view pattern, std::string_view name) {
  Matcher m{pattern, name, std::vector<int8_t>((pattern.size() + 1) * (name.size() + 1), -1)};
  return m.At(0, 0);
}

// The size a search shows: 0 for a directory, at most what DOS can hold.
int32_t EntrySize(const HostEntry& e) {
  if (e.kind == HostEntry::Kind::Directory) return 0;
  return e.size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(e.size);
}

// Fills rec with the first entry after place in the listing that matches;
// 18 when none.
uint16_t Scan(SearchRec& rec, uint32_t listing, uint64_t place) {
  std::string base = rec.directory == "/" ? rec.directory : rec.directory + "/";
  uint8_t mask = rec.attrMask;
  std::string name;
  // A mask of the volume label alone asks for the label, which no host
  // directory has.
  while (mask != AttrVolumeId && TheFiles->NextListed(listing, place, name, place)) {
    if (name.size() > 255 || !WildMatch(rec.pattern.View(), name)) continue;
    HostEntry e;
    if (TheFiles->Stat(base + name, e) != HostError::None) continue;  // gone meanwhile
    // Links and special files are never shown.
    if (e.kind == HostEntry::Kind::Other) continue;
    uint8_t attr = DosAttrOf(e);
    if ((attr & AttrDirectory) && !(mask & AttrDirectory)) continue;
    rec.attr = attr;
    DosStamp(e.modified, rec.time, rec.date);
    rec.size = EntrySize(e);
    rec.name = PString(name);
    rec.listing = listing;
    rec.place = place;
    return 0;
  }
  rec.place = Ended;
  return 18;
}

uint16_t FindFirst(const PString& pattern, uint8_t attrMask, SearchRec& rec) {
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
  uint32_t listing = TheFiles->OpenListing(dir);
  if (!listing) return 3;
  rec = SearchRec();
  rec.attrMask = attrMask;
  rec.pattern = PString(namePart);
  rec.directory = dir;
  return Scan(rec, listing, 0);
}

}  // namespace

uint16_t DosFindFirst(const PString& pattern, uint8_t attrMask, SearchRec& rec) {
  DosCallSpend();
  return FindFirst(pattern, attrMask, rec);
}

uint16_t DosFindNext(SearchRec& rec) {
  DosCallSpend();
  if (rec.listing == 0 || rec.place == Ended) return 18;
  if (TheFiles->ListingKept(rec.listing)) return Scan(rec, rec.listing, rec.place);
  // The listing went to later searches meanwhile: read the directory again
  // and go on after the entry given last.
  uint32_t listing = TheFiles->OpenListing(rec.directory);
  if (!listing) {
    rec.place = Ended;
    return 18;
  }
  return Scan(rec, listing, TheFiles->PlaceOf(listing, rec.name.Str()));
}

void DosWatchDirectory(const PString& path) {
  DosCallSpend();
  std::string dir;
  if (DosResolve(path, dir) == 0) TheFiles->OpenListing(dir);
}

namespace {
// Whether path names an entry a search would show (a file or a directory,
// never a link or a special file), and its size. A name without wildcards
// is looked up at once instead of listing its directory: this runs for
// every line of a listing, and a file area may hold thousands of entries.
bool LookUp(const PString& path, int32_t& size) {
  DosCallSpend();
  std::string_view p = path.View();
  size_t cut = p.find_last_of("\\/:");
  std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (!name.empty() && name.find_first_of("*?") == std::string_view::npos && name.back() != '.') {
    std::string host;
    HostEntry e;
    if (DosResolve(path, host) != 0 || TheFiles->Stat(host, e) != HostError::None) return false;
    if (e.kind == HostEntry::Kind::Other) return false;
    // A search refuses directories whose host path is longer than a DOS text.
    if (host.rfind('/') > 255) return false;
    size = EntrySize(e);
    return true;
  }
  SearchRec rec;
  uint16_t r = FindFirst(path, AttrAnyFile, rec);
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
