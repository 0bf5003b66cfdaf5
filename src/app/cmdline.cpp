#include "app/cmdline.h"

#include "app/browser.h"
#include "app/cleanup.h"
#include "app/identify.h"
#include "app/unpack.h"
#include "app/usagelog.h"
#include "app/viewercfg.h"
#include "door/colors.h"
#include "door/output.h"
#include "door/session.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "setup/startup.h"

std::string JoinedCommandLine;
PString ConfigFileName;
PString ViewFileName;
PString UnpackDirectory;
PString SavedDirectory;

namespace {

void Line(uint8_t colour, const char* text) {
  TextColor(colour);
  ConsoleWriteLn(text);
}

// Where the value of the switch that starts at index i (0-based) ends. A
// value that starts with "/" right after the switch letter is a host path
// and runs to the next blank; any other value ends at a blank or a "/".
size_t ValueEnd(const std::string& line, size_t valueStart) {
  size_t i = valueStart;
  bool hostPath = i < line.size() && line[i] == '/';
  while (i < line.size() && line[i] != ' ' && (hostPath || line[i] != '/')) i++;
  return i;
}

// Set when a parameter may have been cut on its way in: its value cannot be
// trusted to name what the board meant.
bool CommandLineCut = false;

// Room a directory must leave for "\" and a name of DOS's 8.3 form, or for
// "\" and the longest drop file name (DORINFO255.DEF).
constexpr int NameRoom = 13;
constexpr int DropNameRoom = 15;

[[noreturn]] void Refuse(const PString& line1, const PString& line2) {
  TwoToneBeep();
  ConsoleWriteLn(line1);
  if (!line2.Empty()) ConsoleWriteLn(line2);
  Halt(1);
}

// Every path the door builds must stay whole within 255 characters, so a
// name that cannot is refused before the door starts or touches a file.
void CheckPathRoom() {
  if (CommandLineCut) Refuse("ERROR: Command line parameter of 255 characters or more", PString());
  PString dir;
  if (DosGetCurDir(0, dir) != 0 || dir.Length() + 3 > 255)
    Refuse("ERROR: The current directory has no DOS path of 255 characters or less",
           "       Map a drive to it with ZIPGLASS_DRIVE_<letter> (Z: is the host root)");
  if (UnpackDirectory.Length() + NameRoom > 255)
    Refuse("ERROR: Directory to Un-Zip File longer than 242 characters", PString());
  for (int i = 1; i <= ParamCount(); i++) {
    PString p = ParamStr(i);
    if (p.Length() > 2 && p[0] == '/' && UpCaseChar(p[1]) == 'P' &&
        p.Length() - 2 + DropNameRoom > 255)
      Refuse("ERROR: Path to drop file longer than 240 characters", PString());
  }
}
}  // namespace

void CommandLineStartup() {
  // The board's host paths are joined whole, however long the line gets;
  // each value stays a PString, so only a single parameter is bounded.
  JoinedCommandLine.clear();
  CommandLineCut = false;
  for (int i = 1; i <= ParamCount(); i++) {
    PString p = ParamStr(i);
    JoinedCommandLine += p.Str() + " ";
    // A parameter of 255 characters may itself have been cut on the way in.
    if (p.Length() >= 255) CommandLineCut = true;
  }
  DirectVideo = !SwitchPresent("BIOS");
}

bool SwitchPresent(const PString& word) {
  PString w = UpCase(word);
  for (int i = 1; i <= ParamCount(); i++)
    if (UpCase(ParamStr(i)) == w) return true;
  return false;
}

PString SwitchValue(const PString& sw) {
  PString result;
  if (JoinedCommandLine.empty() || sw.Empty()) return result;
  std::string line = JoinedCommandLine, want = UpCase(sw).Str();
  for (char& c : line) c = UpCaseChar(c);
  // The first switch on the line that matches wins; the inside of a host
  // path is not searched, so /T/srv/files/x.ctl holds no /F switch.
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '/') {
      i++;
      continue;
    }
    if (line.compare(i, want.size(), want) == 0) {
      size_t start = i + want.size();
      if (start >= line.size()) return result;
      return PString(JoinedCommandLine.substr(start, ValueEnd(JoinedCommandLine, start) - start));
    }
    size_t end = ValueEnd(line, i + 2 <= line.size() ? i + 2 : line.size());
    i = end > i + 1 ? end : i + 1;
  }
  return result;
}

void ShowUsage() {
  ClrScr();
  ConsoleWriteLn();
  Line(14, "ZIPGLASS - Synchronet File View Utility.");
  Line(2, "V1.00: Feb 12, 1995.");
  Line(11, "Usage:  ZIPGLASS [Optional Parameters] [Required Parameters]");
  Line(11, "");
  Line(15, "[Required Parameters]");
  Line(7, "/F = Filename to View          - (i.e. /FEXAMPLE.ZIP)");
  Line(7, "/D = Work Directory            - (i.e. /DC:\\SBBS\\NODE1\\)");
  Line(7, "/T = Configuration File Name   - (i.e. /TZGLAS1.CTL)");
  Line(15, "");
  Line(15, "[Optional Parameters]");
  Line(7, "/E    - Use EMS for extra memory");
  Line(7, "/L    - Local mode");
  Line(7, "/Bxxx - Specify locked baud rate (i.e. /B38400)");
  Line(7, "/C    - Specify comport number.");
  Line(7, "/Nx   - Specify node number");
  Line(7, "/R    - Force RIP graphics");
  Line(7, "/Pyyy - Specify path to drop file (i.e. /Pc:\\bbs");
  TextColor(15);
  Halt(1);
}

void CheckRequiredSwitches() {
  const char* first;
  const char* example;
  const char* sw;
  if (ConfigFileName.Empty()) {
    first = "ERROR: Configuration File on Command line Not Present!";
    example = "       Example: /TZIPG1.CTL ";
    sw = "/T";
  } else if (UnpackDirectory.Empty()) {
    first = "ERROR: Directory to Un-Zip File Not Present or Wrong!";
    example = "       Example: /DC:\\SBBS\\NODE1 ";
    sw = "/D";
  } else {
    return;
  }
  ClrScr();
  TwoToneBeep();
  ConsoleWriteLn(first);
  ConsoleWriteLn(example);
  ConsoleWriteLn(PString("                  ^--- Notice No Space after the \"") + sw + "\"");
  TextColor(4);
  ConsoleWrite("Pausing 4-seconds ..");
  Delay(4000);
  ShowUsage();
}

void ViewerMain() {
  if (SwitchPresent("/H") || SwitchPresent("/HELP") || ParamCount() == 0) ShowUsage();
  ConfigFileName = SwitchValue("/T");
  ViewFileName = SwitchValue("/F");
  UnpackDirectory = SwitchValue("/D");
  CheckPathRoom();
  if (ViewFileName.Empty() || !DirEntryExists(ViewFileName)) {
    TwoToneBeep();
    ConsoleWriteLn("ERROR: File Does Not Exist ");
    Halt(1);
  }
  CheckRequiredSwitches();
  DoorStartup(ConfigFileName);
  ProgramName = "ZIPGLASS 1.0";
  WriteUsageLog();
  if (DoorSession.GraphicsMode == 5) {
    DoorSetColor(7, 0);
    DoorWriteLn("!|1K|w0000270O12|#|#|#");
  }
  DoorSetColor(15, 0);
  DoorClrScr(1);
  DirectVideo = false;
  PString dir;
  DosGetCurDir(0, dir);
  SavedDirectory = PString(static_cast<char>('A' + DosGetDrive())) + ":\\" + dir;
  ReadViewerConfig();
  DoorSetColor(12, 0);
  if (!DoorSession.LocalMode) SendRemote(PString(AnsiEsc) + "[31;1;5m");
  DoorWriteLn("");
  DoorWriteLn("                           Standbye Un-Packing Files ..");
  if (!DoorSession.LocalMode) SendRemote(PString(AnsiEsc) + "[0m");
  DoorSetColor(2, 0);
  UnpackArchive();
  DoorClrScr(1);
  ListUnpackDirectory();
  CleanUnpackDirectory();
  DoorSetColor(7, 0);
  Window(1, 1, 80, 25);
  DoorClrScr(1);
  Halt(0);
}

void ResetCommandLine() {
  JoinedCommandLine.clear();
  ConfigFileName = ViewFileName = UnpackDirectory = SavedDirectory = PString();
  CommandLineCut = false;
}
