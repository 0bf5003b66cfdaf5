#include "setup/startup.h"

#include "comm/serial.h"
#include "door/colors.h"
#include "door/hotkeys.h"
#include "door/keywait.h"
#include "door/localansi.h"
#include "door/output.h"
#include "door/rip.h"
#include "door/session.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "setup/config.h"
#include "setup/dropfiles.h"

namespace {
void LocalScreenLayout() {
  DoorSession.ScreenRows = 25;
  Window(1, 1, 80, 25);
  ClrScr();
  Window(1, 1, 80, DoorSession.ScreenRows - 1);
}

PString CurrentDirectory() {
  PString dir;
  DosGetCurDir(0, dir);
  return PString(static_cast<char>('A' + DosGetDrive())) + ":\\" + dir;
}
}  // namespace

void DoorStartup(const PString& configFileName) {
  DoorSessionRecord& s = DoorSession;
  // 1-2
  s.StartDirectory = CurrentDirectory();
  LocalAnsiReset();
  // 3: kit defaults
  s.InactivityMinutes = 4;
  s.SavedVideoMode = BiosVideoMode();
  s.RemoteBacklog = PString();
  s.StackedCommands = PString();
  s.LocalAnsi = false;
  s.PortOpen = false;
  LocalScreenLayout();
  s.NodeNumber = 1;
  s.StatusFore = 7;
  s.StatusBack = 1;
  s.ForcedGraphics = 0;
  s.ComPort = 0;
  s.PushedBackKey = 0;
  // 4-7
  InstallDoorExitRoutine();
  s.StatusNeedsRedraw = true;
  InstallHotKeys();
  SerialGetPortDefaults(s.PortBase, s.PortIrq);
  // 8
  ReadDoorConfig(configFileName);
  // 9
  LocalScreenLayout();
  LocalTextColor(7);
  LocalTextBackground(0);
  s.DefaultFore = 7;
  s.DefaultBack = 0;
  // 10: hundredths are dropped
  uint8_t hour, minute, second, hundredths;
  DosGetTime(hour, minute, second, hundredths);
  s.StartHour = hour;
  s.StartMinute = minute;
  s.StartSecond = second;
  // 11-12
  ReadDropFile(s.BbsType);
  SerialSetPortTable(s.PortBase, s.PortIrq);
  // 13-14
  if (!s.LocalMode) {
    if (s.UseFossil)
      SerialSelectFossil();
    else
      SerialSelectInternal();
    // A caller who hangs up while the door waits to send ends the session
    // as every carrier loss does, so the node's INUSE.FLG goes too.
    SerialCarrierLost = CarrierLoss;
    DoorOpenPort();
    if (s.UseFossil && !SerialOpenOk) {
      ConsoleWriteLn();
      ConsoleWriteLn("Fossil was not initialized properly! You should change to INTERNAL");
      ConsoleWriteLn("communications routines.");
      Delay(1500);
    }
  }
  // 15-16
  if (s.ForcedGraphics == 4) s.GraphicsMode = 5;
  if (s.GraphicsMode != 5 && DetectRip()) s.GraphicsMode = 5;
  // 17: the DESQview answer decides whether its pause calls do anything
  Regs r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  Intr(0x21, r);
  if (r.al() == 0xFF && IdleMethod == IdleMethodKind::DesqviewPause)
    IdleMethod = IdleMethodKind::None;
  // 18-19
  s.CurrentFore = s.DefaultFore;
  s.CurrentBack = s.DefaultBack;
  if (s.GraphicsMode == 3) {
    DoorTextColor(s.StatusFore);
    DoorTextBackground(s.StatusBack);
  }
  // 20-22
  s.TimeLimitOn = true;
  s.TimeAdjust = 0;
  s.LastInput = PString();
  s.PendingInput = PString();
  s.TimeLimitMinimum = 1;
  SetCut(s.UserFirstName, UpCase(s.UserFirstName), 30);
  SetCut(s.UserLastName, UpCase(s.UserLastName), 30);
  if (s.NodeNumber == 0) s.NodeNumber = 1;
  // 23
  DoorOutputSetup();
}
