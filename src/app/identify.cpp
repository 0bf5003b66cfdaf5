#include "app/identify.h"

#include <cstring>
#include <string>

#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {

const char* const ReportText[] = {"File Not Found", " = Unknown!", " = ZIP ", " = ZOO ", " = ARC ",
                                  " = LZH ",        " = PAK ",     " = ARJ ", " = RAR ", " = 7Z ",
                                  " = CAB ",        " = GZ ",      " = BZ2 ", " = XZ ",  " = TAR "};

// Names a caller picks to open one level deeper. A name that holds one
// anywhere counts, as ".ZIP" does in "X.ZIP.TXT".
const char* const NestedNames[] = {".ZIP", ".ARJ", ".PAK", ".ARC", ".LZH", ".RAR", ".7Z",  ".ZOO",
                                   ".CAB", ".TGZ", ".TBZ", ".TXZ", ".TAR", ".GZ",  ".BZ2", ".XZ"};

// How far into a file the marks of a self-extracting archive are looked for:
// the programs that carry them are far smaller.
const uint32_t kSfxScan = 1u << 20;
// A ZIP's end record and its comment fill at most this much at the end.
const uint32_t kEndScan = 22 + 0xFFFF;

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

// Reads count bytes from offset; fewer at the end of the file.
std::string ReadAt(uint16_t h, uint32_t offset, uint32_t count) {
  std::string out;
  uint32_t pos = 0;
  if (DosSeek(h, static_cast<int32_t>(offset), 0, pos) != 0) return out;
  char buf[32768];
  while (out.size() < count) {
    uint16_t want = static_cast<uint16_t>(std::min<size_t>(sizeof buf, count - out.size()));
    uint16_t got = 0;
    if (DosRead(h, buf, want, got) != 0 || got == 0) break;
    out.append(buf, got);
  }
  return out;
}

bool StartsWith(const std::string& s, size_t at, const char* sig, size_t n) {
  return s.size() >= at + n && memcmp(s.data() + at, sig, n) == 0;
}

// The kinds that follow the first five bytes' tests, from the file's start.
ArchiveKind LaterSignature(const std::string& head) {
  if (StartsWith(head, 0, "Rar!\x1A\x07", 6) && head.size() > 6 && (head[6] == 0 || head[6] == 1))
    return Rar;
  if (StartsWith(head, 0, "7z\xBC\xAF\x27\x1C", 6)) return SevenZip;
  if (StartsWith(head, 0, "MSCF", 4)) return Cab;
  if (StartsWith(head, 0, "\x1F\x8B", 2)) return Gzip;
  if (StartsWith(head, 0, "BZh", 3)) return Bzip2;
  if (StartsWith(head, 0,
                 "\xFD"
                 "7zXZ\0",
                 6))
    return Xz;
  if (StartsWith(head, 257, "ustar", 5)) return Tar;
  return Unknown;
}

// A ZIP's end-of-central-directory record, whose comment reaches exactly to
// the end of the file, as unzip finds it behind a program or padding.
bool HasZipEnd(uint16_t h, uint32_t size) {
  uint32_t from = size > kEndScan ? size - kEndScan : 0;
  std::string tail = ReadAt(h, from, size - from);
  if (tail.size() != size - from) return false;
  for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(tail.data()) + i;
    if (memcmp(p, "PK\x05\x06", 4) == 0 && i + 22 + Le16(p + 20) == tail.size()) return true;
  }
  return false;
}

// The first mark of a RAR, 7-Zip or ARJ archive that a self-extracting
// program carries, each checked as far as its own header allows.
ArchiveKind SfxMark(const std::string& s) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 1; i < s.size(); i++) {
    size_t left = s.size() - i;
    const uint8_t* q = p + i;
    if (q[0] == 'R' && left >= 8 && memcmp(q, "Rar!\x1A\x07", 6) == 0 &&
        (q[6] == 0 || (q[6] == 1 && q[7] == 0)))
      return Rar;
    // The start header's CRC covers the 20 bytes after it.
    if (q[0] == '7' && left >= 32 && memcmp(q, "7z\xBC\xAF\x27\x1C", 6) == 0 &&
        Crc32(q + 12, 20) == Le32(q + 8))
      return SevenZip;
    // A main header: its size, the header, and its CRC.
    if (q[0] == 0x60 && left >= 4 && q[1] == 0xEA) {
      uint32_t n = Le16(q + 2);
      if (n >= 30 && n <= 2600 && left >= 4 + n + 4 && Crc32(q + 4, n) == Le32(q + 4 + n))
        return Arj;
    }
  }
  return Unknown;
}

// A file no first bytes name may still be an archive behind a program (a
// self-extracting .EXE) or padding.
ArchiveKind EmbeddedKind(uint16_t h, uint32_t size) {
  if (HasZipEnd(h, size)) return Zip;
  return SfxMark(ReadAt(h, 0, std::min(size, kSfxScan)));
}

bool EndsWith(const PString& upper, const char* tail) {
  int n = static_cast<int>(strlen(tail));
  return upper.Length() >= n && upper.Str().compare(upper.Length() - n, n, tail) == 0;
}

// A compressed tar reads as one: its kind is the compression's, and the name
// tells the report what it holds.
const char* ReportFor(ArchiveKind k, const PString& name) {
  PString upper = UpCase(name);
  bool tarName = EndsWith(upper, ".TGZ") || EndsWith(upper, ".TBZ") || EndsWith(upper, ".TXZ") ||
                 Contains(upper, ".TAR.");
  if ((k == Gzip || k == Bzip2 || k == Xz) && tarName) return ReportText[Tar];
  return ReportText[k];
}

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
  ArchiveKind k = Unknown;
  if (!ok)
    k = NotFound;  // a file whose first bytes cannot be read is as good as missing
  else if (b[0] == 0x50 && b[1] == 0x4B)
    k = Zip;
  else if (b[0] == 0x60 && b[1] == 0xEA)
    k = Arj;
  else if (b[3] == 0x6C && b[4] == 0x68)
    k = Lzh;
  else if (b[0] == 0x5A && b[1] == 0x4F && b[2] == 0x4F)
    k = Zoo;
  else if (b[0] == 0x1A && b[1] == 0x08)
    k = Arc;
  else if (b[0] == 0x1A && b[1] == 0x0B)
    k = Pak;
  if (k == Unknown) k = LaterSignature(ReadAt(h, 0, 512));
  if (k == Unknown) k = EmbeddedKind(h, size);
  DosClose(h);
  return k;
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
    ConsoleWriteLn(name + ReportFor(k, name));
}

bool IsNestedArchiveName(const PString& upper) {
  for (const char* n : NestedNames)
    if (Contains(upper, n)) return true;
  return false;
}
