// The stand-ins' cleaning of member names from an archive. Input: the name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unpack.h"

namespace {
// The stand-ins do not run on the PC, so neither does this harness.
void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  std::string clean = CleanFileName(name);
  FuzzCheck(!clean.empty() && clean.back() != ' ', "a name DOS can open again");
  for (unsigned char c : clean)
    FuzzCheck(c >= 0x20 && c != 0x7F && !std::strchr("\"*/:<>?\\|", c),
              "no control or reserved character");
  FuzzCheck(CleanFileName(clean) == clean, "a clean name stays as it is");
  return 0;
}
