#include "app/identify.h"

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {
const char* const ReportText[] = {"File Not Found", " = Unknown!", " = ZIP ", " = ZOO ",
                                  " = ARC ",        " = LZH ",     " = PAK ", " = ARJ "};
}  // namespace

ArchiveKind IdentifyArchive(const PString& fileName) {
  uint16_t h = 0;
  if (DosOpen(fileName, FileOpenMode, h) != 0) return NotFound;
  uint32_t size = 0;
  uint8_t b[5] = {};
  bool ok = DosFileSize(h, size) == 0 && size >= 5;
  // One byte at a time, as a file of 1-byte records is read.
  for (int i = 0; ok && i < 5; i++) {
    uint16_t got = 0;
    ok = DosRead(h, &b[i], 1, got) == 0 && got == 1;
  }
  DosClose(h);
  // A file whose first bytes cannot be read is as good as missing.
  if (!ok) return NotFound;
  if (b[0] == 0x50 && b[1] == 0x4B) return Zip;
  if (b[0] == 0x60 && b[1] == 0xEA) return Arj;
  if (b[3] == 0x6C && b[4] == 0x68) return Lzh;
  if (b[0] == 0x5A && b[1] == 0x4F && b[2] == 0x4F) return Zoo;
  if (b[0] == 0x1A && b[1] == 0x08) return Arc;
  if (b[0] == 0x1A && b[1] == 0x0B) return Pak;
  return Unknown;
}

void IdentifyStartupReport() {
  if (ParamCount() != 1) {
    ConsoleWriteLn("No parameter");
    return;
  }
  PString name = ParamStr(1);
  ArchiveKind k = IdentifyArchive(name);
  if (k == NotFound)
    ConsoleWriteLn(ReportText[NotFound]);
  else
    ConsoleWriteLn(name + ReportText[k]);
}
