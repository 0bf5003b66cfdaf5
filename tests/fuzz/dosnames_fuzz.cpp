// The stand-ins' names for archive members: DOS 8.3 names from whatever a
// Linux archive holds, and the cleaned names of their messages. Input: member
// names, one a line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dosname.h"
#include "output.h"
#include "pc/devicenames.h"

namespace {
// The stand-ins do not run on the PC, so neither does this harness.
void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

bool DosPart(std::string_view s, size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (unsigned char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("!#$%&'()-@^_`{}~", c)))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> names;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  while (!in.empty()) {
    size_t end = in.find('\n');
    names.emplace_back(in.substr(0, end));
    in = end == std::string_view::npos ? std::string_view() : in.substr(end + 1);
  }
  std::vector<std::string> dos = MakeDosNames(names);
  FuzzCheck(dos.size() == names.size(), "one DOS name for each member");
  std::set<std::string> seen;
  for (const std::string& d : dos) {
    size_t dot = d.find('.');
    std::string_view base = std::string_view(d).substr(0, dot);
    FuzzCheck(DosPart(base, 8), "a base of one to eight DOS characters");
    if (dot != std::string::npos)
      FuzzCheck(DosPart(std::string_view(d).substr(dot + 1), 3), "an extension of one to three");
    FuzzCheck(!IsDosDeviceName(base), "never a device name");
    FuzzCheck(seen.insert(d).second, "no two members with one name");
  }
  for (const std::string& n : names) {
    std::string clean = CleanFileName(n);
    for (unsigned char c : clean) FuzzCheck(c >= 0x20 && c != 0x7F, "no control code in a message");
  }
  return 0;
}
