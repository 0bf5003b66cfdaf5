// Length-limited text of at most 255 characters: every join cuts at 255, and
// fields with a smaller capacity cut when stored (SetCut).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

struct PString {
  uint8_t len = 0;
  // Only the characters and the terminating zero after them are ever set or
  // copied: the door makes a text of every character it shows.
  char s[256];

  PString() { s[0] = 0; }
  PString(const PString& t) : len(t.len) { std::memcpy(s, t.s, t.len + 1u); }
  // memmove: a text assigned to itself stays as it is.
  PString& operator=(const PString& t) {  // NOLINT(bugprone-unhandled-self-assignment)
    len = t.len;
    std::memmove(s, t.s, t.len + 1u);
    return *this;
  }
  PString(const char* t) { Assign(std::string_view(t ? t : "")); }
  PString(std::string_view t) { Assign(t); }
  PString(const std::string& t) { Assign(std::string_view(t)); }
  PString(char c) {
    s[0] = c;
    len = 1;
    s[1] = 0;
  }

  // Out of line: GCC 12's dead-store elimination drops part of the copy when
  // this is inlined over the zeroed array with a literal (the tail of
  // "ZIPGLASS 1.0" came out as zero bytes).
  void Assign(std::string_view t);
  int Length() const { return len; }
  bool Empty() const { return len == 0; }
  std::string_view View() const { return std::string_view(s, len); }
  std::string Str() const { return std::string(s, len); }
  const char* CStr() const { return s; }
  char& operator[](int i) { return s[i]; }
  char operator[](int i) const { return s[i]; }
  char Last() const { return len ? s[len - 1] : '\0'; }

  PString& operator+=(std::string_view t) {
    size_t room = 255 - len;
    size_t n = t.size() < room ? t.size() : room;
    if (n) std::memcpy(s + len, t.data(), n);
    len = static_cast<uint8_t>(len + n);
    s[len] = 0;
    return *this;
  }
  PString& operator+=(const PString& t) { return *this += t.View(); }
  PString& operator+=(const char* t) { return *this += std::string_view(t); }
  PString& operator+=(char c) { return *this += std::string_view(&c, 1); }
  void Delete(int pos, int count);  // 0-based, clipped
  void Truncate(int n) {
    if (n < len) {
      len = static_cast<uint8_t>(n < 0 ? 0 : n);
      s[len] = 0;
    }
  }
};

inline PString operator+(PString a, const PString& b) { return a += b; }
inline PString operator+(PString a, const char* b) { return a += b; }
inline PString operator+(PString a, char b) { return a += b; }
inline PString operator+(const char* a, const PString& b) {
  PString r(a);
  return r += b;
}
inline bool operator==(const PString& a, const PString& b) { return a.View() == b.View(); }
inline bool operator==(const PString& a, const char* b) { return a.View() == std::string_view(b); }
inline bool operator!=(const PString& a, const PString& b) { return !(a == b); }
inline bool operator!=(const PString& a, const char* b) { return !(a == b); }

// Stores value cut to cap characters: the rule for fields smaller than 255.
inline void SetCut(PString& field, const PString& value, int cap) {
  field = value;
  field.Truncate(cap);
}

// Small text helpers shared by every layer (ASCII letters only are cased).
char UpCaseChar(char c);
PString UpCase(const PString& t);
// Whether a and b are the same text whatever the case of their letters.
bool SameNoCase(std::string_view a, std::string_view b);
int Pos(const PString& needle, const PString& hay);  // 1-based, 0 when absent
bool Contains(const PString& hay, const char* needle);
PString Copy(const PString& t, int index1, int count);  // 1-based like Pascal
PString LastChars(const PString& t, int n);
PString TrimBlanks(const PString& t);  // leading and trailing spaces
PString IntText(long n);
// Decimal, or hexadecimal with a leading "$"; ok is false (and the result 0)
// when the text is not a number.
long TextToNumber(const PString& t, bool* ok = nullptr);
