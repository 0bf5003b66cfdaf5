/*
 * Turns the text of drop files and configuration lines into numbers and names, and reads drop
 * files by line number. Bad input is absorbed here: unreadable numbers become 0 and lines past the
 * end become empty text, so callers can parse each field without checking it first. Only a drop
 * file that cannot be opened is fatal, in ReadDropLines.
 */
#include "setup/dropfile_common.h"

#include "door/session.h"
#include "setup/fatal.h"

int32_t ReadNumber(const PString& text) {
  std::string_view v = text.View();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  bool neg = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    neg = v.front() == '-';
    v.remove_prefix(1);
  }
  if (!v.empty() && v.front() == '$') {
    v.remove_prefix(1);
    if (v.empty() || v.size() > 8) return 0;
    uint32_t value = 0;
    for (char c : v) {
      char u = UpCaseChar(c);
      int d = (u >= '0' && u <= '9') ? u - '0' : (u >= 'A' && u <= 'F') ? u - 'A' + 10 : -1;
      if (d < 0) return 0;
      // "$3F8" builds up as 3, 63, 1016.
      value = (value << 4) | static_cast<uint32_t>(d);
    }
    // Eight hex digits are a 32-bit pattern, as a signed long reads it.
    int32_t n = static_cast<int32_t>(value);
    // Negating the unsigned value avoids signed overflow for "-$80000000".
    return neg ? static_cast<int32_t>(0u - value) : n;
  }
  if (v.empty()) return 0;
  int64_t value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Stopping here keeps a long digit string from overflowing value. The limit is one above
    // INT32_MAX so that "-2147483648" passes; the same digits without a minus fail the range check
    // below.
    if (value > 2147483648LL) return 0;
  }
  if (neg) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

int16_t ClampToInt16(int32_t n) {
  if (n > INT16_MAX) return INT16_MAX;
  if (n < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(n);
}

uint16_t ClampToWord(int32_t n) {
  if (n < 0) return 0;
  if (n > UINT16_MAX) return UINT16_MAX;
  return static_cast<uint16_t>(n);
}

void SplitName(const PString& line, PString& first, PString& last, bool nulIsSpace, int limit) {
  // The parts are built apart from the outputs, so line may be the same string as first or last.
  PString f, l;
  int n = line.Length() < limit ? line.Length() : limit;
  bool inFirst = true;
  for (int i = 0; i < n; i++) {
    char c = line[i];
    bool blank = c == ' ' || (nulIsSpace && c == '\0');
    if (inFirst) {
      if (blank)
        inFirst = false;
      else
        f += c;
    } else if (!blank) {
      l += c;
    }
  }
  SetCut(first, f, 30);
  SetCut(last, l, 30);
}

PString DropFileName(const char* name) { return DoorSession.DropFilePath + name; }

bool DropTextOpen(DropText& d, const PString& path) {
  AssignText(d.file, path);
  d.open = ResetText(d.file) == 0;
  return d.open;
}

PString DropTextLine(DropText& d) {
  PString line;
  if (!d.open || EofText(d.file) || ReadLnText(d.file, line) != 0) return PString();
  return line;
}

void DropTextClose(DropText& d) {
  if (d.open) CloseText(d.file);
  d.open = false;
}

void ReadDropLines(const char* name, const PString& message, PString* lines, int count) {
  DropText d;
  if (!DropTextOpen(d, DropFileName(name))) FatalSetupError(message, 0);
  // Entry 0 is left alone so that indexes match the line numbers of the format; the caller's array
  // needs count + 1 entries.
  for (int i = 1; i <= count; i++) lines[i] = DropTextLine(d);
  DropTextClose(d);
}

// With "COM2:" and position 4 this gives 2; a character that is not a digit gives 0.
int32_t DigitAt(const PString& line, int position) { return ReadNumber(Copy(line, position, 1)); }
