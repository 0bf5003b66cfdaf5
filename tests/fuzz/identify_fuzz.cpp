// Archive identification on any file's first bytes. Input: the file.
#include "app/identify.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  ScratchFile("ARCHIVE.BIN", {reinterpret_cast<const char*>(data), size});
  ArchiveKind kind = IdentifyArchive("ARCHIVE.BIN");
  FuzzCheck(kind <= Arj, "a kind of the table");
  FuzzCheck((kind == NotFound) == (size < 5), "NotFound only for a file of fewer than 5 bytes");
  return 0;
}
