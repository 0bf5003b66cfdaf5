#include "harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "pc/cpu.h"
#include "pc/hostif.h"

ScriptedCallerLine* CallerLine = nullptr;

namespace {
struct Halted {};

// Instead of ending the process, unwind to RunUntilHalt.
void ThrowHalted() { throw Halted{}; }

HostLine* CallerLineFactory(int) { return CallerLine; }
}  // namespace

const std::string& ScratchDir() {
  // MakeTempDir removes it again when the process ends.
  static const std::string dir = [] {
    std::string d = MakeTempDir();
    if (d.empty()) FuzzFail("cannot make a scratch directory");
    return d;
  }();
  return dir;
}

std::string ScratchFile(const std::string& name, std::string_view bytes) {
  std::string path = ScratchDir() + "/" + name;
  WriteFile(path, std::string(bytes));
  return path;
}

void FuzzReset() {
  if (chdir(ScratchDir().c_str()) != 0) FuzzFail("cannot enter the scratch directory");
  // Files of the previous input must not answer for this one.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(ScratchDir(), ec))
    std::filesystem::remove_all(e.path(), ec);
  ResetTestPc();
  // At the bottom of the exit chain, so handlers the door installs still run.
  ExitProc = ThrowHalted;
}

bool RunUntilHalt(const std::function<void()>& body) {
  try {
    body();
  } catch (const Halted&) {
    return true;
  }
  return false;
}

bool UpperCase(const PString& s) {
  for (int i = 0; i < s.Length(); i++)
    if (s[i] >= 'a' && s[i] <= 'z') return false;
  return true;
}

void UseScriptedCaller(std::string_view bytes) {
  static ScriptedCallerLine line;
  line = ScriptedCallerLine();
  line.in.assign(bytes.begin(), bytes.end());
  CallerLine = &line;
  HostLineFactory = CallerLineFactory;
}

void FuzzFail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  // What the door last said on its console, and sent to the caller.
  auto tail = [](const std::string& s) { return s.size() > 400 ? s.substr(s.size() - 400) : s; };
  if (TestConsole)
    std::fprintf(stderr, "console: %s\n", WithoutCsi(tail(TestConsole->text)).c_str());
  if (CallerLine) {
    std::fprintf(stderr, "to the caller:");
    for (unsigned char c : tail(CallerLine->out))
      std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "<%02X>", c);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}
