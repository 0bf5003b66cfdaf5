// Archive identification on any file's first bytes. Input: the file.
#include "app/identify.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReset();
  ScratchFile("ARCHIVE.BIN", {reinterpret_cast<const char*>(data), size});
  ArchiveKind kind = IdentifyArchive("ARCHIVE.BIN");
  FuzzCheck(kind <= Tar, "a kind of the table");
  // The first two bytes of a ZIP decide, wherever else a mark may be.
  if (size >= 5 && data[0] == 'P' && data[1] == 'K') FuzzCheck(kind == Zip, "PK is a ZIP");
  FuzzCheck((kind == NotFound) == (size < 5), "NotFound only for a file of fewer than 5 bytes");
  return 0;
}
