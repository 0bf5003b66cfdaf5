// The door kit's record of the current call: one instance for the whole run.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

struct DoorSessionRecord {
  // The caller and the board (drop file or local logon).
  PString UserFirstName;  // at most 30
  PString UserLastName;   // at most 30
  uint16_t SecurityLevel = 0;
  int16_t TimeLeft = 0;  // minutes
  int32_t BaudRate = 0;
  uint8_t ComPort = 0;
  uint8_t NodeNumber = 1;
  bool LocalMode = false;
  uint8_t GraphicsMode = 0;
  bool AnsiCapable = false;

  // Settings: configuration file and command line.
  uint8_t BbsType = 1;
  PString SysopFirstName;  // at most 30
  PString SysopLastName;   // at most 30
  PString BbsName;         // at most 70
  PString PauseCode;
  PString SerialMethod;
  bool StockMenu = true;
  bool LocalColor = true;
  bool StatusLineOn = true;
  uint8_t StatusFore = 7;
  uint8_t StatusBack = 1;
  uint16_t MaxTime = 999;
  bool UseFossil = false;
  bool FossilNoInit = false;
  int32_t LockedBaud = 0;
  uint16_t PortBase[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};  // 1..4
  uint8_t PortIrq[5] = {0, 4, 3, 4, 3};
  bool DorinfoColor1 = false;
  bool UseEms = false;
  PString DropFilePath;
  uint8_t ForcedGraphics = 0;

  // Kit state.
  PString StartDirectory;  // whole: a cut one names another directory
  uint16_t StartHour = 0, StartMinute = 0, StartSecond = 0;
  int16_t TimeAdjust = 0;
  uint8_t InactivityMinutes = 4;
  uint8_t ScreenRows = 25;
  uint16_t SavedVideoMode = 3;
  bool PortOpen = false;
  bool StatusNeedsRedraw = true;
  bool TimeLimitOn = true;
  uint8_t TimeLimitMinimum = 1;
  PString PendingInput;
  PString LastInput;
  uint8_t PushedBackKey = 0;
  PString StackedCommands;
  PString RemoteBacklog;
  bool LocalAnsi = false;
  uint8_t DefaultFore = 7, DefaultBack = 0;
  uint8_t CurrentFore = 7, CurrentBack = 0;
};

extern DoorSessionRecord DoorSession;

// Board types (the BBSTYPE keywords).
enum : uint8_t {
  BbsLocal = 1,
  BbsNone = 2,
  BbsQuick = 3,
  BbsPcb12 = 4,
  BbsWwiv = 5,
  BbsPcb15 = 6,
  BbsRbbs = 7,
  BbsPhoenix = 8,
  BbsCallinfo = 9,
  BbsPcb14 = 10,
  BbsDoorSys = 11,
  BbsSpitfire = 12,
  Bbs2am = 13,
  BbsTribbs = 14,
  BbsDoor32 = 15
};

void ResetDoorSession();
