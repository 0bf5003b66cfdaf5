// Buffered text files over pluggable device operations.
#include "pc/textfile.h"

#include "pc/dos.h"

uint8_t FileOpenMode = 2;

namespace {

constexpr char CtrlZ = 0x1A;
// The I/O results of the text layer itself.
constexpr uint16_t DiskWriteError = 101, NotOpen = 103, NotOpenForInput = 104,
                   NotOpenForOutput = 105;

constexpr uint16_t RecordBufferSize = 128;

uint16_t Capacity(const TextRec& t) {
  if (t.bufSize == 0) return RecordBufferSize;
  return t.bufSize > sizeof t.buffer ? sizeof t.buffer : t.bufSize;
}

// The DOS device: a disk file or DOS device reached through a handle.
uint16_t DefaultRead(TextRec& t) {
  uint16_t got = 0;
  uint16_t r = DosRead(static_cast<uint16_t>(t.handle), t.buffer, Capacity(t), got);
  if (r) return r;
  t.bufPos = 0;
  t.bufEnd = got;
  return 0;
}

uint16_t DefaultWrite(TextRec& t) {
  uint16_t n = t.bufPos, written = 0;
  t.bufPos = 0;
  if (n == 0) return 0;
  uint16_t r = DosWrite(static_cast<uint16_t>(t.handle), t.buffer, n, written);
  if (r) return r;
  return written == n ? 0 : DiskWriteError;
}

uint16_t DefaultClose(TextRec& t) {
  uint16_t r = DosClose(static_cast<uint16_t>(t.handle));
  t.handle = -1;
  return r;
}

// The file goes on after a trailing ^Z, which the new text replaces.
uint16_t SkipTrailingCtrlZ(uint16_t h) {
  uint32_t size = 0, at = 0;
  uint16_t r = DosSeek(h, 0, 2, size);
  if (r || size == 0) return r;
  if ((r = DosSeek(h, -1, 2, at)) != 0) return r;
  char last = 0;
  uint16_t got = 0, written = 0;
  if ((r = DosRead(h, &last, 1, got)) != 0) return r;
  if (got == 1 && last == CtrlZ) {
    if ((r = DosSeek(h, -1, 2, at)) != 0) return r;
    return DosWrite(h, &last, 0, written);  // cuts the file here
  }
  return 0;
}

uint16_t DefaultOpen(TextRec& t) {
  uint16_t h = 0, r = 0;
  switch (t.mode) {
    case TextMode::Input:
      // Readers never keep one another out.
      r = DosOpen(t.name, 0x40, h);
      break;
    case TextMode::Output:
      r = DosCreate(t.name, 0, h);
      break;
    case TextMode::Append:
      r = DosOpen(t.name, 0x42, h);
      if (r == 2) {
        r = DosCreate(t.name, 0, h);
      } else if (r == 0 && (r = SkipTrailingCtrlZ(h)) != 0) {
        DosClose(h);
      }
      if (r == 0) t.mode = TextMode::Output;
      break;
    case TextMode::Closed:
      return NotOpen;
  }
  if (r) return r;
  t.handle = h;
  t.bufPos = t.bufEnd = 0;
  // A file read through is read kilobytes at a time, not one DOS call for
  // every 128 characters; written text still leaves 128 characters at a time.
  t.bufSize = t.mode == TextMode::Input ? sizeof t.buffer : RecordBufferSize;
  t.inOutFunc = t.mode == TextMode::Input ? DefaultRead : DefaultWrite;
  t.flushFunc = nullptr;  // a disk file waits for a full buffer or the close
  t.closeFunc = DefaultClose;
  return 0;
}

uint16_t Open(TextRec& t, TextMode mode) {
  if (t.mode != TextMode::Closed) CloseText(t);
  if (!t.openFunc) return NotOpen;
  t.mode = mode;
  t.bufPos = t.bufEnd = 0;
  t.sawCtrlZ = false;
  uint16_t r = t.openFunc(t);
  if (r) t.mode = TextMode::Closed;
  return r;
}

// Makes sure a character is waiting; false at the end of the file or on a
// read error (err tells which).
bool Fill(TextRec& t, uint16_t& err) {
  err = 0;
  if (t.sawCtrlZ) return false;
  if (t.bufPos >= t.bufEnd) {
    t.bufPos = t.bufEnd = 0;
    if (!t.inOutFunc || (err = t.inOutFunc(t)) != 0) {
      t.bufPos = t.bufEnd = 0;
      return false;
    }
    if (t.bufEnd > sizeof t.buffer) t.bufEnd = sizeof t.buffer;
    if (t.bufPos >= t.bufEnd) return false;
  }
  if (t.buffer[t.bufPos] == CtrlZ) {
    t.sawCtrlZ = true;
    return false;
  }
  return true;
}

uint16_t Put(TextRec& t, std::string_view s) {
  if (t.mode == TextMode::Closed) return NotOpen;
  if (t.mode != TextMode::Output) return NotOpenForOutput;
  uint16_t cap = Capacity(t);
  for (char c : s) {
    if (t.bufPos >= cap) {
      uint16_t r = t.inOutFunc ? t.inOutFunc(t) : 0;
      t.bufPos = 0;
      if (r) return r;
    }
    t.buffer[t.bufPos++] = c;
  }
  if (t.bufPos >= cap && t.inOutFunc) {
    uint16_t r = t.inOutFunc(t);
    t.bufPos = 0;
    if (r) return r;
  }
  return t.flushFunc ? t.flushFunc(t) : 0;
}

}  // namespace

void AssignText(TextRec& t, const PString& name) {
  t = TextRec();
  t.name = name;
  t.openFunc = DefaultOpen;
}

uint16_t ResetText(TextRec& t) { return Open(t, TextMode::Input); }
uint16_t RewriteText(TextRec& t) { return Open(t, TextMode::Output); }
uint16_t AppendText(TextRec& t) { return Open(t, TextMode::Append); }

uint16_t CloseText(TextRec& t) {
  if (t.mode == TextMode::Closed) return NotOpen;
  uint16_t r = 0;
  if (t.mode == TextMode::Output && t.bufPos > 0 && t.inOutFunc) r = t.inOutFunc(t);
  uint16_t c = t.closeFunc ? t.closeFunc(t) : 0;
  t.mode = TextMode::Closed;
  t.bufPos = t.bufEnd = 0;
  return r ? r : c;
}

uint16_t ReadLnText(TextRec& t, PString& line) {
  line = PString();
  if (t.mode == TextMode::Closed) return NotOpen;
  if (t.mode != TextMode::Input) return NotOpenForInput;
  uint16_t err = 0;
  while (Fill(t, err)) {
    char c = t.buffer[t.bufPos++];
    if (c == '\r') {
      if (Fill(t, err) && t.buffer[t.bufPos] == '\n') t.bufPos++;
      return err;
    }
    if (c == '\n') return 0;
    if (line.len < 255) line += c;  // the rest of a long line is skipped
  }
  return err;
}

uint16_t ReadCharText(TextRec& t, char& ch) {
  ch = CtrlZ;
  if (t.mode == TextMode::Closed) return NotOpen;
  if (t.mode != TextMode::Input) return NotOpenForInput;
  uint16_t err = 0;
  if (Fill(t, err)) ch = t.buffer[t.bufPos++];
  return err;
}

bool EofText(TextRec& t) {
  if (t.mode != TextMode::Input) return true;
  uint16_t err = 0;
  return !Fill(t, err);
}

uint16_t WriteText(TextRec& t, const PString& s) { return Put(t, s.View()); }

uint16_t WriteLnText(TextRec& t, const PString& s) {
  std::string line = s.Str();
  line += "\r\n";
  return Put(t, line);
}
