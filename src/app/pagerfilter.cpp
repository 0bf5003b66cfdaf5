#include "app/pagerfilter.h"

namespace {
enum Mode : uint8_t { Text, Escape, Csi, CsiDropped, String, StringEscape };

constexpr char Esc = 0x1B, Bel = 0x07, Can = 0x18, Sub = 0x1A;
// Longer parameter lists than any screen uses are not held but dropped.
constexpr int HeldMax = 32;

bool IsStringIntroducer(char c) { return c == ']' || c == 'P' || c == '^' || c == '_' || c == 'X'; }
bool AsksForAnswer(char final) {
  return final == 'n' || final == 'c' || final == 't' || final == 'x';
}
bool IsCsiFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool IsCsiMiddle(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
}  // namespace

PString PagerFilter(PagerFilterState& st, char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  switch (st.mode) {
    case Escape:
      if (ch == '[') {
        st.held += ch;
        st.mode = Csi;
        return PString();
      }
      if (ch == Esc) {
        // A terminal drops the first ESC for the second; sent, it would
        // join whatever reaches the caller next (ESC ESC Z, ESC ESC ] ...).
        return PString();
      }
      // A terminal ignores DEL here and reads on, so ESC DEL Z is ESC Z.
      if (c == 0x7F) return PString();
      if (c < 0x20) {
        // Obeyed with the sequence still open (ESC CR ] is still a string),
        // unless it cancels the sequence.
        if (ch == Can || ch == Sub) st.mode = Text;
        return PString(ch);
      }
      st.mode = Text;
      if (IsStringIntroducer(ch)) {
        st.mode = String;
        return PString();
      }
      if (ch == 'Z') return PString();  // identify (DECID): answered as attributes are
      return PString(Esc) + ch;
    case Csi:
    case CsiDropped:
      if (IsCsiMiddle(c)) {
        if (st.mode == Csi && st.held.Length() < HeldMax) {
          st.held += ch;
        } else {
          st.mode = CsiDropped;
        }
        return PString();
      }
      if (IsCsiFinal(c)) {
        bool pass = st.mode == Csi && !AsksForAnswer(ch);
        st.mode = Text;
        return pass ? st.held + ch : PString();
      }
      if (c < 0x20 && ch != Esc && ch != Can && ch != Sub) {
        // A terminal obeys a control inside a sequence and reads on.
        return PString(ch);
      }
      // Anything else ends the sequence unfinished, as a terminal has it.
      st.mode = Text;
      return PagerFilter(st, ch);
    case String:
      if (ch == Esc) st.mode = StringEscape;
      if (ch == Bel) st.mode = Text;
      if (ch == '\r' || ch == '\n') {
        st.mode = Text;
        return PString(ch);
      }
      return PString();
    case StringEscape:
      if (ch == '\\') {
        st.mode = Text;
        return PString();
      }
      // ESC ended the string and starts what follows.
      st.mode = Text;
      PagerFilter(st, Esc);
      return PagerFilter(st, ch);
    default:
      if (ch == Esc) {
        st.mode = Escape;
        st.held = PString(Esc);
        return PString();
      }
      return PString(ch);
  }
}
