/*
 * Fills DoorSession from three sources, each able to override the one before: built-in defaults,
 * the statements of a configuration file, and the command-line switches. ReadDoorConfig drives
 * this: a line in which ConfigWordCount finds a word goes to ApplyLine, which splits it with
 * ConfigWord and ConfigRest and stores the setting its first word selects. Unknown keywords are
 * handed to ConfigHook through three globals, so a hook must be installed before ReadDoorConfig
 * runs. A bad BBSTYPE or STATUS value closes the file and ends the program.
 */
#include "setup/config.h"

#include "door/session.h"
#include "pc/dos.h"
#include "pc/textfile.h"
#include "setup/dropfile_common.h"
#include "setup/fatal.h"

// While this is null, unknown keywords are passed over without an error. ReadDoorConfig leaves the
// hook in place; ResetDoorConfig clears it.
ConfigHookProc ConfigHook = nullptr;
// These three hold the latest unknown statement and are overwritten by the next one, so a hook has
// to copy what it wants to keep.
PString ConfigKeyWord;
PString ConfigValueWord;
PString ConfigValueRest;

namespace {

constexpr int WordMax = 80;

std::string_view SkipSpaces(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

std::string_view SkipWord(std::string_view v) {
  while (!v.empty() && v.front() != ' ') v.remove_prefix(1);
  return v;
}

// The file is closed first because FatalSetupError does not come back.
[[noreturn]] void InvalidParameter(TextRec& f) {
  CloseText(f);
  FatalSetupError("Invalid parameter", 0);
}

// SERIAL's value words and the texts they store.
void SetSerialMethod(const PString& value) {
  // A word outside these three leaves the method as it was, unlike BBSTYPE, where an unknown word
  // is an error.
  if (value == "/UFOS")
    DoorSession.SerialMethod = "/Ufos";
  else if (value == "/UDIR")
    DoorSession.SerialMethod = "/Udir";
  else if (value == "/UFAS")
    DoorSession.SerialMethod = "/UFas";
}

// BBSTYPE's keywords; 0 for a word that names no board type.
uint8_t BoardType(const PString& value) {
  static const struct {
    const char* word;
    uint8_t type;
  } types[] = {{"LOCAL", BbsLocal},     {"QUICK", BbsQuick},       {"PCB12", BbsPcb12},
               {"WWIV", BbsWwiv},       {"PCB15", BbsPcb15},       {"RBBS", BbsRbbs},
               {"PHOENIX", BbsPhoenix}, {"CALLINFO", BbsCallinfo}, {"PCB14", BbsPcb14},
               {"WC30", BbsDoorSys},    {"DOORSYS", BbsDoorSys},   {"SPITFIRE", BbsSpitfire},
               {"2AM", Bbs2am},         {"TRIBBS", BbsTribbs},     {"DOOR32", BbsDoor32}};
  for (const auto& t : types)
    if (value == t.word) return t.type;
  return 0;
}

// One statement of the file; false when it holds an invalid parameter.
bool ApplyLine(const PString& line) {
  DoorSessionRecord& s = DoorSession;
  PString key = ConfigWord(line, 1);
  PString value = ConfigWord(line, 2);
  // The rest keeps its case and inner spaces, which names need: "BBSNAME The Old Mill" gives the
  // value "THE" but the rest "The Old Mill".
  PString rest = ConfigRest(line);
  if (key == "CUSTOMMENU") {
    s.StockMenu = false;
  } else if (key == "SERIAL") {
    SetSerialMethod(value);
  } else if (key == "COLOR") {
    s.LocalColor = true;
  } else if (key == "MONO") {
    s.LocalColor = false;
  } else if (key == "SYSOPFIRST") {
    SetCut(s.SysopFirstName, rest, 30);
  } else if (key == "SYSOPLAST") {
    SetCut(s.SysopLastName, rest, 30);
  } else if (key == "BBSNAME") {
    SetCut(s.BbsName, rest, 70);
  } else if (key == "PAUSECODE") {
    s.PauseCode = rest;
  } else if (key == "BBSTYPE") {
    uint8_t type = BoardType(value);
    if (type == 0) return false;
    s.BbsType = type;
  } else if (key == "STATUS") {
    if (value == "ON")
      s.StatusLineOn = true;
    else if (value == "OFF")
      s.StatusLineOn = false;
    else
      return false;
  } else if (key == "MAXTIME") {
    // Text that ReadNumber cannot read stores 0 here; it does not keep the default of 999.
    s.MaxTime = static_cast<uint16_t>(ReadNumber(value));
  } else if (key == "FOSSIL") {
    s.UseFossil = true;
  } else if (key == "XFOSSIL") {
    s.UseFossil = true;
    s.FossilNoInit = true;
  } else if (key == "STATFORE") {
    s.StatusFore = static_cast<uint8_t>(ReadNumber(value));
  } else if (key == "STATBACK") {
    s.StatusBack = static_cast<uint8_t>(ReadNumber(value));
  } else if (key == "COLOR1") {
    s.DorinfoColor1 = true;
  } else if (key == "COMPORT") {
    s.ComPort = static_cast<uint8_t>(ReadNumber(value));
  } else if (key == "LOCKBAUD") {
    s.LockedBaud = ReadNumber(value);
  } else if (key == "PORT1" || key == "PORT2" || key == "PORT3" || key == "PORT4") {
    // "PORT3" has '3' at index 4, so n is 3. The address is taken as hexadecimal without a prefix:
    // "3F8" becomes "$3F8", which is 1016. The IRQ in word 3 is read as decimal.
    int n = key[4] - '0';
    s.PortBase[n] = static_cast<uint16_t>(ReadNumber("$" + value));
    s.PortIrq[n] = static_cast<uint8_t>(ReadNumber(ConfigWord(line, 3)));
  } else {
    ConfigKeyWord = key;
    ConfigValueWord = value;
    ConfigValueRest = rest;
    if (ConfigHook) ConfigHook();
  }
  return true;
}

void ApplySwitches() {
  DoorSessionRecord& s = DoorSession;
  s.DropFilePath = PString();
  bool local = false;
  for (int i = 1; i <= ParamCount(); i++) {
    PString p = UpCase(ParamStr(i));
    if (p.Length() < 2 || p[0] != '/') continue;
    // Copy counts from 1 and indexing from 0, so position 3 is the character after the switch
    // letter: "/C2" gives "2".
    PString value = Copy(p, 3, 255);
    switch (p[1]) {
      case 'B':
        s.LockedBaud = ReadNumber(value);
        break;
      case 'C':
        s.ComPort = static_cast<uint8_t>(ReadNumber(value));
        break;
      case 'E':
        s.UseEms = true;
        break;
      case 'L':
        local = true;
        break;
      case 'N':
        s.NodeNumber = static_cast<uint8_t>(ReadNumber(value));
        break;
      case 'P':
        s.DropFilePath = value;
        // DropFileName joins path and file name with nothing between them, so the path must end in
        // a backslash: "/PC:\BBS" is stored as "C:\BBS\".
        if (s.DropFilePath.Last() != '\\') s.DropFilePath += '\\';
        break;
      case 'R':
        s.ForcedGraphics = 4;
        break;
      default:
        break;
    }
  }
  // /L wins over the file's BBSTYPE, wherever it stands among the switches.
  if (local) s.BbsType = BbsLocal;
}

}  // namespace

PString ConfigWord(const PString& line, int n) {
  std::string_view v = SkipSpaces(line.View());
  for (int i = 1; i < n; i++) v = SkipSpaces(SkipWord(v));
  // The word's length is what SkipWord removes: for "3F8 4" that is 5 - 2 = 3 characters. Past the
  // last word the view is empty, and so is the result.
  PString word(v.substr(0, v.size() - SkipWord(v).size()));
  word.Truncate(WordMax);
  return UpCase(word);
}

PString ConfigRest(const PString& line) {
  PString rest(SkipSpaces(SkipWord(SkipSpaces(line.View()))));
  rest = TrimBlanks(rest);
  rest.Truncate(WordMax);
  return rest;
}

int ConfigWordCount(const PString& line) {
  if (line.Empty() || line[0] == ';' || (line.Length() > 1 && line[1] == ';')) return 0;
  int count = 0;
  for (int n = 1; n <= 3; n++)
    if (!ConfigWord(line, n).Empty()) count++;
  return count;
}

void ReadDoorConfig(const PString& fileName) {
  DoorSessionRecord& s = DoorSession;
  s.MaxTime = 999;
  s.StockMenu = true;
  s.SerialMethod = "/Ufos";
  s.LocalColor = true;
  s.SysopFirstName = "KELD";
  s.SysopLastName = "MORVIT";
  s.BbsName = "The Valdrook BBS";
  s.PauseCode = "@PAUSE@";
  s.BbsType = BbsLocal;
  s.StatusLineOn = true;
  s.DorinfoColor1 = false;
  s.UseEms = false;
  s.UseFossil = false;
  s.LockedBaud = 0;

  TextRec f;
  AssignText(f, fileName);
  if (ResetText(f) != 0) {
    // The fallback has a fixed name and no path; if it fails too, the message still names the file
    // that was asked for.
    AssignText(f, "exdx.ctl");
    if (ResetText(f) != 0)
      FatalSetupError("Configuration file, " + fileName + ", is missing!", MissingConfigExitCode);
  }
  while (!EofText(f)) {
    PString line;
    // A read error ends the loop like the end of the file: statements already applied stay, and
    // the switches still follow.
    if (ReadLnText(f, line) != 0) break;
    if (ConfigWordCount(line) < 1) continue;
    if (!ApplyLine(line)) InvalidParameter(f);
  }
  CloseText(f);
  ApplySwitches();
}

void ResetDoorConfig() {
  ConfigHook = nullptr;
  ConfigKeyWord = ConfigValueWord = ConfigValueRest = PString();
}
