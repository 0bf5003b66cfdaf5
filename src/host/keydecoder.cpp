#include "host/keydecoder.h"

#include <string_view>

#include "host/cp437.h"

namespace {

// Scan codes of the PC keyboard for the letters a..z.
constexpr uint8_t LetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

uint8_t LetterScan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return LetterScans[c - 'a'];
  if (c >= 'A' && c <= 'Z') return LetterScans[c - 'A'];
  return 0;
}

// The key a plain byte is on a US keyboard.
PcKey AsciiKey(uint8_t b) {
  switch (b) {
    case 8:
    case 127:
      return {8, 14};
    case 9:
      return {9, 15};
    case 10:
    case 13:
      return {13, 28};
    case 27:
      return {27, 1};
    case 0:
      return {0, 3};
    case 28:
      return {28, 43};
    case 29:
      return {29, 27};
    case 30:
      return {30, 7};
    case 31:
      return {31, 12};
    case ' ':
      return {b, 57};
    default:
      break;
  }
  if (b < 27) return {b, LetterScans[b - 1]};
  if (LetterScan(b)) return {b, LetterScan(b)};
  if (b >= '1' && b <= '9') return {b, static_cast<uint8_t>(b - '1' + 2)};
  static constexpr struct {
    char ch;
    uint8_t scan;
  } Others[] = {{'0', 11},  {')', 11}, {'!', 2},  {'@', 3},  {'#', 4},   {'$', 5},  {'%', 6},
                {'^', 7},   {'&', 8},  {'*', 9},  {'(', 10}, {'-', 12},  {'_', 12}, {'=', 13},
                {'+', 13},  {'[', 26}, {'{', 26}, {']', 27}, {'}', 27},  {';', 39}, {':', 39},
                {'\'', 40}, {'"', 40}, {'`', 41}, {'~', 41}, {'\\', 43}, {'|', 43}, {',', 51},
                {'<', 51},  {'.', 52}, {'>', 52}, {'/', 53}, {'?', 53}};
  for (auto& o : Others)
    if (o.ch == static_cast<char>(b)) return {b, o.scan};
  return {b, 0};
}

enum Ext { Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del, BackTab, F1 };  // F2.. follow

uint8_t ExtScan(int key, int mod) {
  // mod: xterm modifier parameter minus one (bit 0 Shift, 1 Alt, 2 Ctrl)
  static constexpr uint8_t Plain[10] = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83};
  static constexpr uint8_t Ctrl[10] = {141, 145, 115, 116, 119, 117, 132, 118, 146, 147};
  static constexpr uint8_t Alt[10] = {152, 160, 155, 157, 151, 159, 153, 161, 162, 163};
  bool ctrl = mod & 4, alt = mod & 2, shift = mod & 1;
  if (key == BackTab) return 15;
  if (key < BackTab) return ctrl ? Ctrl[key] : alt ? Alt[key] : Plain[key];
  int n = key - F1;  // 0..11
  if (n < 10) return static_cast<uint8_t>((ctrl ? 94 : alt ? 104 : shift ? 84 : 59) + n);
  return static_cast<uint8_t>((ctrl ? 137 : alt ? 139 : shift ? 135 : 133) + (n - 10));
}

// The sequences terminals send for keys, written after their ESC with the
// numbers that carry modifiers left out ("[1;5A" is looked up as "[A",
// "[5;5~" as "[5~"). A key is an extended key (Ext) or a plain character.
struct Sequence {
  std::string_view text;
  int ext;  // -1: the key is the character ascii
  char ascii = 0;
};
constexpr Sequence Sequences[] = {
    // xterm, VT220 and their kin, in normal and application cursor mode
    {"[A", Up},
    {"[B", Down},
    {"[C", Right},
    {"[D", Left},
    {"[H", Home},
    {"[F", End},
    {"[P", F1},
    {"[Q", F1 + 1},
    {"[R", F1 + 2},
    {"[S", F1 + 3},
    {"[Z", BackTab},
    {"OA", Up},
    {"OB", Down},
    {"OC", Right},
    {"OD", Left},
    {"OH", Home},
    {"OF", End},
    {"OP", F1},
    {"OQ", F1 + 1},
    {"OR", F1 + 2},
    {"OS", F1 + 3},
    {"[1~", Home},
    {"[2~", Ins},
    {"[3~", Del},
    {"[4~", End},
    {"[5~", PgUp},
    {"[6~", PgDn},
    {"[7~", Home},
    {"[8~", End},
    {"[11~", F1},
    {"[12~", F1 + 1},
    {"[13~", F1 + 2},
    {"[14~", F1 + 3},
    {"[15~", F1 + 4},
    {"[17~", F1 + 5},
    {"[18~", F1 + 6},
    {"[19~", F1 + 7},
    {"[20~", F1 + 8},
    {"[21~", F1 + 9},
    {"[23~", F1 + 10},
    {"[24~", F1 + 11},
    // the Linux console's F1..F5
    {"[[A", F1},
    {"[[B", F1 + 1},
    {"[[C", F1 + 2},
    {"[[D", F1 + 3},
    {"[[E", F1 + 4},
    // the keypad in application mode
    {"OM", -1, 13},
    {"Op", -1, '0'},
    {"Oq", -1, '1'},
    {"Or", -1, '2'},
    {"Os", -1, '3'},
    {"Ot", -1, '4'},
    {"Ou", -1, '5'},
    {"Ov", -1, '6'},
    {"Ow", -1, '7'},
    {"Ox", -1, '8'},
    {"Oy", -1, '9'},
    {"Oj", -1, '*'},
    {"Ok", -1, '+'},
    {"Ol", -1, ','},
    {"Om", -1, '-'},
    {"On", -1, '.'},
    {"Oo", -1, '/'},
    {"OX", -1, '='},
};

// The key of a sequence; an unknown one is dropped.
void PushSequence(std::string_view text, int mod, std::vector<PcKey>& out) {
  for (const Sequence& q : Sequences)
    if (q.text == text) {
      out.push_back(q.ext >= 0 ? PcKey{0, ExtScan(q.ext, mod)}
                               : AsciiKey(static_cast<uint8_t>(q.ascii)));
      return;
    }
}

constexpr size_t MaxSequence = 32;
// Numbers in a sequence stop growing here: no key has a larger one.
constexpr int MaxParam = 10000;

// The xterm modifier of a parameter (1 none, 2 Shift, 3 Alt, 5 Ctrl ...),
// as bits: 0 Shift, 1 Alt, 2 Ctrl.
int Modifier(int param) { return param > 1 ? param - 1 : 0; }

// ESC at s[i]: a key sequence, Alt with a key, or the Esc key itself.
// Returns the bytes used; 0 when more bytes may still come.
size_t ParseEscape(std::string_view s, size_t i, bool timedOut, std::vector<PcKey>& out) {
  auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  size_t n = s.size();
  if (i + 1 >= n) {
    if (!timedOut) return 0;
    out.push_back({27, 1});
    return 1;
  }
  uint8_t c = at(i + 1);
  if (c == '[' && i + 2 < n && at(i + 2) == '[') {  // ESC [ [ and one letter
    if (i + 3 >= n) return timedOut ? 3 : 0;
    PushSequence(s.substr(i + 1, 3), 0, out);
    return 4;
  }
  if (c == '[') {  // CSI: parameter bytes, then a final byte
    size_t j = i + 2;
    while (j < n && at(j) >= 0x20 && at(j) <= 0x3F && j - i < MaxSequence) j++;
    if (j - i >= MaxSequence) return j - i;  // garbage: dropped
    if (j >= n) return timedOut ? j - i : 0;
    uint8_t f = at(j);
    size_t used = j + 1 - i;
    if (f < 0x40 || f > 0x7E) return used - 1;  // broken sequence: drop what came before
    std::string_view params = s.substr(i + 2, j - i - 2);
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return used;  // private
    int p[2] = {0, 0};
    int np = 0;
    for (char ch : params) {
      if (ch == ';') {
        if (++np >= 2) break;
      } else if (ch >= '0' && ch <= '9' && p[np] < MaxParam) {
        p[np] = p[np] * 10 + (ch - '0');
      }
    }
    int mod = Modifier(p[1]);
    std::string text = "[";
    if (f == '~' || f == '^') {  // rxvt marks Ctrl with ^
      text += std::to_string(p[0]) + '~';
      if (f == '^') mod |= 4;
    } else {
      text += static_cast<char>(f);
    }
    PushSequence(text, mod, out);
    return used;
  }
  if (c == 'O') {  // SS3: an optional modifier, then a final byte
    size_t j = i + 2;
    while (j < n && at(j) >= '0' && at(j) <= '9' && j - i < MaxSequence) j++;
    if (j >= n) {
      if (!timedOut) return 0;
      if (j > i + 2) return j - i;
      out.push_back({0, LetterScan('O')});  // Alt+O
      return 2;
    }
    int mod = 0;
    for (size_t k = i + 2; k < j && mod < MaxParam; k++) mod = mod * 10 + (at(k) - '0');
    const char text[] = {'O', static_cast<char>(at(j))};
    PushSequence(std::string_view(text, 2), Modifier(mod), out);
    return j + 1 - i;
  }
  if (LetterScan(c)) {
    out.push_back({0, LetterScan(c)});  // Alt+letter
    return 2;
  }
  if (c >= '0' && c <= '9') {
    out.push_back({0, static_cast<uint8_t>(c == '0' ? 129 : 120 + (c - '1'))});  // Alt+digit
    return 2;
  }
  out.push_back({27, 1});  // Esc, then the next byte on its own
  return 1;
}

// A UTF-8 character at s[i] as its code page 437 key. Returns the bytes
// used; 0 when more bytes may still come.
size_t ParseUtf8(std::string_view s, size_t i, bool timedOut, std::vector<PcKey>& out) {
  auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  size_t n = s.size();
  uint8_t b = at(i);
  size_t len = b >= 0xC2 && b <= 0xDF   ? 2
               : b >= 0xE0 && b <= 0xEF ? 3
               : b >= 0xF0 && b <= 0xF4 ? 4
                                        : 0;
  bool whole = i + len <= n;
  uint32_t cp = b & (0x7F >> len);
  for (size_t k = 1; k < len && i + k < n; k++) {
    if ((at(i + k) & 0xC0) != 0x80) len = 0;  // not UTF-8
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  if (len == 0 || (!whole && timedOut)) {  // taken as a code page byte
    out.push_back({b, 0});
    return 1;
  }
  if (!whole) return 0;
  int code = UnicodeToCp437(cp);
  if (code > 0) out.push_back({static_cast<uint8_t>(code), 0});
  return len;  // a character the code page lacks is dropped
}

// One key or sequence at s[i]; the bytes used, 0 when it is not complete yet.
size_t ParseOne(std::string_view s, size_t i, bool timedOut, std::vector<PcKey>& out) {
  uint8_t b = static_cast<uint8_t>(s[i]);
  if (b == 0x1B) return ParseEscape(s, i, timedOut, out);
  if (b >= 0x80) return ParseUtf8(s, i, timedOut, out);
  out.push_back(AsciiKey(b));
  return 1;
}

}  // namespace

void KeyDecoder::Decode(bool timedOut, std::vector<PcKey>& out) {
  size_t i = 0;
  while (i < held_.size()) {
    size_t used = ParseOne(held_, i, timedOut, out);
    if (used == 0) break;
    i += used;
  }
  held_.erase(0, i);
}

void KeyDecoder::Feed(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<PcKey>& out) {
  if (!held_.empty() && nowMs - heldSince_ >= EscTimeoutMs) Decode(true, out);
  held_.append(reinterpret_cast<const char*>(data), n);
  heldSince_ = nowMs;
  Decode(false, out);
}

void KeyDecoder::Tick(uint64_t nowMs, std::vector<PcKey>& out) {
  if (!held_.empty() && nowMs - heldSince_ >= EscTimeoutMs) Decode(true, out);
}
