/*
 * Builds and edits length-counted texts of up to 255 characters, and turns them into numbers and
 * back. Assign and Delete change a text in place and restore the zero behind its new end; the free
 * functions leave their arguments alone and return results. Positions count from 0 in Delete but
 * from 1 in Pos and Copy.
 */
#include "pc/pstring.h"

#include <cstdio>

void PString::Assign(std::string_view t) {
  len = static_cast<uint8_t>(t.size() > 255 ? 255 : t.size());
  if (len) std::memcpy(s, t.data(), len);
  s[len] = 0;
}

void PString::Delete(int pos, int count) {
  if (pos < 0 || pos >= len || count <= 0) return;
  // Deleting 5 characters at 4 of "ABCDEF" is cut to 2, so the move below never reads past the
  // text.
  if (pos + count > len) count = len - pos;
  std::memmove(s + pos, s + pos + count, len - pos - count);
  len = static_cast<uint8_t>(len - count);
  s[len] = 0;
}

char UpCaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
  return true;
}

PString UpCase(const PString& t) {
  PString r = t;
  for (int i = 0; i < r.len; i++) r.s[i] = UpCaseChar(r.s[i]);
  return r;
}

int Pos(const PString& needle, const PString& hay) {
  // An empty needle counts as absent, so Contains says no for it.
  if (needle.Empty()) return 0;
  size_t p = hay.View().find(needle.View());
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

bool Contains(const PString& hay, const char* needle) { return Pos(PString(needle), hay) != 0; }

PString Copy(const PString& t, int index1, int count) {
  if (index1 < 1) index1 = 1;
  if (index1 > t.len || count <= 0) return PString();
  // From position 4 of "ABCDE" 5 - 4 + 1 = 2 characters remain, so a count of 9 gives "DE".
  int avail = t.len - index1 + 1;
  if (count > avail) count = avail;
  return PString(std::string_view(t.s + index1 - 1, count));
}

PString LastChars(const PString& t, int n) {
  if (n >= t.len) return t;
  if (n <= 0) return PString();
  return PString(std::string_view(t.s + t.len - n, n));
}

PString TrimBlanks(const PString& t) {
  std::string_view v = t.View();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return PString(v);
}

PString IntText(long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", n);
  return PString(buf);
}

long TextToNumber(const PString& t, bool* ok) {
  std::string_view v = t.View();
  bool good = false;
  long value = 0;
  bool neg = false;
  size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) {
    neg = v[i] == '-';
    i++;
  }
  if (i < v.size() && v[i] == '$') {
    i++;
    // A lone "$" has no digits and so is no number; the decimal branch treats a lone sign alike.
    good = i < v.size();
    for (; i < v.size(); i++) {
      char c = UpCaseChar(v[i]);
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) {
        good = false;
        break;
      }
      // Both branches keep the low 32 bits, and the sign is applied afterwards, so "-$10" gives
      // -16.
      value =
          static_cast<long>((static_cast<unsigned long>(value) << 4) | static_cast<unsigned>(d)) &
          0xFFFFFFFFL;
    }
  } else {
    good = i < v.size();
    for (; i < v.size(); i++) {
      if (v[i] < '0' || v[i] > '9') {
        good = false;
        break;
      }
      value = (value * 10 + (v[i] - '0')) & 0xFFFFFFFFL;
    }
  }
  if (!good) value = 0;
  if (neg) value = -value;
  if (ok) *ok = good;
  return value;
}
