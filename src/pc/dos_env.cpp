// The environment and the program's command-line parameters.
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/hostif.h"

namespace {

std::vector<std::string> gEnv;     // NAME=value
std::vector<std::string> gParams;  // [0] is the program path

// Index of NAME= in the environment; -1 when absent.
int Find(std::string_view name, bool noCase) {
  for (size_t i = 0; i < gEnv.size(); i++) {
    std::string_view e = gEnv[i];
    size_t eq = e.find('=');
    if (eq == std::string_view::npos || eq != name.size()) continue;
    std::string_view n = e.substr(0, eq);
    if (noCase ? SameNoCase(n, name) : n == name) return static_cast<int>(i);
  }
  return -1;
}

// The view points into gEnv and lasts only until that changes; an index of -1 gives an empty view.
std::string_view ValueAt(int i) {
  if (i < 0) return {};
  const std::string& e = gEnv[static_cast<size_t>(i)];
  return std::string_view(e).substr(e.find('=') + 1);
}

}  // namespace

// The door's own view of a value is a DOS text, cut at 255 characters.
PString GetEnvNoCase(const PString& name) { return PString(ValueAt(Find(name.View(), true))); }
std::string GetEnvWhole(const PString& name, bool anyCase) {
  return std::string(ValueAt(Find(name.View(), anyCase)));
}

void SetEnv(const PString& name, const PString& value) {
  int i = Find(name.View(), false);
  // As SET NAME= does, an empty value takes the name away.
  if (value.Empty()) {
    if (i >= 0) gEnv.erase(gEnv.begin() + i);
    return;
  }
  std::string e = name.Str() + "=" + value.Str();
  if (i >= 0)
    gEnv[static_cast<size_t>(i)] = e;
  else
    gEnv.push_back(e);
}

const std::vector<std::string>& EnvStrings() { return gEnv; }

// The program path is not counted: three entries give 2.
int ParamCount() { return gParams.empty() ? 0 : static_cast<int>(gParams.size()) - 1; }

PString ParamStr(int index) {
  if (index == 0 && gParams.empty()) return PString(TheProcesses->ProgramPath());
  if (index < 0 || static_cast<size_t>(index) >= gParams.size()) return PString();
  return PString(gParams[static_cast<size_t>(index)]);
}

void SetParams(int argc, const char* const* argv) {
  gParams.clear();
  for (int i = 0; i < argc; i++) gParams.emplace_back(argv[i] ? argv[i] : "");
  if (gParams.empty()) gParams.push_back(TheProcesses->ProgramPath());
}

void DosEnvReset() {
  gEnv.clear();
  gParams.clear();
  for (std::string& e : TheProcesses->Environment()) {
    if (e.find('=') == std::string::npos || e.front() == '=') continue;
    gEnv.push_back(std::move(e));
  }
  if (Find("COMSPEC", false) < 0) {
    // The bundled command interpreter, installed beside the program.
    std::string exe = TheProcesses->ProgramPath();
    std::string dir = exe.substr(0, exe.find_last_of('/'));
    gEnv.push_back("COMSPEC=" + (dir.empty() ? std::string() : dir) + "/archivers/COMMAND.COM");
  }
}
