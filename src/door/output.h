// Door text and key operations: every line the door shows and every key it
// reads passes through here, to and from both sides.
#pragma once
#include <cstdint>
#include <type_traits>

#include "comm/serial.h"
#include "door/localansi.h"
#include "door/session.h"
#include "pc/crt.h"
#include "pc/pstring.h"
#include "pc/textfile.h"

constexpr char AnsiEsc = 27;  // starts every ANSI sequence

enum class IdleMethodKind : uint8_t { None, DesqviewPause, ReleaseTimeSlice };

extern bool LastKeyRemote;
extern uint8_t LocalFore;
extern uint8_t LocalBack;
extern IdleMethodKind IdleMethod;
extern PString ProgramName;  // at most 60
extern TextRec DoorOutput;

void SendRemote(const PString& s);
void DoorWrite(const PString& s);
// DoorWrite of a one-character text, inline for a pager's every character.
inline void DoorWriteChar(char c);
void DoorWriteLn(const PString& s);
inline void DoorWriteLn() { DoorWriteLn(PString()); }
void DoorClrScr(uint8_t alsoLocal);
void DoorClrEol();
void DoorGotoXY(uint8_t x, uint8_t y);
void LocalTextColor(uint8_t c);
void LocalTextBackground(uint8_t c);
// Asked between any two characters a pager sends, and mostly answered no.
inline bool DoorKeyPressed();
bool TakeRemoteChar(char& ch);
PString NumberText(int16_t n);
void DoorOpenPort();
void DoorClosePort();
void GiveTime();

// The multitasker detection, once at program start.
void DetectMultitasker();
// Sets up DoorOutput and opens it for writing.
void DoorOutputSetup();
void ResetDoorOutput();

// The caller's byte read off the line ahead of the key it is, -1 when none:
// a key test takes the bytes a key read would drop (the LF after a CR).
extern int CallerHeldByte;
bool HoldCallerByte();  // reads on until a key is held; false when none came

// Where the door's text goes besides the local screen and where a key test
// looks besides the keyboard: a caller behind one of the drivers, or no one.
// A loop that neither ends the session's mode nor picks another driver may
// ask once and pass it to the forms below.
enum class DoorRoute : uint8_t { LocalOnly, Fossil, Internal };
inline DoorRoute DoorRouteNow() {
  if (DoorSession.LocalMode) return DoorRoute::LocalOnly;
  return SerialDriver == SerialDriverKind::Fossil ? DoorRoute::Fossil : DoorRoute::Internal;
}

template <DoorRoute R>
inline bool DoorKeyPressedVia() {
  if constexpr (R != DoorRoute::LocalOnly) {
    if (CallerHeldByte >= 0) return true;
    if (SerialCharReady() && HoldCallerByte()) return true;
  }
  return KeyPressed() || !DoorSession.PendingInput.Empty();
}

// Nothing typed ahead, no caller's byte held, no extended key half read:
// what only a key read changes.
inline bool DoorKeysQuiet() {
  return DoorSession.PendingInput.Empty() && CallerHeldByte < 0 && CrtPendingScan == 0;
}
// DoorKeyPressed in a loop entered while DoorKeysQuiet that ends at the
// first key, and writes a character after every test that finds none: the
// test need not look at what was quiet, nor count toward the idle wait,
// which the write starts again.
template <DoorRoute R>
inline bool DoorKeyPressedBeforeWriteVia() {
  if constexpr (R != DoorRoute::LocalOnly)
    if (SerialCharReady() && HoldCallerByte()) return true;
  return KeyboardHasKey();
}

// DoorWrite of a character the local side shows as it is, LocalAnsi or
// not: text or a line end while the local ANSI interpreter is outside any
// sequence, and the console writes its cells itself (ConsoleWritesCells).
// A loop that knows as much, and changes neither, skips those tests; Text:
// the loop knows c is no control (20h or above).
template <DoorRoute R, bool Text = false>
inline void DoorWriteShownCharVia(char c) {
  if constexpr (R != DoorRoute::LocalOnly) SerialSend(c);
  ConsoleWriteCharAs<true, true, Text>(static_cast<uint8_t>(c));
}

void DoorWriteCharInterpreted(char c);  // a character the local ANSI interpreter acts on
template <DoorRoute R>
inline void DoorWriteCharVia(char c) {
  if constexpr (R != DoorRoute::LocalOnly) SerialSend(c);
  uint8_t ch = static_cast<uint8_t>(c);
  // Text and its line ends, the bulk: both sides show them alike.
  if (!LocalAnsiActsOn(ch) || !DoorSession.LocalAnsi) [[likely]]
    return ConsoleWriteMirroredChar(ch);
  DoorWriteCharInterpreted(c);
}

// Runs f with the route as it is now, a constant f's forms take.
template <class F>
inline decltype(auto) OnDoorRoute(F f) {
  using Local = std::integral_constant<DoorRoute, DoorRoute::LocalOnly>;
  using Fossil = std::integral_constant<DoorRoute, DoorRoute::Fossil>;
  using Internal = std::integral_constant<DoorRoute, DoorRoute::Internal>;
  switch (DoorRouteNow()) {
    case DoorRoute::LocalOnly:
      return f(Local());
    case DoorRoute::Fossil:
      return f(Fossil());
    case DoorRoute::Internal:
      break;
  }
  return f(Internal());
}

inline bool DoorKeyPressed() {
  return OnDoorRoute([](auto route) { return DoorKeyPressedVia<route()>(); });
}
inline void DoorWriteChar(char c) {
  OnDoorRoute([c](auto route) { DoorWriteCharVia<route()>(c); });
}
