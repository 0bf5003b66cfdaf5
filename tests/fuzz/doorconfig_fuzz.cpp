// The door's configuration file and its command-line switches. Input: the
// file's bytes, then after a NUL byte the command-line parameters, one a line.
#include <string>
#include <string_view>
#include <vector>

#include "door/session.h"
#include "harness.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "setup/config.h"

namespace {
// Every line the kit does not know reaches the application hook like this.
void CheckHookTexts() {
  FuzzCheck(ConfigKeyWord.Length() <= 80 && ConfigValueWord.Length() <= 80 &&
                ConfigValueRest.Length() <= 80,
            "hook texts within 80");
  FuzzCheck(!ConfigKeyWord.Empty() && UpperCase(ConfigKeyWord) && UpperCase(ConfigValueWord),
            "hook key and value word in upper case");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nul = in.find('\0');
  // Without a NUL, nul is npos and substr takes the whole input as the file, so the door gets no
  // switches.
  std::string_view file = in.substr(0, nul);
  // The program name fills slot 0, so the first fuzzed parameter lands at index 1, as on a real
  // command line.
  std::vector<std::string> params{"zipglass"};
  if (nul != std::string_view::npos) {
    std::string_view rest = in.substr(nul + 1);
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      params.emplace_back(rest.substr(0, end));
      // An empty line still counts as a parameter, but a final newline adds none: "/R\n\n/X\n"
      // gives "/R", "" and "/X".
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  // Pointers are taken only once params is complete, since a growing vector moves its strings and
  // would leave earlier pointers dangling; params must also outlive argv's use.
  std::vector<const char*> argv;
  for (auto& p : params) argv.push_back(p.c_str());

  FuzzReset();
  SetParams(static_cast<int>(argv.size()), argv.data());
  ConfigHook = CheckHookTexts;
  std::string path = ScratchFile("door.ctl", file);
  bool halted = RunUntilHalt([&] { ReadDoorConfig(PString(path)); });
  // A halt can come partway through the reading, so only the exit code is checked then and the
  // record's fields are not.
  if (halted) {
    FuzzCheck(ExitCode == 0, "an invalid parameter ends with code 0");
    return 0;
  }
  const DoorSessionRecord& s = DoorSession;
  FuzzCheck(s.BbsType >= 1 && s.BbsType <= 14 && s.BbsType != BbsNone, "a board type of the list");
  FuzzCheck(s.SysopFirstName.Length() <= 30 && s.SysopLastName.Length() <= 30,
            "sysop name within 30");
  FuzzCheck(s.BbsName.Length() <= 70 && s.PauseCode.Length() <= 80,
            "board name and pause code cut");
  FuzzCheck(s.SerialMethod == "/Ufos" || s.SerialMethod == "/Udir" || s.SerialMethod == "/UFas",
            "one of the three serial methods");
  // Empty() is tested first because an empty path would make the index -1.
  FuzzCheck(s.DropFilePath.Empty() || s.DropFilePath[s.DropFilePath.Length() - 1] == '\\',
            "a drop-file path ends in a backslash");
  FuzzCheck(s.ForcedGraphics == 0 || s.ForcedGraphics == 4, "forced graphics only by /R");
  return 0;
}
