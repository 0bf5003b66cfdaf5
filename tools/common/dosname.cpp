#include "dosname.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "pc/devicenames.h"

namespace {

// Characters a DOS short name may hold besides letters and digits.
bool DosAllows(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("!#$%&'()-@^_`{}~", c);
}

// One part of a name (base or extension) in DOS form. Each character or
// UTF-8 sequence DOS cannot hold becomes one "_"; blanks and dots go.
std::string DosPart(const std::string& s, size_t limit) {
  std::string out;
  for (size_t i = 0; i < s.size() && out.size() < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '.') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (c >= 0xC0)
      while (i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) ++i;
    out += DosAllows(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

}  // namespace

std::vector<std::string> MakeDosNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  std::unordered_set<std::string> taken;
  // The last tail given for each plain name, so a run of equal names stays linear.
  std::unordered_map<std::string, unsigned> nextTail;
  for (const std::string& name : names) {
    // The extension follows the last dot, unless that dot leads the name
    // (".profile" is a base without extension).
    size_t dot = name.find_last_of('.');
    size_t lead = name.find_first_not_of(". ");
    bool hasExt = dot != std::string::npos && lead != std::string::npos && dot > lead;
    std::string base = DosPart(hasExt ? name.substr(0, dot) : name, 8);
    std::string ext = hasExt ? DosPart(name.substr(dot + 1), 3) : "";
    if (base.empty()) base = "_";
    // The PC would open its device by that name, so the name keeps a mark.
    if (IsDosDeviceName(base)) base = ("_" + base).substr(0, 8);
    std::string suffix = ext.empty() ? "" : "." + ext;
    std::string dos = base + suffix;
    if (!taken.insert(dos).second) {
      unsigned& n = nextTail[dos];
      do {
        std::string tail = "~" + std::to_string(++n);
        dos = base.substr(0, tail.size() < 8 ? 8 - tail.size() : 0) + tail + suffix;
      } while (!taken.insert(dos).second);
    }
    out.push_back(dos);
  }
  return out;
}
