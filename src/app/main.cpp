#include "app/cmdline.h"
#include "app/identify.h"
#include "app/machine.h"
#include "comm/serial.h"
#include "door/localvideo.h"
#include "dos/swap.h"
#include "host/linuxhost.h"
#include "pc/cpu.h"
#include "pc/dos.h"

int main(int argc, char** argv) {
  if (!InstallLinuxHost()) return 1;
  PcReset();
  SetParams(argc, argv);
  // Start-up of the modules, in their fixed order.
  ResetSerial();
  LocalVideoStartup();
  InstallSwapExitHandler();
  CommandLineStartup();
  IdentifyStartupReport();
  // The machine is set up to the configuration before the door runs.
  SetUpMachine(SwitchValue("/T"));
  ViewerMain();
}
